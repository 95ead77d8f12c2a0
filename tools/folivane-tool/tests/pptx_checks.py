#!/usr/bin/python3
"""`folivane-tool pptx` read back by LibreOffice, poppler, unzip, xmllint, lxml and PIL.

usage: pptx_checks.py FOLIVANE_TOOL

Fixtures made here: a 12-point word at x 72, top 720 on a Letter page; the
same on a page whose media box starts at 100 100; the same drawn at 1 Tf
with the size in the text matrix; a page whose ToUnicode map gives U+000C
and U+FFFF; and two pages of images (a DCT JPEG, Flate RGB samples and a
JBIG2 stream that does not decode, the JPEG through a clip leaving its left
half, then RGB samples of 300 x 150, a DCT JPEG behind ASCII85 and two
pixels turned a quarter left), a black picture whose soft mask leaves its
right half out and one painted at a quarter of its opacity, and words
shown invisibly above words shown. LibreOffice converts the packages in one run:
pdfinfo must give one 720 x 540 page per slide, pdftotext -bbox-layout the
word's left edge at 623454 EMU (49.09 pt) within 2 pt and its top within
the font's ascent below it, the words against the source an F1 of 0.95 at
least, pdfimages the 300 x 150 picture, mutool that picture where the page
drew it, and pdftoppm two pixels turned a quarter left as the page turned
them, the first page's picture cut by the page's clip, the masked
picture's right half white, the faded one grey and the invisible words
read but not drawn. unzip
gives the entries in package order, xmllint takes every part, lxml reads
the second slide's relationships, the presentation's ids and the master's
colour map, PIL opens both JPEGs at their pixel sizes, and two exports are
identical. 500 pages made with qpdf convert; 501 are refused with the page
limit's message. Exits 77 when a reader is missing.
"""
import base64
import collections
import io
import json
import os
import re
import subprocess
import sys
import zipfile
import zlib

from office_checks import check, finish, pdf_bytes, scratch, skip, skip_without

TOOL = os.path.abspath(sys.argv[1])
skip_without("soffice", "pdfinfo", "pdftotext", "pdfimages", "pdftoppm", "mutool", "qpdf", "unzip", "xmllint")
try:
    from lxml import etree
    from PIL import Image
except ImportError:
    skip("python3-lxml or PIL")

work, env = scratch("pptx-checks-")
NS = {
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}


def pdf_file(name, pages, extra=()):
    """pages: (media box, content, resources[, fonts besides F1]); extra: objects numbered from 3 on."""
    objects = [None, None] + list(extra)
    font = len(objects) + 1
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    kids = []
    for box, content, resources, *fonts in pages:
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        c = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox " + box + b" /Contents %d 0 R " % c +
                       b"/Resources << /Font << /F1 %d 0 R " % font + b"".join(fonts) + b">> " + resources +
                       b" >> >>")
        kids.append(len(objects))
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    path = os.path.join(work, name + ".pdf")
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects, 1))
    return path


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def jpeg(w, h, colour):
    buf = io.BytesIO()
    Image.new("RGB", (w, h), colour).save(buf, "JPEG")
    return buf.getvalue()


def rgb(w, h):
    return bytes((x * 255 // w, y * 255 // h, 90)[c] for y in range(h) for x in range(w) for c in range(3))


LETTER = b"[0 0 612 792]"
WORD = "Positioned"
fixtures = {
    "letter": pdf_file("letter", [(LETTER, b"BT /F1 12 Tf 72 708 Td (Positioned) Tj ET", b"")]),
    "origin": pdf_file("origin", [(b"[100 100 712 892]", b"BT /F1 12 Tf 172 808 Td (Positioned) Tj ET", b"")]),
    "cairo": pdf_file("cairo", [(LETTER, b"BT /F1 1 Tf 12 0 0 12 72 708 Tm (Positioned) Tj ET", b"")]),
}
# A ToUnicode map that gives a form feed and U+FFFF for A and B.
cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Ctl def "
        b"1 begincodespacerange <00> <FF> endcodespacerange 3 beginbfchar <41> <000C> <42> <FFFF> <43> <0043> "
        b"endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
fixtures["controls"] = pdf_file("controls", [(LETTER, b"BT /F2 12 Tf 72 700 Td (ABC) Tj ET "
                                                      b"BT /F1 12 Tf 72 650 Td (Positioned) Tj ET", b"", b"/F2 4 0 R ")],
                                [stream(b"", cmap), b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 3 0 R >>"])
JPEG_A, JPEG_B = jpeg(30, 20, (200, 40, 40)), jpeg(64, 48, (40, 40, 200))
images = [
    stream(b"/Type /XObject /Subtype /Image /Width 30 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/Filter /DCTDecode", JPEG_A),
    stream(b"/Type /XObject /Subtype /Image /Width 40 /Height 25 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/Filter /FlateDecode", zlib.compress(rgb(40, 25))),
    stream(b"/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
           b"/Filter /JBIG2Decode", b"not a jbig2 stream"),
    stream(b"/Type /XObject /Subtype /Image /Width 300 /Height 150 /ColorSpace /DeviceRGB /BitsPerComponent 8",
           rgb(300, 150)),
    stream(b"/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/Filter [/ASCII85Decode /DCTDecode]", base64.a85encode(JPEG_B, adobe=True)[2:]),
    # Two pixels, red then blue: which way it is turned shows.
    stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
           b"\xff\x00\x00\x00\x00\xff"),
]
fixtures["images"] = pdf_file("images", [
    (LETTER, b"q 72 600 40 50 re W n 80 0 0 50 72 600 cm /A Do Q q 64 0 0 64 72 500 cm /B Do Q "
             b"q 60 0 0 40 72 400 cm /C Do Q "
             b"BT /F1 12 Tf 72 700 Td (Pictures of the first page) Tj ET", b"/XObject << /A 3 0 R /B 4 0 R /C 5 0 R >>"),
    (LETTER, b"q 300 0 0 150 72 400 cm /D Do Q q 64 0 0 48 72 300 cm /E Do Q q 0 60 -30 0 300 200 cm /F Do Q "
             b"BT /F1 12 Tf 72 700 Td (Pictures of the second page) Tj ET",
     b"/XObject << /D 6 0 R /E 7 0 R /F 8 0 R >>"),
], images)

# A black picture whose soft mask leaves its right half transparent: the page
# shows its left half black and white paper through the right.
fixtures["masked"] = pdf_file("masked", [
    (LETTER, b"q 200 0 0 100 72 500 cm /M Do Q q /Faded gs 200 0 0 100 72 300 cm /K Do Q "
             b"BT /F1 12 Tf 72 700 Td (A masked picture) Tj ET",
     b"/XObject << /M 3 0 R /K 5 0 R >> /ExtGState << /Faded << /ca 0.25 >> >>"),
], [
    stream(b"/Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/SMask 4 0 R /Filter /FlateDecode", zlib.compress(bytes(100 * 50 * 3))),
    stream(b"/Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceGray /BitsPerComponent 8 "
           b"/Filter /FlateDecode", zlib.compress((b"\xff" * 50 + b"\x00" * 50) * 50)),
    # A black picture painted at a quarter of its opacity: grey on the page.
    stream(b"/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8",
           bytes(100)),
])

# Words shown neither filled nor stroked (a scan's recognised text), then words shown.
fixtures["hidden"] = pdf_file("hidden", [
    (LETTER, b"BT /F1 24 Tf 72 600 Td 3 Tr (Hidden words) Tj ET BT /F1 24 Tf 72 400 Td 0 Tr (Shown words) Tj ET", b""),
])


def export(pdf, out=None):
    out = out or os.path.splitext(pdf)[0] + ".pptx"
    run = subprocess.run([TOOL, "pptx", pdf, out], capture_output=True, text=True)
    check(run.returncode == 0, f"pptx {os.path.basename(pdf)}: {run.stderr.strip()}")
    return out, (json.loads(run.stdout) if run.returncode == 0 else {})


packages = {}
for name, pdf in fixtures.items():
    packages[name], report = export(pdf)
    print(f"{name}: {report}")

# ---- the package by unzip, xmllint and lxml --------------------------------------
listing = subprocess.run(["unzip", "-Z1", packages["images"]], capture_output=True, text=True).stdout.split()
want = ["_rels/.rels", "ppt/slideMasters/slideMaster1.xml", "ppt/slideMasters/_rels/slideMaster1.xml.rels",
        "ppt/theme/theme1.xml", "ppt/slideLayouts/slideLayout1.xml", "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
        "ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels", "ppt/media/image0.jpeg", "ppt/media/image1.png",
        "ppt/slides/slide2.xml", "ppt/slides/_rels/slide2.xml.rels", "ppt/media/image2.png", "ppt/media/image3.jpeg",
        "ppt/media/image4.png", "[Content_Types].xml", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels"]
check(listing == want, f"entries {listing}")
print("entries:", " ".join(listing))
for name, package in packages.items():
    with zipfile.ZipFile(package) as z:
        check(z.testzip() is None, f"{name}: a damaged entry")
        for entry in z.namelist():
            if not entry.endswith((".xml", ".rels")):
                continue
            part = os.path.join(work, "part.xml")
            with open(part, "wb") as f:
                f.write(z.read(entry))
            lint = subprocess.run(["xmllint", "--noout", part], capture_output=True, text=True)
            check(lint.returncode == 0, f"{name} {entry}: xmllint {lint.stderr.strip()}")
with zipfile.ZipFile(packages["images"]) as z:
    rels = etree.fromstring(z.read("ppt/slides/_rels/slide2.xml.rels"))
    targets = [(r.get("Id"), r.get("Target")) for r in rels.findall("rel:Relationship", NS)]
    check(targets == [("rId1", "../slideLayouts/slideLayout1.xml"), ("rId2", "../media/image2.png"),
                      ("rId3", "../media/image3.jpeg"), ("rId4", "../media/image4.png")],
          f"slide 2 relationships {targets}")
    presentation = etree.fromstring(z.read("ppt/presentation.xml"))
    ids = [(s.get("id"), s.get(f"{{{NS['r']}}}id")) for s in presentation.findall("p:sldIdLst/p:sldId", NS)]
    check(ids == [("256", "rId2"), ("257", "rId3")], f"slide ids {ids}")
    size = presentation.find("p:sldSz", NS)
    check((size.get("cx"), size.get("cy"), size.get("type")) == ("9144000", "6858000", "screen4x3"), "slide size")
    master = etree.fromstring(z.read("ppt/slideMasters/slideMaster1.xml"))
    colour_map = master.find("p:clrMap", NS)
    check(colour_map is not None and len(colour_map.attrib) == 12 and colour_map.get("bg1") == "lt1"
          and colour_map.get("folHlink") == "folHlink", "the master's colour map")
    check([c.tag.split("}")[1] for c in master] == ["cSld", "clrMap", "sldLayoutIdLst"], "the master's children")
    slide2 = etree.fromstring(z.read("ppt/slides/slide2.xml"))
    pictures = [(p.find(".//a:off", NS).get("x"), p.find(".//a:off", NS).get("y"), p.find(".//a:ext", NS).get("cx"),
                 p.find(".//a:ext", NS).get("cy")) for p in slide2.iter(f"{{{NS['p']}}}pic")]
    # Where the page draws it, scaled as the text: 6858000 / 792 EMU a point.
    scale = 6858000 / 792
    want_d = (72 * scale, (792 - 550) * scale, 300 * scale, 150 * scale)
    check(len(pictures) == 3 and all(abs(int(got) - want) <= 1 for got, want in zip(pictures[0], want_d)),
          f"the 300 x 150 picture {pictures}, not at {want_d}")
    turned = [x.get("rot") for x in slide2.findall(".//p:pic/p:spPr/a:xfrm", NS)]
    check(turned == [None, None, "16200000"], f"only the last picture turned, a quarter left: {turned}")
    for entry, want_size in (("ppt/media/image0.jpeg", (30, 20)), ("ppt/media/image3.jpeg", (64, 48))):
        picture = Image.open(io.BytesIO(z.read(entry)))
        check(picture.format == "JPEG" and picture.size == want_size, f"{entry}: {picture.format} {picture.size}")
    check(z.read("ppt/media/image0.jpeg") == JPEG_A, "the stored JPEG unchanged")
    print(f"slide 2: {targets}; ids {ids}; pictures {pictures}")
with zipfile.ZipFile(packages["controls"]) as z:
    texts = [t.text for t in etree.fromstring(z.read("ppt/slides/slide1.xml")).iter(f"{{{NS['a']}}}t")]
    check(texts == ["C", WORD], f"text without what XML cannot hold: {texts}")
again, _ = export(fixtures["images"], os.path.join(work, "again.pptx"))
check(open(again, "rb").read() == open(packages["images"], "rb").read(), "two exports are identical")
for name in ("letter", "origin", "cairo"):
    with zipfile.ZipFile(packages[name]) as z:
        sp = etree.fromstring(z.read("ppt/slides/slide1.xml")).find(".//p:sp", NS)
        box = (sp.find(".//a:off", NS).get("x"), sp.find(".//a:off", NS).get("y"), sp.find(".//a:ext", NS).get("cy"),
               sp.find(".//a:rPr", NS).get("sz"))
        check(box == ("623454", "623454", "145472", "818"), f"{name}: text box {box}")

# ---- LibreOffice ---------------------------------------------------------------
lo = os.path.join(work, "lo")
subprocess.run(["soffice", "--headless", "--norestore", "--convert-to", "pdf", "--outdir", lo] + list(packages.values()),
               cwd=work, env=env, capture_output=True, timeout=600)
WORDS = re.compile(r"[^\W_]+", re.UNICODE)


def words(pdf):
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, errors="replace").stdout
    return collections.Counter(w.lower() for w in WORDS.findall(text))


def f1(ours, theirs):
    common = sum((ours & theirs).values())
    if not common:
        return 0.0
    p, r = common / sum(ours.values()), common / sum(theirs.values())
    return 2 * p * r / (p + r)


for name, pdf in fixtures.items():
    converted = os.path.join(lo, name + ".pdf")
    if not os.path.exists(converted):
        check(False, f"{name}: LibreOffice did not convert the package")
        continue
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "99", converted], capture_output=True, text=True).stdout
    sizes = re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+) pts", info)
    want_pages = 2 if name == "images" else 1
    check(len(sizes) == want_pages and all((float(w), float(h)) == (720, 540) for w, h in sizes),
          f"{name}: LibreOffice's pages {sizes}")
    score = f1(words(converted), words(pdf))
    check(score >= 0.95, f"{name}: F1 {score:.3f}")
    print(f"{name}: LibreOffice {len(sizes)} page(s) {sizes[:1]}, F1 {score:.3f}")
    if name in ("letter", "origin", "cairo", "controls"):
        layout = subprocess.run(["pdftotext", "-bbox-layout", converted, "-"], capture_output=True, text=True).stdout
        found = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">' + WORD, layout)
        if not found:
            check(False, f"{name}: no {WORD} in LibreOffice's PDF")
            continue
        x, y = float(found.group(1)), float(found.group(2))
        # 8.18 pt on the slide (818 hundredths); no face's ascent reaches its size.
        left = 72 * 6858000 / 792 // 1 / 12700
        top = ((792 - 662) if name == "controls" else 72) * 6858000 / 792 // 1 / 12700
        check(abs(x - left) <= 2, f"{name}: left edge {x:.2f}, not {left:.2f}")
        check(top - 0.5 <= y <= top + 8.18, f"{name}: top {y:.2f} for a box at {top:.2f}")
        print(f"{name}: {WORD} at {x:.2f}, {y:.2f} (box at {left:.2f}, {top:.2f})")
listed = subprocess.run(["pdfimages", "-list", os.path.join(lo, "images.pdf")], capture_output=True,
                        text=True).stdout.splitlines()[2:]
pictures = sorted((int(r.split()[3]), int(r.split()[4]), int(r.split()[12])) for r in listed if r.split()[2] == "image")
check(any(p[:2] == (300, 150) for p in pictures), f"LibreOffice's pictures (width, height, x-ppi): {pictures}")
check(len(pictures) == 5, f"five pictures, the JBIG2 one left out: {pictures}")
print(f"LibreOffice's pictures (width, height, x-ppi): {pictures}")
# Where mutool finds LibreOffice's pictures on the second slide (points from
# the top left of the 720 x 540 page): the 300 x 150 one where the page drew
# it, and the two pixels turned a quarter left, red below blue, as the page
# turned them (LibreOffice draws that one turned in its own pixels).
trace = subprocess.run(["mutool", "trace", os.path.join(lo, "images.pdf"), "2"], capture_output=True,
                       text=True).stdout
drawn = [tuple(map(float, m.group(1).split())) for m in re.finditer(r'<fill_image [^>]*transform="([^"]+)"', trace)]
pt = 6858000 / 792 / 12700
wide = [m for m in drawn if abs(m[0] - 300 * pt) < 1 and abs(m[3] - 150 * pt) < 1]
check(len(wide) == 1 and abs(wide[0][4] - 72 * pt) < 1 and abs(wide[0][5] - (792 - 550) * pt) < 1,
      f"the 300 x 150 picture in LibreOffice's PDF: {drawn}, not at {72 * pt:.2f}, {(792 - 550) * pt:.2f}")
print(f"mutool: LibreOffice's second slide draws {drawn}")
subprocess.run(["pdftoppm", "-r", "72", "-f", "2", "-l", "2", "-png", os.path.join(lo, "images.pdf"),
                os.path.join(work, "slide2")], check=True)
slide2_pixels = Image.open(os.path.join(work, "slide2-2.png")).convert("RGB")
below = slide2_pixels.getpixel((round(285 * pt), round((792 - 215) * pt)))
above = slide2_pixels.getpixel((round(285 * pt), round((792 - 245) * pt)))
check(below[0] > 200 and below[2] < 60 and above[2] > 200 and above[0] < 60,
      f"the turned pixels: {below} below, {above} above (red below blue)")
print(f"the turned picture: {below} below, {above} above")
# The first slide's red picture shows only its left half, as the page's clip leaves it.
subprocess.run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", os.path.join(lo, "images.pdf"),
                os.path.join(work, "slide1")], check=True)
slide1 = Image.open(os.path.join(work, "slide1-1.png")).convert("RGB")
row = round((792 - 625) * pt)
kept, cut = slide1.getpixel((round(92 * pt), row)), slide1.getpixel((round(132 * pt), row))
check(kept[0] > 150 and kept[1] < 100 and min(cut) > 200, f"the clipped picture: {kept} kept, {cut} cut")
print(f"the clipped picture: {kept} in its left half, {cut} where the clip cut it")
# The masked picture: black where its mask keeps it, the white slide through
# the rest (the picture without its mask was black all over).
subprocess.run(["pdftoppm", "-r", "72", "-png", os.path.join(lo, "masked.pdf"), os.path.join(work, "masked")],
               check=True)
masked = Image.open(os.path.join(work, "masked-1.png")).convert("RGB")
row = round((792 - 550) * pt)
opaque, clear = masked.getpixel((round(122 * pt), row)), masked.getpixel((round(222 * pt), row))
check(max(opaque) < 60 and min(clear) > 200, f"the masked picture: {opaque} where kept, {clear} where masked out")
print(f"the masked picture: {opaque} where its mask keeps it, {clear} where it leaves it out")
# The picture painted at a quarter of its opacity: three quarters white.
faded = masked.getpixel((round(172 * pt), round((792 - 350) * pt)))
check(all(170 <= c <= 210 for c in faded), f"the faded picture: {faded}, not grey near 191")
print(f"the faded picture: {faded}")
# The hidden words are in LibreOffice's text of the slide but not drawn; the
# shown ones are drawn (the tool of the last stop drew both).
subprocess.run(["pdftoppm", "-r", "72", "-png", os.path.join(lo, "hidden.pdf"), os.path.join(work, "hidden")],
               check=True)
hidden_slide = Image.open(os.path.join(work, "hidden-1.png")).convert("L")


def ink(top_pt):
    # Dark pixels of the 24-point line whose top lies `top_pt` points below the page's top.
    top = round((top_pt - 18) * pt)
    return sum(hidden_slide.getpixel((x, y)) < 160 for x in range(round(72 * pt), round(300 * pt))
               for y in range(top, top + round(30 * pt)))


hidden_words = words(os.path.join(lo, "hidden.pdf"))
check(hidden_words["hidden"] == 1 and hidden_words["shown"] == 1, f"LibreOffice's text of the slide: {hidden_words}")
check(ink(792 - 600) == 0 and ink(792 - 400) > 50, f"ink of the hidden and shown lines: {ink(792 - 600)}, "
      f"{ink(792 - 400)}")
print(f"hidden words: read {dict(hidden_words)}, ink {ink(792 - 600)} hidden, {ink(792 - 400)} shown")

# ---- limits ------------------------------------------------------------------------
for pages, ok in ((500, True), (501, False)):
    big = os.path.join(work, f"{pages}.pdf")
    subprocess.run(["qpdf", "--empty", "--pages"] + [fixtures["letter"]] * pages + ["--", big], check=True)
    out = os.path.join(work, f"{pages}.pptx")
    run = subprocess.run([TOOL, "pptx", big, out], capture_output=True, text=True)
    if ok:
        report = json.loads(run.stdout) if run.returncode == 0 else {}
        check(report.get("slides") == 500, f"500 pages: {report} {run.stderr.strip()}")
        check(subprocess.run(["unzip", "-tq", out], capture_output=True).returncode == 0, "500 slides: unzip -t")
    else:
        message = json.loads(run.stderr).get("message") if run.stderr.strip() else ""
        check(run.returncode != 0 and message == "Document too large for PPTX conversion: 501 pages (limit: 500)",
              f"501 pages: {run.returncode} {message!r}")
        check(not os.path.exists(out), "501 pages: no file")
    print(f"{pages} pages: {run.stdout.strip() or run.stderr.strip()}")

finish(work)
