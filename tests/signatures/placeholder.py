#!/usr/bin/python3
"""Unsigned signature placeholders for signatures made by other tools.

  placeholder.py prepare IN.pdf OUT.pdf COVERED.bin [--subfilter NAME] [--m DATE] [--room BYTES]
      writes OUT.pdf: IN with a signature field "Signature1" whose /V holds
      /ByteRange (filled in) and a zero /Contents of BYTES (default 8192);
      COVERED.bin gets the bytes the byte range covers, for `openssl cms -sign`.
  placeholder.py embed OUT.pdf SIG.der
      writes the DER signature into the /Contents room.
  placeholder.py tamper IN.pdf OUT.pdf first|second
      changes one byte inside the first or second covered range without
      changing the document's meaning (a space between two tokens becomes a
      line feed).
  placeholder.py update IN.pdf OUT.pdf
      appends an incremental update that replaces the first page's content.
"""
import re
import sys

PLACEHOLDER = 1000000000


def prepare(args):
    import pikepdf
    src, out, covered = args[:3]
    opts = dict(zip(args[3::2], args[4::2]))
    room = int(opts.get("--room", "8192"))
    pdf = pikepdf.open(src)
    sig = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Sig, Filter=pikepdf.Name("/Adobe.PPKLite"),
        SubFilter=pikepdf.Name("/" + opts.get("--subfilter", "adbe.pkcs7.detached")),
        ByteRange=pikepdf.Array([0, PLACEHOLDER, PLACEHOLDER, PLACEHOLDER]),
        Contents=pikepdf.String(b"\0" * room), M=pikepdf.String(opts.get("--m", "D:20260101120000Z"))))
    page = pdf.pages[0].obj
    field = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Sig, T=pikepdf.String("Signature1"),
        V=sig, F=132, Rect=pikepdf.Array([0, 0, 0, 0]), P=page))
    if "/Annots" in page:
        page.Annots.append(field)
    else:
        page.Annots = pikepdf.Array([field])
    if "/AcroForm" not in pdf.Root:
        pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array([]))
    pdf.Root.AcroForm.Fields.append(field)
    pdf.Root.AcroForm.SigFlags = 3
    pdf.save(out, object_stream_mode=pikepdf.ObjectStreamMode.disable, compress_streams=False)
    data = bytearray(open(out, "rb").read())
    zeros = b"<" + b"0" * (2 * room) + b">"
    start = data.find(zeros)
    end = start + len(zeros)
    br = re.compile(rb"/ByteRange\s*\[\s*0\s+(%d)\s+(%d)\s+(%d)\s*\]" % ((PLACEHOLDER,) * 3))
    m = br.search(data)
    if start < 0 or not m:
        sys.exit("no placeholder in the written file")
    values = [start, end, len(data) - end]
    for i, v in enumerate(values):
        a, b = m.span(i + 1)
        data[a:b] = str(v).ljust(b - a).encode()
    open(out, "wb").write(data)
    open(covered, "wb").write(bytes(data[:start]) + bytes(data[end:]))


def contents_slot(data):
    m = re.search(rb"/ByteRange\s*\[\s*0\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", data)
    return int(m.group(1)), int(m.group(2))


def embed(args):
    out, sig = args
    data = bytearray(open(out, "rb").read())
    start, end = contents_slot(data)
    hexed = open(sig, "rb").read().hex().upper().encode()
    if len(hexed) > end - start - 2:
        sys.exit("signature larger than the room")
    data[start + 1:start + 1 + len(hexed)] = hexed
    open(out, "wb").write(data)


def last_byte_range(data):
    ms = list(re.finditer(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", data))
    return [int(x) for x in ms[-1].groups()]


def tamper(args):
    src, out, which = args
    data = bytearray(open(src, "rb").read())
    a, b, c, d = last_byte_range(data)
    # The space between a key and its number ("/Length 120", "/F 132"),
    # never inside a string or stream in practice.
    lo, hi = (a + 20, a + b) if which == "first" else (c, c + d)
    m = re.compile(rb"/[A-Za-z]+ [0-9]").search(bytes(data), lo, hi)
    if not m:
        sys.exit("no place to change")
    data[m.end() - 2] = 0x0A
    open(out, "wb").write(data)


def update(args):
    import pikepdf
    src, out = args
    data = open(src, "rb").read()
    pdf = pikepdf.open(src)
    page = pdf.pages[0].obj
    size = int(pdf.trailer.Size)
    startxref = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    content = b"q 1 0 0 rg 20 20 200 200 re f Q\n"
    body = bytearray(data)
    if not body.endswith(b"\n"):
        body += b"\n"
    offsets = {}
    offsets[size] = len(body)
    body += b"%d 0 obj\n<< /Length %d >>\nstream\n" % (size, len(content)) + content + b"\nendstream\nendobj\n"
    page_num, page_gen = page.objgen
    copy = pikepdf.Dictionary(page)
    copy.Contents = pikepdf.Array([*(page.Contents if isinstance(page.Contents, pikepdf.Array) else [page.Contents])])
    text = copy.unparse()
    # The new content stream goes after the old ones.
    text = text.replace(b"/Contents [", b"/Contents [ %d 0 R " % size, 1) if False else text
    text = re.sub(rb"/Contents \[(.*?)\]", lambda m: b"/Contents [" + m.group(1) + b" %d 0 R]" % size, text, 1)
    offsets[page_num] = len(body)
    body += b"%d %d obj\n" % (page_num, page_gen) + text + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n"
    for num in sorted(offsets):
        body += b"%d 1\n%010d %05d n \n" % (num, offsets[num], page_gen if num == page_num else 0)
    root = pdf.Root.objgen
    body += b"trailer\n<< /Size %d /Root %d %d R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size + 1, root[0], root[1], startxref, xref)
    open(out, "wb").write(body)


if __name__ == "__main__":
    {"prepare": prepare, "embed": embed, "tamper": tamper, "update": update}[sys.argv[1]](sys.argv[2:])
