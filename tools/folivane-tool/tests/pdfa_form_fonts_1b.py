#!/usr/bin/python3
"""PDF/A-1b conversion of a form whose fonts have no program, checked by
independent readers.

A form made here holds, without programs, Helvetica (a /DR font), Courier
(written directly in /DR and in its field's appearance), Times-Roman and
two composite fonts in Identity-H, Symbol over a CIDFontType0 and
ZapfDingbats over a CIDFontType2 written (with its descriptor) inside its
/DescendantFonts, whose only programs on the machine are
URW's OpenType ones with name-keyed CFF outlines. Each font is named by a
field's /DA and drawn by its widget's appearance; the page shows a line in
Times-Roman.

Converted at 1b (and at 2b, which carries OpenType programs as they are):
  - pdffonts finds every font embedded, the simple ones "Type 1C" and the
    composite ones "CID Type 0C", and every font dictionary of the file
    (read with qpdf's JSON) has a program;
  - fontTools reads each composite font's program as CID-keyed
    (Adobe-Identity-0) with the glyph id as each glyph's CID, every glyph
    drawing the outline of the installed OpenType font's glyph at its width;
  - pdftotext reads the input's text in both outputs;
  - pdftoppm and mutool draw the 1b output as the 2b one (every pixel),
    and pdftoppm draws the simple fonts' fields as in the input;
  - our validator finds the 1b output compliant, and PDFBox Preflight
    reports no code at all on it.

usage: pdfa_form_fonts_1b.py FOLIVANE_TOOL
A missing peer (pdffonts, pdftotext, pdftoppm, mutool, qpdf, fontTools,
PIL, PDFBox Preflight) or URW font skips: exit 77.
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdfa_peers  # noqa: E402
from pdfa_peers import check  # noqa: E402

URW = "/usr/share/fonts/opentype/urw-base35"
OPEN_TYPE = {"Symbol": f"{URW}/StandardSymbolsPS.otf", "ZapfDingbats": f"{URW}/D050000L.otf"}

if len(sys.argv) != 2:
    print(__doc__)
    sys.exit(2)
TOOL = sys.argv[1]
for peer in ("pdffonts", "pdftotext", "pdftoppm", "mutool", "qpdf"):
    if shutil.which(peer) is None:
        print(f"skip: {peer} missing")
        sys.exit(77)
try:
    from fontTools.cffLib import CFFFontSet
    from fontTools.pens.recordingPen import RecordingPen
    from fontTools.ttLib import TTFont
    from PIL import Image, ImageChops
except ImportError as missing:
    print(f"skip: {missing}")
    sys.exit(77)
if pdfa_peers.preflight_classpath() is None:
    print("skip: PDFBox Preflight not installed")
    sys.exit(77)
if not all(os.path.exists(p) for p in OPEN_TYPE.values()):
    print("skip: fonts-urw-base35 not installed")
    sys.exit(77)


def pdf_file(objects):
    """A classic PDF of the objects (1-based): a string is a dictionary, a
    pair a stream's dictionary entries and data."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        if isinstance(body, tuple):
            entries, data = body
            out += b"%d 0 obj\n<< %s /Length %d >>\nstream\n" % (number, entries.encode(), len(data))
            out += data + b"\nendstream\nendobj\n"
        else:
            out += b"%d 0 obj\n%s\nendobj\n" % (number, body.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % at for at in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def tounicode(pairs):
    body = "".join(f"<{code:04X}> <{ord(c):04X}>\n" for code, c in pairs)
    return ("", ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
                 "/Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def "
                 f"1 begincodespacerange <0000> <FFFF> endcodespacerange {len(pairs)} beginbfchar\n{body}"
                 "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end").encode())


# The fields: (resource, font object or direct dictionary, shown bytes in
# the appearance, its text). The composite fonts show CIDs 34 to 41, which
# their URW programs draw (as glyph ids) as letters or dingbats.
CIDS = list(range(34, 42))
COMPOSITE_TEXT = "ABCDEFGH"


def form():
    objects = [None, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", None,
               ("", b"BT /F1 18 Tf 72 720 Td (Page text in Times) Tj ET")]

    def add(body):
        objects.append(body)
        return len(objects)

    times = add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>")
    helvetica = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"
    composites = {}
    for name, kind, inline in (("Symbol", "CIDFontType0", False), ("ZapfDingbats", "CIDFontType2", True)):
        descriptor = (f"<< /Type /FontDescriptor /FontName /{name} /Flags 4 /FontBBox [0 -200 1000 800] "
                      "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>")
        cid_font = (f"<< /Type /Font /Subtype /{kind} /BaseFont /{name} /CIDSystemInfo << /Registry (Adobe) "
                    f"/Ordering (Identity) /Supplement 0 >> /DW 600 /FontDescriptor "
                    f"{descriptor if inline else f'{add(descriptor)} 0 R'} >>")
        unicode_map = add(tounicode(list(zip(CIDS, COMPOSITE_TEXT))))
        composites[name] = add(f"<< /Type /Font /Subtype /Type0 /BaseFont /{name} /Encoding /Identity-H "
                               f"/DescendantFonts [{cid_font if inline else f'{add(cid_font)} 0 R'}] "
                               f"/ToUnicode {unicode_map} 0 R >>")
    composite_bytes = b"<" + "".join(f"{cid:04X}" for cid in CIDS).encode() + b">"
    fields = [("Helv", f"{helvetica} 0 R", b"(Helvetica value)"), ("Cour", courier, b"(Courier value)"),
              ("TiRo", f"{times} 0 R", b"(Times value)"),
              ("Sym", f"{composites['Symbol']} 0 R", composite_bytes),
              ("ZaDb", f"{composites['ZapfDingbats']} 0 R", composite_bytes)]
    widgets = []
    for i, (resource, font, shown) in enumerate(fields):
        y = 620 - 50 * i
        appearance = add((f"/Type /XObject /Subtype /Form /BBox [0 0 300 24] /Resources << /Font << /{resource} {font} "
                          ">> >>", b"/Tx BMC q BT /%s 12 Tf 0 g 2 7 Td %s Tj ET Q EMC" % (resource.encode(), shown)))
        value = shown[1:-1].decode() if shown.startswith(b"(") else COMPOSITE_TEXT
        widgets.append(add(f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (field{i}) /V ({value}) /DA (/{resource} 12 "
                           f"Tf 0 g) /Rect [72 {y} 372 {y + 24}] /F 4 /P 3 0 R /AP << /N {appearance} 0 R >> >>"))
    refs = " ".join(f"{w} 0 R" for w in widgets)
    resources = " ".join(f"/{resource} {font}" for resource, font, _ in fields)
    objects[0] = (f"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{refs}] /DR << /Font << {resources} >> >> "
                  "/DA (/Helv 0 Tf 0 g) >> >>")
    objects[2] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 "
                  f"{times} 0 R >> >> /Annots [{refs}] >>")
    return pdf_file(objects), len(fields)


def qpdf_objects(pdf):
    out = subprocess.run(["qpdf", "--json=2", "--json-stream-data=none", pdf], capture_output=True, check=False)
    return json.loads(out.stdout)["qpdf"][1]


def font_dicts(objects):
    """(where, dictionary) of every font dictionary, indirect or written in
    a /Font resource dictionary."""
    found = []

    def walk(value, where):
        if isinstance(value, dict):
            for key, inner in value.items():
                if key == "/Font" and isinstance(inner, dict):
                    found.extend((f"{where} {name}", font) for name, font in inner.items() if isinstance(font, dict))
                elif isinstance(inner, (dict, list)):
                    walk(inner, where)
        elif isinstance(value, list):
            for inner in value:
                walk(inner, where)

    for key, body in objects.items():
        value = body.get("value", body.get("stream", {}).get("dict"))
        if isinstance(value, dict) and value.get("/Type") == "/Font":
            found.append((key, value))
        else:
            walk(value, key)
    return found


def resolved(objects, value):
    if isinstance(value, str) and value.endswith(" R"):
        body = objects.get("obj:" + value, {})
        return body.get("value", body.get("stream", {}).get("dict"))
    return value


def program_of(objects, font):
    """The font file key and /Subtype of a font's program; None without one."""
    if font.get("/Subtype") == "/Type0":
        font = resolved(objects, resolved(objects, font.get("/DescendantFonts"))[0])
    descriptor = resolved(objects, font.get("/FontDescriptor")) or {}
    for key in ("/FontFile", "/FontFile2", "/FontFile3"):
        if key in descriptor:
            return key, objects["obj:" + descriptor[key]]["stream"]["dict"].get("/Subtype"), descriptor[key]
    return None


def rendered(pdf, renderer, work, tag):
    out = os.path.join(work, tag)
    if renderer == "pdftoppm":
        subprocess.run(["pdftoppm", "-r", "100", "-png", "-singlefile", pdf, out], capture_output=True, check=True)
    else:
        subprocess.run(["mutool", "draw", "-q", "-r", "100", "-o", out + ".png", pdf, "1"], capture_output=True,
                       check=True)
    return Image.open(out + ".png").convert("L")


def differing(a, b):
    return sum(1 for v in ImageChops.difference(a, b).getdata() if v > 0)


with tempfile.TemporaryDirectory() as work:
    source = os.path.join(work, "form.pdf")
    data, field_count = form()
    with open(source, "wb") as f:
        f.write(data)
    out = {level: os.path.join(work, f"form-{level}.pdf") for level in ("1b", "2b")}
    for level, path in out.items():
        report = pdfa_peers.convert(TOOL, source, path, level)
        check(not report.get("fonts_failed"), f"{level}: fonts not embedded: {report.get('fonts_failed')}")

    # pdffonts: every font the page and the appearances use, embedded.
    listing = subprocess.run(["pdffonts", out["1b"]], capture_output=True, text=True, check=False).stdout
    rows = {line[:36].strip(): (line[37:54].strip(), line[72:75].strip()) for line in listing.splitlines()[2:]}
    print("pdffonts 1b:", rows)
    check(len(rows) == field_count, f"pdffonts lists {len(rows)} fonts, not {field_count}")
    for name, (kind, embedded) in rows.items():
        check(embedded == "yes", f"pdffonts: {name} not embedded")
        composite = name.split("+")[-1] in OPEN_TYPE
        check(kind == ("CID Type 0C" if composite else "Type 1C"), f"pdffonts: {name} is {kind}")

    # Every font dictionary of the file, the /DR's and the appearances'
    # direct ones among them, has its program.
    objects = qpdf_objects(out["1b"])
    fonts = font_dicts(objects)
    check(len(fonts) >= field_count, f"{len(fonts)} font dictionaries")
    for where, font in fonts:
        program = program_of(objects, font)
        check(program is not None, f"{where} {font.get('/BaseFont')}: no program")
        if program is not None:
            check(program[0] == "/FontFile3", f"{where} {font.get('/BaseFont')}: {program[0]}")

    # fontTools: the composite fonts' programs are CID-keyed, CID = glyph
    # id, and every glyph is the installed font's.
    for where, font in fonts:
        name = font.get("/BaseFont", "").lstrip("/").split("+")[-1]
        if font.get("/Subtype") != "/Type0" or name not in OPEN_TYPE or program_of(objects, font) is None:
            continue
        _, subtype, ref = program_of(objects, font)
        check(subtype == "/CIDFontType0C", f"{name}: program {subtype}")
        bare = subprocess.run(["qpdf", f"--show-object={ref.split()[0]}", "--filtered-stream-data", out["1b"]],
                              capture_output=True, check=False).stdout
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(bare), None)
        top = cff[cff.fontNames[0]]
        check(getattr(top, "ROS", None) == ("Adobe", "Identity", 0), f"{name}: ROS {getattr(top, 'ROS', None)}")
        installed = TTFont(OPEN_TYPE[name])["CFF "].cff
        installed_top = installed[installed.fontNames[0]]
        check(len(top.charset) == len(installed_top.charset),
              f"{name}: {len(top.charset)} glyphs, installed {len(installed_top.charset)}")
        other = 0
        for gid, glyph in enumerate(installed_top.charset):
            if gid >= len(top.charset):
                break
            cid_name = top.charset[gid]
            check(cid_name == (".notdef" if gid == 0 else f"cid{gid:05d}"), f"{name}: glyph {gid} is {cid_name}")
            was, now = RecordingPen(), RecordingPen()
            installed_top.CharStrings[glyph].draw(was)
            top.CharStrings[cid_name].draw(now)
            if was.value != now.value or installed_top.CharStrings[glyph].width != top.CharStrings[cid_name].width:
                other += 1
        print(f"{name}: {len(top.charset)} glyphs, {other} drawn otherwise than the installed font's")
        check(other == 0, f"{name}: {other} glyphs drawn otherwise")

    # pdftotext: the text of the input.
    text = {p: subprocess.run(["pdftotext", p, "-"], capture_output=True, text=True, check=False).stdout
            for p in (source, out["1b"], out["2b"])}
    for level in ("1b", "2b"):
        check(text[out[level]] == text[source], f"pdftotext {level}: {text[out[level]]!r}, input {text[source]!r}")

    # The 1b output draws as the 2b one; the simple fonts' fields (the top
    # three, and the page line) as in the input.
    for renderer in ("pdftoppm", "mutool"):
        one = rendered(out["1b"], renderer, work, f"{renderer}-1b")
        two = rendered(out["2b"], renderer, work, f"{renderer}-2b")
        pixels = differing(one, two)
        print(f"{renderer}: {pixels} pixels of 1b differ from 2b")
        check(pixels == 0, f"{renderer}: 1b differs from 2b in {pixels} pixels")
    before = rendered(source, "pdftoppm", work, "pdftoppm-input")
    after = rendered(out["1b"], "pdftoppm", work, "pdftoppm-1b")
    # Down to y = 520 pt of 792: the page line and the first three fields.
    top_part = (0, 0, before.width, round(before.height * (792 - 500) / 792))
    pixels = differing(before.crop(top_part), after.crop(top_part))
    print(f"pdftoppm: {pixels} pixels of the simple fonts' part differ from the input")
    check(pixels == 0, f"pdftoppm: the simple fonts' fields differ from the input in {pixels} pixels")

    # Our validator and Preflight.
    verdict = subprocess.run([TOOL, "pdfa", out["1b"], "--level", "1b"], capture_output=True, text=True,
                             check=False).stdout
    check(verdict.startswith("compliant: yes"), f"validator: {verdict[:300]}")

    def preflight_says(results):
        codes, status = results[0]
        print(f"Preflight 1b: codes {codes or 'none'}")
        check(not codes and status == 0, f"Preflight 1b: {codes or status}")

    pdfa_peers.preflight_later([out["1b"]], preflight_says)
    pdfa_peers.finish()
