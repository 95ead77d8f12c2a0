#!/usr/bin/python3
"""The large files of the PDF/A benchmarks, made on this machine:

    make_book.py DIR [--pages N] [--image-mb M]

DIR/book-N.fodt: latin.fodt's heading, table and picture on each of N pages
(301 by default) with two paragraphs of running text; DIR/book-N.pdf: its
LibreOffice PDF/A-1 export (SelectPdfVersion 1, HOME in a folder of its
own); DIR/book-N-Mmb.pdf: that export with an incremental update appended
that adds an uncompressed RGB image of about M MB (500 by default; pseudo-
random bytes from a fixed seed), named in the first page's resources (the
resource object replaced), with a classic section and a trailer with /Prev
and the old /ID (--image-mb 0: the book alone). Existing outputs newer than this
script are kept. Each output's path is printed. Exit 77 without soffice.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LATIN = os.path.join(HERE, "..", "..", "tests", "fixtures", "pdfa", "latin.fodt")

TEXT = ("Quick brown foxes jump over the lazy dog while the validator reads every object of the file once. "
        "Caf\u00e9, na\u00efve, \u00c5ngstr\u00f6m and \u2014 \u20ac5 keep the encodings honest. ") * 6


def fodt(pages):
    source = open(LATIN, encoding="utf-8").read()
    head, body = source.split("<office:text>", 1)
    body, tail = body.split("</office:text>", 1)
    styles = ('<office:automatic-styles><style:style style:name="Break" style:family="paragraph">'
              '<style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>')
    head = head.replace(" <office:body>", styles + "\n <office:body>")
    out = [head, "<office:text>"]
    for n in range(pages):
        if n:
            out.append('<text:p text:style-name="Break"/>')
        out.append(body.replace("A heading in Latin script", f"Page {n + 1}: a heading in Latin script"))
        out.append(f"<text:p>{TEXT}</text:p><text:p>{TEXT}</text:p>")
    out += ["</office:text>", tail]
    return "".join(out)


def export(fodt_path, out_dir):
    work = tempfile.mkdtemp()
    try:
        env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(env["HOME"])
        subprocess.run(["soffice", "--headless", "--norestore", "--convert-to",
                        'pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"1"}}',
                        "--outdir", out_dir, fodt_path], check=True, env=env, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def object_body(data, number):
    match = re.search(rb"\n%d 0 obj\n?(.*?)\nendobj" % number, data, re.S)
    if match is None:
        raise SystemExit(f"make_book: object {number} not found")
    return match.group(1)


def first_page(data):
    """The first page object's number and body text (LibreOffice writes it plainly)."""
    for match in re.finditer(rb"\n(\d+) 0 obj\n?(<<\s*/Type\s*/Page\b.*?)\nendobj", data, re.S):
        return int(match.group(1)), match.group(2)
    raise SystemExit("make_book: no page object found")


def with_xobject(resources, entry):
    """A resource dictionary's text with one more XObject entry."""
    if re.search(rb"/XObject\s*<<", resources):
        return re.sub(rb"/XObject\s*<<", b"/XObject<<" + entry + b" ", resources, count=1)
    return resources.replace(b"<<", b"<</XObject<<" + entry + b">>", 1)


def with_image(data, megabytes):
    start = data.rfind(b"startxref")
    prev = int(data[start + 9:].split()[0])
    trailer = data[data.rfind(b"trailer", 0, start):start]
    size = int(re.search(rb"/Size\s+(\d+)", trailer).group(1))
    image_number = size
    entry = b"/FolivaneBench %d 0 R" % image_number
    # The first page's resources (an object of their own in LibreOffice's
    # files, which every page shares) name the image beside their own.
    page_number, page = first_page(data)
    reference = re.search(rb"/Resources\s*(\d+) 0 R", page)
    if reference:
        replaced = int(reference.group(1))
        body = with_xobject(object_body(data, replaced), entry)
    else:
        replaced = page_number
        at = page.index(b"/Resources")
        body = page[:at] + with_xobject(page[at:], entry)
    side = int((megabytes * 1024 * 1024 / 3) ** 0.5)
    rng = random.Random(19005)
    count = side * side * 3
    pixels = b"".join(rng.randbytes(min(1 << 24, count - at)) for at in range(0, count, 1 << 24))
    out = bytearray(data if data.endswith(b"\n") else data + b"\n")
    offsets = {}
    offsets[replaced] = len(out)
    out += b"%d 0 obj\n" % replaced + body + b"\nendobj\n"
    offsets[image_number] = len(out)
    out += (b"%d 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
            b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (image_number, side, side, len(pixels)))
    out += pixels + b"\nendstream\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    for number in sorted(offsets):
        out += b"%d 1\n%010d 00000 n\r\n" % (number, offsets[number])
    entries = b"/Size %d /Prev %d" % (image_number + 1, prev)
    for key in (b"Root", b"Info", b"ID"):
        match = re.search(rb"/" + key + rb"\s*(\d+\s+\d+\s+R|\[[^\]]*\])", trailer)
        if match:
            entries += b" /" + key + b" " + match.group(1)
    out += b"trailer\n<< " + entries + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def fresh(path):
    return os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(__file__)


def main(argv):
    args = argv[1:]
    pages, megabytes = 301, 500
    if "--pages" in args:
        i = args.index("--pages")
        pages = int(args[i + 1])
        del args[i:i + 2]
    if "--image-mb" in args:
        i = args.index("--image-mb")
        megabytes = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    out_dir = os.path.abspath(args[0])
    os.makedirs(out_dir, exist_ok=True)
    if shutil.which("soffice") is None:
        print("make_book: soffice not found (scripts/setup --bench)", file=sys.stderr)
        return 77
    stem = os.path.join(out_dir, f"book-{pages}")
    if not fresh(stem + ".pdf"):
        with open(stem + ".fodt", "w", encoding="utf-8") as f:
            f.write(fodt(pages))
        export(stem + ".fodt", out_dir)
    print(stem + ".pdf")
    if megabytes == 0:
        return 0
    big = f"{stem}-{megabytes}mb.pdf"
    if not fresh(big):
        with open(stem + ".pdf", "rb") as f:
            data = f.read()
        with open(big + ".part", "wb") as f:
            f.write(with_image(data, megabytes))
        os.replace(big + ".part", big)
    print(big)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
