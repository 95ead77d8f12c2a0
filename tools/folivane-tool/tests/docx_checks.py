#!/usr/bin/python3
"""`folivane-tool docx` read back by python-docx, LibreOffice and poppler.

usage: docx_checks.py FOLIVANE_TOOL SOURCE_DIR

HTML pages printed to PDF by LibreOffice: a bordered 3 x 4 table, a table
with an empty cell, two tables with a paragraph between them, a borderless
two-column list, and a page of headings and paragraphs. python-docx must read
a table per bordered table with exactly the HTML's cell texts, the paragraph
between the two tables between them, and the list as one column table. The
headings page and its `pdftocairo -pdf` copy (cairo draws at "1 Tf" with the
size in the text matrix) must give the same heading styles, run sizes within
0.5 pt and the same paragraphs. A page with a PNG, a JBIG2 and a JPEG image
a page with a PNG and a scan's page of 1275 x 1650 pixels give the media
image1_0.png, image1_1.jpeg, image2_2.png and image3_3.jpeg, one skipped
image, and four pictures of their pixels in LibreOffice's PDF of the package
(pdfimages), drawn at the sizes their pages drew them at, the scan shrunk to
the text area's 6.5 inches and on its page (mutool); a picture with a soft
mask keeps it (pdfimages finds LibreOffice's picture drawn through a soft
mask of its size). A line in an unembedded
"Symbol-Bold", a Latin face that pdftotext reads as "abg ABG", must read so in
LibreOffice's text of the package and be drawn there in no symbol font
(pdffonts of its PDF), where the Word family Symbol would show it as Greek.
A table whose borders are drawn as office programs draw them (thin
rectangles filled from "m" and "l", cell sides completed by short pieces) with
one row written as a single show across both cells must read back as that
table, cell by cell, the value where pdftotext places it.
A double-spaced page of two paragraphs must read as those two paragraphs in
LibreOffice's text of the package, a footnote mark raised after a word at a
line's end in its place after the word, as pdftotext -layout reads it.
1,200 pages made with qpdf give
1,000 pages of content: 999 page breaks. Exits 77 when a reader is missing.
"""
import io
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

from office_checks import check, finish, pdf_bytes, scratch, skip, skip_without

TOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
READBACK = os.path.join(SOURCE, "libs/pdf-docx/tests/docx_readback.py")
skip_without("soffice", "qpdf", "pdftocairo", "pdfimages", "pdffonts", "pdftotext", "mutool")
try:
    import docx  # noqa: F401
    from PIL import Image
except ImportError:
    skip("python-docx or PIL")

work, env = scratch("docx-checks-")


def soffice(target, files):
    subprocess.run(["soffice", "--headless", "--norestore"] +
                   (["--infilter=HTML (StarWriter)"] if target.startswith("pdf:writer") else []) +
                   ["--convert-to", target, "--outdir", work] + files,
                   cwd=work, env=env, capture_output=True, timeout=600)


def export(pdf):
    out = os.path.splitext(pdf)[0] + ".docx"
    run = subprocess.run([TOOL, "docx", pdf, out], capture_output=True, text=True)
    check(run.returncode == 0, f"docx {os.path.basename(pdf)}: {run.stderr.strip()}")
    return out, (json.loads(run.stdout) if run.returncode == 0 else {})


def readback(path):
    run = subprocess.run([sys.executable, READBACK, path], capture_output=True, text=True)
    check(run.returncode == 0, f"python-docx on {os.path.basename(path)}: {run.stderr.strip()[-300:]}")
    return json.loads(run.stdout) if run.returncode == 0 else {"body": [], "inline_shapes": []}


def table(rows, border=True):
    attrs = 'border="1" cellspacing="0" cellpadding="4"' if border else 'cellspacing="0" cellpadding="2"'
    body = "".join("<tr>" + "".join(f'<td width="120">{c}</td>' for c in row) + "</tr>" for row in rows)
    return f"<table {attrs}>{body}</table>"


GRID = [["Region", "Q1", "Q2", "Q3"], ["North", "120", "135", "150"], ["South", "98", "101", "99"]]
EMPTY = [["Item", "Price"], ["Tea", ""], ["Cake", "3.50"]]
FIRST = [["alpha", "one"], ["beta", "two"]]
SECOND = [["gamma", "three"], ["delta", "four"]]
LIST = [["Colour", "Blue"], ["Size", "Large"], ["Weight", "Heavy"], ["Shape", "Round"], ["Taste", "Sweet"],
        ["Smell", "Fresh"]]
pages = {
    "grid": table(GRID),
    "empty": table(EMPTY),
    "two": table(FIRST) + "<p>The paragraph between the tables</p>" + table(SECOND),
    "list": table(LIST, border=False),
    "headings": "<h1>Annual report</h1><p>The first paragraph runs over more than one line of text so that a "
                "paragraph made of several lines is read back as one paragraph, not as one per line.</p>"
                "<h2>Results</h2><p>Short second paragraph.</p><h3>Details</h3><p>Closing words.</p>",
}
for name, body in pages.items():
    with open(os.path.join(work, f"{name}.html"), "w", encoding="utf-8") as f:
        f.write(f'<html><head><meta charset="utf-8"></head><body>{body}</body></html>')
soffice("pdf:writer_pdf_Export", [os.path.join(work, f"{n}.html") for n in pages])


def tables_of(read):
    return [b["cells"] for b in read["body"] if b["kind"] == "table"]


for name, want in (("grid", [GRID]), ("empty", [EMPTY]), ("two", [FIRST, SECOND])):
    out, report = export(os.path.join(work, f"{name}.pdf"))
    read = readback(out)
    check(tables_of(read) == want, f"{name}: tables {tables_of(read)} != {want}")
    print(f"{name}: {report}")
read = readback(export(os.path.join(work, "two.pdf"))[0])
kinds = [b["kind"] if b["kind"] != "paragraph" else b["text"] for b in read["body"] if b.get("text", "x") != ""]
check(kinds == ["table", "The paragraph between the tables", "table"], f"two tables: body {kinds}")
out, report = export(os.path.join(work, "list.pdf"))
read = readback(out)
check(tables_of(read) == [LIST], f"borderless list: {tables_of(read)}")
print(f"list: {report}")

# ---- sizes and headings, with and without cairo's 1 Tf -----------------------
lo_pdf = os.path.join(work, "headings.pdf")
cairo_pdf = os.path.join(work, "headings-cairo.pdf")
subprocess.run(["pdftocairo", "-pdf", lo_pdf, cairo_pdf], check=True)
shapes = []
for pdf in (lo_pdf, cairo_pdf):
    read = readback(export(pdf)[0])
    paragraphs = [b for b in read["body"] if b["kind"] == "paragraph"]
    shapes.append(paragraphs)
    print(f"{os.path.basename(pdf)}: " + "; ".join(f"{p['style']} {p['sizes'][:1]} {p['text'][:24]!r}" for p in paragraphs))
lo, cairo = shapes
check([p["style"] for p in lo] == [p["style"] for p in cairo], "the same heading styles with and without cairo")
check(any(p["style"] == "Heading 1" for p in lo), "a Heading 1 on the LibreOffice file")
check(len(lo) == len(cairo), f"paragraphs {len(lo)} and {len(cairo)}: cairo's lines are not one paragraph each")
for a, b in zip(lo, cairo):
    sa = [s if s is not None else 12.0 for s in a["sizes"]]
    sb = [s if s is not None else 12.0 for s in b["sizes"]]
    check(len(sa) == len(sb) and all(abs(x - y) <= 0.5 for x, y in zip(sa, sb)), f"sizes {sa} and {sb}")

# ---- images -------------------------------------------------------------------
def png_rgb(w, h):
    return bytes((x * 255 // w, y * 255 // h, 90)[c] for y in range(h) for x in range(w) for c in range(3))


jpeg = io.BytesIO()
Image.new("RGB", (30, 20), (200, 40, 40)).save(jpeg, "JPEG")
jpeg = jpeg.getvalue()
objects = []


def add(body):
    objects.append(body)
    return len(objects)


def stream(entries, data):
    return add(b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")


def one_page(name, content, fonts):
    """A PDF of one letter page, NAME in the scratch folder, drawing CONTENT
    with FONTS (resource name to font dictionary); its path."""
    global objects
    objects = []
    refs = b" ".join(b"/%s %d 0 R" % (key.encode(), add(body)) for key, body in fonts.items())
    c = stream(b"", content)
    tree = add(None)
    page = add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
               b"/Resources << /Font << %s >> >> >>" % (tree, c, refs))
    objects[tree - 1] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % tree)
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects, catalog))
    return path


font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
rgb = stream(b"/Type /XObject /Subtype /Image /Width 40 /Height 25 /ColorSpace /DeviceRGB /BitsPerComponent 8",
             png_rgb(40, 25))
jbig2 = stream(b"/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
               b"/Filter /JBIG2Decode", b"not a jbig2 stream")
dct = stream(b"/Type /XObject /Subtype /Image /Width 30 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
             b"/Filter /DCTDecode", jpeg)
small = stream(b"/Type /XObject /Subtype /Image /Width 12 /Height 9 /ColorSpace /DeviceRGB /BitsPerComponent 8",
               png_rgb(12, 9))
# A scan's page: 1275 x 1650 pixels (13.3 x 17.2 inches at 96 per inch) drawn over the whole page.
scan_jpeg = io.BytesIO()
Image.new("RGB", (1275, 1650), (40, 120, 40)).save(scan_jpeg, "JPEG")
scan = stream(b"/Type /XObject /Subtype /Image /Width 1275 /Height 1650 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
              b"/Filter /DCTDecode", scan_jpeg.getvalue())
tree = add(None)
kids = []
for content, xobjects in ((b"q 80 0 0 50 72 600 cm /A Do Q q 64 0 0 64 72 500 cm /B Do Q q 60 0 0 40 72 400 cm /C Do Q "
                           b"BT /F 12 Tf 72 700 Td (Pictures) Tj ET", b"/A %d 0 R /B %d 0 R /C %d 0 R" % (rgb, jbig2, dct)),
                          (b"q 24 0 0 18 72 600 cm /D Do Q", b"/D %d 0 R" % small),
                          (b"q 612 0 0 792 0 0 cm /S Do Q", b"/S %d 0 R" % scan)):
    c = stream(b"", content)
    kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                    b"/Resources << /Font << /F %d 0 R >> /XObject << %s >> >> >>" % (tree, c, font, xobjects)))
objects[tree - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % tree)
pdf = pdf_bytes(objects, catalog)
images_pdf = os.path.join(work, "images.pdf")
with open(images_pdf, "wb") as f:
    f.write(pdf)
images_docx, report = export(images_pdf)
check(report.get("images") == 4 and report.get("skipped_images") == 1, f"images {report}")
media = [n for n in zipfile.ZipFile(images_docx).namelist() if n.startswith("word/media/")]
check(media == ["word/media/image1_0.png", "word/media/image1_1.jpeg", "word/media/image2_2.png",
                "word/media/image3_3.jpeg"], f"media {media}")
package = os.path.join(work, "package.docx")
shutil.copy(images_docx, package)
# A black picture whose soft mask leaves its right half out: the package's
# picture must carry the mask (LibreOffice's PDF of it draws the picture
# through a soft mask of its size); without it the picture was black all over.
objects = []
mask = stream(b"/Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceGray /BitsPerComponent 8",
              (b"\xff" * 50 + b"\x00" * 50) * 50)
picture = stream(b"/Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceGray "
                 b"/BitsPerComponent 8 /SMask %d 0 R" % mask, bytes(100 * 50))
c = stream(b"", b"q 200 0 0 100 72 500 cm /M Do Q")
tree = add(None)
page = add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
           b"/Resources << /XObject << /M %d 0 R >> >> >>" % (tree, c, picture))
objects[tree - 1] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page
masked_pdf = os.path.join(work, "masked.pdf")
with open(masked_pdf, "wb") as f:
    f.write(pdf_bytes(objects, add(b"<< /Type /Catalog /Pages %d 0 R >>" % tree)))
masked_docx = os.path.join(work, "masked-package.docx")
shutil.copy(export(masked_pdf)[0], masked_docx)

# ---- a Latin face named after Symbol ---------------------------------------------
symbol_pdf = one_page("symbol-bold.pdf", b"BT /A 14 Tf 72 700 Td (abg ABG) Tj ET BT /B 14 Tf 72 600 Td (Latin) Tj ET",
                      {"A": b"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol-Bold >>",
                       "B": b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})
peer_text = subprocess.run(["pdftotext", symbol_pdf, "-"], capture_output=True, text=True).stdout.split()
check(peer_text == ["abg", "ABG", "Latin"], f"pdftotext of the Symbol-Bold page: {peer_text}")
symbol_docx = os.path.join(work, "symbol-package.docx")
shutil.copy(export(symbol_pdf)[0], symbol_docx)

# ---- double-spaced paragraphs and a raised footnote mark -------------------------
# 12-point Helvetica on a leading of 24 (double spaced): two paragraphs with
# an indented first line and a short last one; after the last word of the
# second line a footnote mark, 7 points, drawn 5 points above the baseline
# in a text object of its own (as word processors place it).
HELVETICA = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278] + [556] * 10 + \
    [278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
     667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,
     556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334,
     584]
LOOSE = [["The first paragraph of the double spaced page starts", "here, and it runs on over a few lines so that the",
          "spacing between its lines is plain to see in the", "export."],
         ["A second paragraph follows with the same spacing,", "and its lines belong together as one paragraph",
          "of the document."]]
content = b""
y = 700
for lines in LOOSE:
    for k, line in enumerate(lines):
        x = 96 if k == 0 else 72
        content += b"BT /F 12 Tf %d %d Td (%s) Tj ET\n" % (x, y, line.encode())
        if lines is LOOSE[0] and k == 1:
            end = x + sum(HELVETICA[ord(c) - 32] for c in line) * 12 / 1000
            content += b"BT /F 7 Tf %.2f %d Td (1) Tj ET\n" % (end + 0.2, y + 5)
        y -= 24
loose_pdf = one_page("double-spaced.pdf", content, {"F": b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})
peer_layout = subprocess.run(["pdftotext", "-layout", loose_pdf, "-"], capture_output=True, text=True).stdout
check("so that the1" in peer_layout, f"pdftotext -layout reads the mark in its line: {peer_layout!r}")
loose_docx = export(loose_pdf)[0]
soffice("txt", [symbol_docx, loose_docx])
with open(os.path.join(work, "double-spaced.txt"), encoding="utf-8-sig", errors="replace") as f:
    loose_paragraphs = [p.strip() for p in f.read().splitlines() if p.strip()]
want = [" ".join(lines) for lines in LOOSE]
want[0] = want[0].replace("so that the ", "so that the1 ")
check(loose_paragraphs == want, f"LibreOffice's paragraphs of the double-spaced page: {loose_paragraphs}")
print(f"double spaced: LibreOffice reads {len(loose_paragraphs)} paragraphs")
# One LibreOffice start prints the packages (each is loaded on its own).
soffice("pdf", [package, symbol_docx, masked_docx])
masked_listing = [line.split()[2:5] for line in subprocess.run(
    ["pdfimages", "-list", os.path.splitext(masked_docx)[0] + ".pdf"], capture_output=True,
    text=True).stdout.splitlines()[2:]]
check(masked_listing == [["image", "100", "50"], ["smask", "100", "50"]],
      f"LibreOffice's masked picture (type, width, height): {masked_listing}")
print(f"the masked picture in LibreOffice's PDF: {masked_listing}")
listing = subprocess.run(["pdfimages", "-list", os.path.join(work, "package.pdf")], capture_output=True,
                         text=True).stdout.splitlines()[2:]
sizes = sorted((int(line.split()[3]), int(line.split()[4])) for line in listing if line.split()[2] == "image")
check(sizes == [(12, 9), (30, 20), (40, 25), (1275, 1650)], f"LibreOffice's pictures {sizes}")
print(f"images: {media}, LibreOffice's pictures {sizes}")
# Where mutool finds them in LibreOffice's PDF: each at the size its page drew
# it at (80 x 50, 60 x 40 and 24 x 18 points), the scan shrunk to the 6.5
# inches between the margins and wholly on its page.
trace = subprocess.run(["mutool", "trace", os.path.join(work, "package.pdf")], capture_output=True, text=True).stdout
drawn = sorted((round(float(m.group(1)), 1), round(float(m.group(2)), 1), float(m.group(3)))
               for m in re.finditer(r'<fill_image [^>]*transform="([-\d.]+) [-\d.]+ [-\d.]+ ([-\d.]+) ([-\d.]+) [-\d.]+"', trace))
want_sizes = [(24, 18), (60, 40), (80, 50), (468, 1650 * 468 / 1275)]
check(len(drawn) == 4 and all(abs(d[0] - w) < 0.5 and abs(d[1] - h) < 0.5 for d, (w, h) in zip(drawn, want_sizes)),
      f"LibreOffice's pictures (width, height, left): {drawn}")
check(all(0 <= left and left + width <= 612 for width, _, left in drawn), f"every picture on its page: {drawn}")
print(f"LibreOffice draws the pictures at {drawn}")
with open(os.path.join(work, "symbol-package.txt"), encoding="utf-8-sig", errors="replace") as f:
    lo_text = f.read().split()
check(lo_text == ["abg", "ABG", "Latin"], f"LibreOffice's text of the Symbol-Bold package: {lo_text}")
fonts = [line.split()[0] for line in subprocess.run(["pdffonts", os.path.join(work, "symbol-package.pdf")],
                                                   capture_output=True, text=True).stdout.splitlines()[2:]]
check(fonts and not any("symbol" in name.lower() for name in fonts),
      f"LibreOffice draws the Symbol-Bold line in {fonts}")
print(f"Symbol-Bold: LibreOffice reads {lo_text}, draws in {fonts}")

# ---- a table drawn as office programs draw theirs --------------------------------
# Each border a thin rectangle filled from "m" and "l" (not "re"), the line
# under the head 1.5 thick; each cell's side stops 2.5 short of the line over
# the next row and a short piece fills the rest, as Word draws them. The
# second row is one show across both cells ("scale ", a jump, "0.007").
def filled(x0, y0, x1, y1):
    return b"%g %g m %g %g l %g %g l %g %g l h f* " % (x0, y0, x1, y0, x1, y1, x0, y1)


drawn = b""
rows = [(700, 720), (680, 700), (660, 680)]  # bottom, top of each row
for bottom, top in rows:
    thick = 1.5 if top == 700 else 0.5
    drawn += filled(72, bottom, 372, bottom + thick)
    for x in (72, 222, 371.5):
        drawn += filled(x, bottom + thick, x + 0.5, top - 2.5) + filled(x, top - 2.5, x + 0.5, top)
drawn += filled(72, 720, 372, 720.5)
drawn += (b"BT /F 10 Tf 76 706 Td (Parameter) Tj 150 0 Td (Value) Tj ET "
          b"BT /F 10 Tf 76 686 Td [(scale ) -14000 (0.007)] TJ ET "
          b"BT /F 10 Tf 76 666 Td (power) Tj 150 0 Td (1.8) Tj ET")
drawn_pdf = one_page("drawn-table.pdf", drawn,
                     {"F": b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"})
# The value stands right of the middle border: pdftotext's box of it.
bbox = subprocess.run(["pdftotext", "-bbox", drawn_pdf, "-"], capture_output=True, text=True).stdout
value_x = [float(line.split('xMin="')[1].split('"')[0]) for line in bbox.splitlines() if ">0.007<" in line]
check(value_x and value_x[0] > 222.5, f"pdftotext places 0.007 right of the middle border: {value_x}")
out, report = export(drawn_pdf)
read = readback(out)
want = [[["Parameter", "Value"], ["scale", "0.007"], ["power", "1.8"]]]
check(tables_of(read) == want, f"the drawn table: {tables_of(read)} != {want}")

# ---- text drawn twice -----------------------------------------------------------
# A producer's fake bold (macOS prints mail so): each show four times, 0.27 pt
# apart, at Tf 1 scaled by the text matrix; a grey shadow under its word; and a
# word that stands on two lines, which stays twice.
bold = b"".join(b"BT /F 1 Tf 9.6 0 0 9.6 %g 700 Tm (Subject:) Tj ET " % (72 + dx) for dx in (0, 0.27, 0.27, 0.53))
bold += b"BT /F 1 Tf 9.6 0 0 9.6 130 700 Tm (Quarterly figures) Tj ET "
bold += b"0.6 g BT /F 14 Tf 72.8 659.2 Td (Shadowed) Tj ET 0 g BT /F 14 Tf 72 660 Td (Shadowed) Tj ET "
bold += b"BT /F 12 Tf 72 620 Td (Total) Tj ET BT /F 12 Tf 72 600 Td (Total) Tj ET"
bold_pdf = one_page("fake-bold.pdf", bold, {"F": b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})
peer_words = subprocess.run(["pdftotext", bold_pdf, "-"], capture_output=True, text=True).stdout.split()
check(peer_words.count("Subject:") == 1 and peer_words.count("Shadowed") == 1 and peer_words.count("Total") == 2,
      f"pdftotext of the fake-bold page: {peer_words}")
read = readback(export(bold_pdf)[0])
words = " ".join(b.get("text", "") + " ".join(c for row in b.get("cells", []) for c in row) for b in read["body"]).split()
for word, times in (("Subject:", 1), ("Shadowed", 1), ("Total", 2), ("Quarterly", 1)):
    check(words.count(word) == times, f"the fake-bold page's Word text has {word} {words.count(word)} times: {words}")

# ---- 1,200 pages ----------------------------------------------------------------
big = os.path.join(work, "1200.pdf")
subprocess.run(["qpdf", "--empty", "--pages"] + [os.path.join(work, "grid.pdf")] * 1200 + ["--", big], check=True)
big_docx, report = export(big)
check(report.get("pages") == 1000, f"1200 pages: {report}")
read = readback(big_docx)
breaks = sum(1 for b in read["body"] if b["kind"] == "page-break")
check(breaks == 999, f"1200 pages: {breaks} page breaks")
print(f"1200 pages: {report}, {breaks} page breaks")

finish(work)
