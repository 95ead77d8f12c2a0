#!/usr/bin/env python3
"""Writes the generated file of the signature and embedded-file figures:

    make_signed.py DIR

DIR/signed-embedded-1000.pdf: 1,000 signature fields in /AcroForm /Fields
(each /V with /Filter /Adobe.PPKLite, a /ByteRange and a /Reference
dictionary, /Perms /DocMDP in the catalog) and 1,000 embedded text files,
each with its file specification, listed in the /EmbeddedFiles name tree
(ten /Kids nodes of 100) and in the catalog /AF. Prints the path."""
import os
import sys

from make_form import write


def signed_embedded(path, count):
    # 1 catalog, 2 pages, 3 page, then per file a stream and its
    # specification, per signature a field, then the name-tree kids.
    bodies = [None, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>"]
    specs = []
    for i in range(count):
        data = b"file %d\n" % i
        bodies.append(b"<< /Type /EmbeddedFile /Subtype /text#2Fplain /Length %d >>\nstream\n" % len(data) + data +
                      b"\nendstream")
        bodies.append(b"<< /Type /Filespec /F (f%d.txt) /UF (f%d.txt) /AFRelationship /Data /EF << /F %d 0 R >> >>"
                      % (i, i, len(bodies)))
        specs.append(len(bodies))
    fields = []
    for i in range(count):
        bodies.append(b"<< /FT /Sig /T (s%d) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V << /Type /Sig "
                      b"/Filter /Adobe.PPKLite /ByteRange [0 100 200 %d] /Reference [<< /Type /SigRef "
                      b"/TransformMethod /DocMDP >>] /Contents <00> >> >>" % (i, i))
        fields.append(len(bodies))
    kids = []
    per_kid = 100
    for k in range(0, count, per_kid):
        pairs = b" ".join(b"(f%05d.txt) %d 0 R" % (i, specs[i]) for i in range(k, min(k + per_kid, count)))
        bodies.append(b"<< /Limits [(f%05d.txt) (f%05d.txt)] /Names [%s] >>" % (k, min(k + per_kid, count) - 1, pairs))
        kids.append(len(bodies))
    refs = lambda numbers: b" ".join(b"%d 0 R" % n for n in numbers)
    bodies[0] = (b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%s] /SigFlags 3 >> /Perms << /DocMDP %d 0 R >> "
                 b"/Names << /EmbeddedFiles << /Kids [%s] >> >> /AF [%s] >>"
                 % (refs(fields), fields[0], refs(kids), refs(specs)))
    write(path, bodies)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    path = os.path.join(sys.argv[1], "signed-embedded-1000.pdf")
    signed_embedded(path, 1000)
    print(path)


if __name__ == "__main__":
    main()
