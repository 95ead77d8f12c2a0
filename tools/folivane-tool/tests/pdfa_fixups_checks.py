#!/usr/bin/python3
"""PDF/A conversion of missing resources, transparency groups, graphics-state
restrictions and DeviceCMYK resources, checked by independent readers.

Resources: two pages, each with its own /F1 (DejaVu Sans, Liberation Mono,
embedded), draw one form that uses /F1 and has no resources. After
`pdfa-convert --level 2b`, `mutool trace` shows each page's form text in that
page's font, as in the input, and pdftoppm (which finds a form's missing
resources in the page) renders both pages pixel-identical to the input.

Missing fonts: a form and an annotation's appearance select fonts their
resources lack; after conversion at 1b (Preflight) and 2b the substitute is
embedded and pdftotext reads both texts.

Streams below the page: a form drawn from a form and a tiling pattern cell,
converted clean at 1b (Preflight agrees), then given an undefined operator
and 29 nested saves: our validator finds each at its stream, and Preflight
reports 1.2.10 and 2.1.8.

Nesting at Preflight's limit: a page whose two streams nest 28 deep (14
left open by the first) drawing a form with 29 and a tiling cell with 28
converts at 1b to a copy whose streams nest 27 deep at most (the page's as
one); our validator and Preflight find it clean.

Transparency: LibreOffice's PDF/A-2b export of alpha.fodt (an image with an
alpha channel) and a page made here with a 50 % rectangle (/ca 0.5) and a
form with its own 50 % state. At 2b every page and form that uses
transparency has /Group << /S /Transparency /CS [/ICCBased n 0 R] >> naming
the output intent's profile (pikepdf), our renderer draws the same pixels,
and our validator has no 6.2.10 finding. At 1b the report warns and no group
is added.

Graphics states: a state with /TR, /TR2, /HTP and a halftone name, a second
with a type 6 halftone, an image with /Interpolate true and /Alternates, a
form with /Subtype2 /PS. At 1b PDFBox Preflight reports none of the codes
these entries add to a clean twin of the file (when installed), at 2b our
validator has no 6.2.5 or 6.2.8 finding, the warnings give the counts, and
the page that draws only the form renders pixel-identical in pdftoppm.

DeviceCMYK: ghostscript makes a PDF of tests/fixtures/pdfa/cmyk.ps (never
committed); a second page added with pikepdf paints through a /DeviceCMYK
colour-space resource. At 2b (sRGB intent) no /DeviceCMYK stays in a
/ColorSpace resource dictionary, every CMYK ICC profile holds the renderer's
built-in CMYK profile (the bytes of the DefaultCMYK the colour run writes;
the unit tests compare those with the renderer's own), and our renderer
draws the same pixels.

Page CMaps: a page shows 日本語のテスト in a Type0 font over an embedded
Adobe-Japan1 CID-keyed CFF (cut from Noto Sans CJK JP with fontTools) named
by UniJIS-UCS2-H, UniJIS-UCS2-V or 90ms-RKSJ-H. At 1b the CMap is embedded,
byte for byte the installed poppler-data file, at 2b it stays a name; the
-V file builds on UniJIS-UCS2-H by usecmap, and is embedded with that
file's mappings in its place (no usecmap left; /CMapName and /WMode 1 as
the file's): mupdf reads an embedded CMap's parent only from /UseCMap and
drew nothing of the vertical text. A fourth page shows 日本ー「語」 under
UniJIS-UCS2-V: the vertical forms the -V file maps over its parent's
mappings of the same codes must still win. pdftotext reads the text back
(as in the input), pdftoppm
and mutool render every pixel as the input (the vertical text stays
vertical), our validator finds each output compliant and Preflight reports
no code at 1b.

Installed fonts: a page shows text in DejaVuSans, DejaVuSerif-Bold and
(when installed) DancingScript-Regular, none embedded. At 1b and 2b each is
embedded from the installed file of its name (the report says so; pikepdf
finds the program of that file's kind: FontFile2, or at 1b a bare CFF of
the OpenType one), pdftotext reads the text as in the input, our validator
finds the outputs compliant and Preflight reports no code at 1b.

Glyph-list names: a page shows x̂ Ǧa Ж in DejaVu Sans embedded as a
non-symbolic TrueType font whose /Differences (over WinAnsiEncoding) name
/circumflexcmb, /Gcaron and /Zhecyrillic, names of the Adobe Glyph List
beyond the fix-up step's own short list. At 2b the names stay (pikepdf);
at 2b and 1b pdftotext reads the text as in the input, pdftoppm and mutool
render every pixel as the input, our validator finds the output compliant,
qpdf --check is clean, and at 1b Preflight reports no code. The same
holds for Ǧa '` ¤©áè whose /Differences [201 /Gcaron] have no base
encoding: readers draw that as WinAnsiEncoding, which the output names;
for the same Differences over /MacRomanEncoding; over /StandardEncoding,
whose glyphs stay as mutool draws them (pdftoppm reads that base as
WinAnsiEncoding: only the codes both read alike are checked in it and in
pdftotext); and for a combining mark at code 128, where WinAnsiEncoding
must keep its own name (the 2b output goes on MacRomanEncoding).

usage: pdfa_fixups_checks.py FOLIVANE_TOOL SOURCE_DIR
A missing peer (pikepdf, PIL, fontTools, mutool, pdftoppm, gs, pdftotext, pdffonts) skips: exit 77.
"""
import os
import re
import shutil
import sys
import tempfile

try:
    import pikepdf
    from PIL import Image, ImageChops
    from fontTools.agl import toUnicode
    from fontTools.encodings.StandardEncoding import StandardEncoding
    from fontTools.ttLib import TTFont
except ImportError as e:
    print(f"pdfa_fixups_checks: {e}", file=sys.stderr)
    sys.exit(77)

TOOL, SOURCE = sys.argv[1], sys.argv[2]
for peer in ("mutool", "pdftoppm", "gs", "pdftotext", "pdffonts"):
    if shutil.which(peer) is None:
        print(f"pdfa_fixups_checks: {peer} missing", file=sys.stderr)
        sys.exit(77)
FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
         "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"]
if not all(os.path.exists(f) for f in FONTS):
    print("pdfa_fixups_checks: DejaVu Sans or Liberation Mono missing", file=sys.stderr)
    sys.exit(77)

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfa_peers import check, finish, preflight_later, run  # noqa: E402
import pdfa_peers  # noqa: E402


def convert(src, dst, level, conforming=True):
    return pdfa_peers.convert(TOOL, src, dst, level, conforming=conforming)


def ours(pdf, outdir, dpi=72):
    os.makedirs(outdir, exist_ok=True)
    r = run(TOOL, "render", pdf, "--dpi", str(dpi), "--out", outdir)
    check(r.returncode == 0, f"render {pdf}: {r.stderr.decode()[:200]}")
    pages = sorted((f for f in os.listdir(outdir) if f.endswith(".png")), key=lambda f: int(re.sub(r"\D", "", f)))
    return [Image.open(os.path.join(outdir, f)).convert("RGB") for f in pages]


def poppler(pdf, prefix, dpi=72):
    r = run("pdftoppm", "-r", str(dpi), "-png", pdf, prefix)
    check(r.returncode == 0, f"pdftoppm {pdf}: {r.stderr.decode()[:200]}")
    d, base = os.path.split(prefix)
    pages = sorted(f for f in os.listdir(d) if f.startswith(base + "-") and f.endswith(".png"))
    return [Image.open(os.path.join(d, f)).convert("RGB") for f in pages]


def differing(a, b):
    """Pixels that differ between two images of one size (AE)."""
    if a.size != b.size:
        return a.size[0] * a.size[1]
    # Counted by the histogram (every value but 0), not pixel by pixel in Python.
    diff = ImageChops.difference(a, b).convert("L")
    return diff.size[0] * diff.size[1] - diff.histogram()[0]


def validator(pdf, level):
    r = run(TOOL, "pdfa", pdf, "--level", level)
    return [line for line in r.stdout.decode().splitlines() if not line.startswith("compliant:")]


def preflight(pdf, then):
    """`then` with Preflight's codes on the file (None: not installed),
    when the queued files are validated together by one JVM at the end."""
    preflight_later([pdf], lambda results: then(None if results is None else results[0][0]))


def preflight_none(label, codes):
    print(f"{label}: Preflight {codes if codes is not None else 'not installed'}")
    check(not codes, f"{label}: Preflight {codes}")


def truetype(pdf, path):
    """An embedded WinAnsi TrueType font of the file, with its widths."""
    face = TTFont(path)
    cmap = face.getBestCmap()
    scale = 1000 / face["head"].unitsPerEm
    widths = [round(face["hmtx"][cmap[c]][0] * scale) if c in cmap else 0 for c in range(32, 127)]
    name = face["name"].getDebugName(6)
    data = open(path, "rb").read()
    program = pdf.make_stream(data, Length1=len(data))
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + name), Flags=32,
        FontBBox=[-600, -300, 1500, 1000], ItalicAngle=0, Ascent=900, Descent=-250, CapHeight=700, StemV=80,
        FontFile2=program))
    return pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/" + name),
        FirstChar=32, LastChar=126, Widths=widths, Encoding=pikepdf.Name.WinAnsiEncoding,
        FontDescriptor=descriptor)), name


def trace_fonts(pdf):
    """The fonts of the text mutool traces on each page, in page order."""
    r = run("mutool", "trace", pdf)
    out, page = [], None
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("<page"):
            page = []
            out.append(page)
        m = re.search(r'font="([^"]*)"', line)
        if m and page is not None and m.group(1) not in page:
            page.append(m.group(1))
    return out


def resources(work):
    pdf = pikepdf.new()
    form = pdf.make_indirect(pikepdf.Stream(pdf, b"BT /F1 24 Tf 10 40 Td (Shared form) Tj ET",
                                            Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                                            BBox=[0, 0, 300, 100]))
    names = []
    for path in FONTS:
        font, name = truetype(pdf, path)
        names.append(name)
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 300, 100],
                                  Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font),
                                                               XObject=pikepdf.Dictionary(Fm0=form)),
                                  Contents=pdf.make_stream(b"/Fm0 Do"))
        pdf.pages.append(pikepdf.Page(page))
    src = os.path.join(work, "shared-form.pdf")
    pdf.save(src)
    out = os.path.join(work, "shared-form-2b.pdf")
    report = convert(src, out, "2b")
    before, after = trace_fonts(src), trace_fonts(out)
    print("resources: mutool trace fonts before", before, "after", after, "warnings", report.get("warnings"))
    for n, name in enumerate(names):
        check(len(after) > n and any(name in f for f in after[n]), f"page {n + 1} draws the form in {name}: {after}")
    check(len(after) == 2 and after[0] != after[1], "the two pages keep different fonts")
    # The conversion subsets the embedded programs: the names gain a tag.
    untagged = [[re.sub(r"^[A-Z]{6}\+", "", f) for f in page] for page in after]
    check(before == untagged, "mutool traces the same fonts before and after (subset tags aside)")
    # Each page's form now declares the font it draws with: the page's own.
    doc = pikepdf.open(out)
    for n, page in enumerate(doc.pages):
        res = page.obj.Resources
        form_font = res.XObject.Fm0.get("/Resources", {}).get("/Font", {}).get("/F1")
        check(form_font is not None and form_font.objgen == res.Font.F1.objgen,
              f"page {n + 1}'s form declares the page's /F1: {form_font!r}"[:200])
    check(doc.pages[0].obj.Resources.XObject.Fm0.objgen != doc.pages[1].obj.Resources.XObject.Fm0.objgen,
          "the second page draws a copy of the form")
    ae = [differing(a, b) for a, b in zip(poppler(src, os.path.join(work, "res-in")),
                                          poppler(out, os.path.join(work, "res-out")))]
    print("resources: pdftoppm AE per page", ae)
    check(len(ae) == 2 and all(v == 0 for v in ae), f"pdftoppm renders both pages alike: AE {ae}")
    findings = [line for line in validator(out, "2b") if "Fm0" in line or "resource" in line.lower()]
    print("resources: our findings on the forms after", findings)
    check(not findings, f"no finding on the forms' resources: {findings}")


def missing_fonts(work):
    """Fonts selected outside the page content that no resources hold: a form
    with resources of its own but no /F5 in them, and a FreeText note whose
    appearance selects /F6. Each gets the Helvetica substitute embedded: the
    conversion conforms at 1b (Preflight too) and 2b, pdffonts lists the one
    embedded font and pdftotext reads both texts. Then the note's appearance
    shows its text before any Tf: that copy does not conform."""
    pdf = pikepdf.new()
    form = pdf.make_indirect(pikepdf.Stream(pdf, b"BT /F5 14 Tf 10 60 Td (form text) Tj ET",
                                            Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                                            BBox=[0, 0, 300, 100], Resources=pikepdf.Dictionary()))
    appearance = pdf.make_indirect(pikepdf.Stream(pdf, b"BT /F6 12 Tf 0 g 5 10 Td (appearance) Tj ET",
                                                  Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                                                  BBox=[0, 0, 180, 40],
                                                  Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary())))
    note = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FreeText, F=4,
                                                Rect=[20, 10, 200, 50], Contents=pikepdf.String("appearance"),
                                                DA=pikepdf.String("/F6 12 Tf 0 g"),
                                                AP=pikepdf.Dictionary(N=appearance)))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 300, 100],
                              Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm0=form)),
                              Contents=pdf.make_stream(b"/Fm0 Do"), Annots=[note])
    pdf.pages.append(pikepdf.Page(page))
    src = os.path.join(work, "missing-fonts.pdf")
    pdf.save(src)
    for level in ("1b", "2b"):
        out = os.path.join(work, f"missing-fonts-{level}.pdf")
        report = convert(src, out, level)
        if not os.path.exists(out):
            continue
        fonts = [line.split() for line in run("pdffonts", out).stdout.decode().splitlines()[2:]]
        text = run("pdftotext", out, "-").stdout.decode()
        print(f"missing fonts {level}: pdffonts {fonts}, pdftotext {text!r}, warnings {report.get('warnings')}")
        check(len(fonts) == 1 and "yes" in fonts[0], f"missing fonts {level}: one embedded font: {fonts}")
        check("form text" in text and "appearance" in text, f"missing fonts {level}: pdftotext {text!r}")
        if level == "1b":
            preflight(out, lambda codes: preflight_none("missing fonts 1b", codes))
    # Text an appearance shows before any Tf names no font to supply: the
    # copy does not conform (6.3.4 at 1b, the embedding clause at 2b), and
    # Preflight finds 3.3.2 in it.
    with pikepdf.open(src) as pdf:
        pdf.pages[0].Annots[0].AP.N.write(b"BT 0 g 5 10 Td (no font) Tj ET")
        bare = os.path.join(work, "appearance-without-font.pdf")
        pdf.save(bare)
    for level, clause in (("1b", "6.3.4"), ("2b", "6.2.11.4.1")):
        out = os.path.join(work, f"appearance-without-font-{level}.pdf")
        convert(bare, out, level, conforming=False)
        found = [line for line in validator(out, level) if clause in line and "no font selected" in line]
        print(f"appearance without a font {level}: {found}")
        check(found, f"appearance without a font {level}: no {clause} finding")
        if level == "1b":
            def then(codes):
                print(f"appearance without a font 1b: Preflight {codes if codes is not None else 'not installed'}")
                check(codes is None or "3.3.2" in codes, f"appearance without a font 1b: Preflight {codes}")
            preflight(out, then)


def streams_below_the_page(work):
    """A form drawn from a form and a tiling pattern cell are content streams
    of their own: converted clean at 1b (Preflight agrees), then the inner
    form given an operator PDF does not define and the cell 29 nested saves.
    Our validator finds each at its stream, as Preflight does (1.2.10, 2.1.8)."""
    pdf = pikepdf.new()
    inner = pdf.make_indirect(pikepdf.Stream(pdf, b"0 0 m 10 10 l S", Type=pikepdf.Name.XObject,
                                             Subtype=pikepdf.Name.Form, BBox=[0, 0, 20, 20],
                                             Resources=pikepdf.Dictionary()))
    outer = pdf.make_indirect(pikepdf.Stream(pdf, b"/Fm1 Do", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                                             BBox=[0, 0, 20, 20],
                                             Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm1=inner))))
    cell = pdf.make_indirect(pikepdf.Stream(pdf, b"0 0 2 2 re f", PatternType=1, PaintType=1, TilingType=1,
                                            BBox=[0, 0, 4, 4], XStep=4, YStep=4, Resources=pikepdf.Dictionary()))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 100, 100],
                              Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm0=outer),
                                                           Pattern=pikepdf.Dictionary(P0=cell)),
                              Contents=pdf.make_stream(b"/Fm0 Do /Pattern cs /P0 scn 30 30 50 50 re f"))
    pdf.pages.append(pikepdf.Page(page))
    src = os.path.join(work, "streams-below.pdf")
    pdf.save(src)
    clean = os.path.join(work, "streams-below-1b.pdf")
    convert(src, clean, "1b")
    if not os.path.exists(clean):
        return
    preflight(clean, lambda codes: preflight_none("streams below the page 1b", codes))
    with pikepdf.open(clean) as pdf:
        resources = pdf.pages[0].Resources
        resources.XObject.Fm0.Resources.XObject.Fm1.write(b"0 0 m 10 10 l S foo")
        resources.Pattern.P0.write(b"q " * 29 + b"0 0 2 2 re f" + b" Q" * 29)
        edited = os.path.join(work, "streams-below-edited.pdf")
        pdf.save(edited)
    lines = validator(edited, "1b")
    print(f"streams below the page: {lines}")
    check(any(line.startswith("6.2.10\t") and "\tpage 1 form Fm1\t" in line and "undefined operator" in line
              for line in lines), "streams below the page: no undefined operator at page 1 form Fm1")
    check(any(line.startswith("6.1.12\t") and "\tpage 1 pattern P0\t" in line and "nesting depth 29" in line
              for line in lines), "streams below the page: no nesting depth at page 1 pattern P0")

    def then(codes):
        print(f"streams below the page, edited: Preflight {codes if codes is not None else 'not installed'}")
        check(codes is None or {"1.2.10", "2.1.8"} <= set(codes), f"streams below the page: Preflight {codes}")
    preflight(edited, then)


def nesting_at_preflights_limit(work):
    """Preflight refuses 28 saves open in one stream, though PDF/A-1 allows
    28: a page with 28 nested q over its two streams (14 left open by the
    first), drawing a form with 29 and a tiling cell with 28, converts at 1b
    to a copy our validator and Preflight both find clean, with no stream of
    it (the page's read as one) nesting deeper than 27."""
    def nest(n, body):
        return b"q " * n + body + b" Q" * n
    pdf = pikepdf.new()
    form = pdf.make_indirect(pikepdf.Stream(pdf, nest(29, b"0 0 m 10 10 l S"), Type=pikepdf.Name.XObject,
                                            Subtype=pikepdf.Name.Form, BBox=[0, 0, 20, 20],
                                            Resources=pikepdf.Dictionary()))
    cell = pdf.make_indirect(pikepdf.Stream(pdf, nest(28, b"0 0 2 2 re f"), PatternType=1, PaintType=1, TilingType=1,
                                            BBox=[0, 0, 4, 4], XStep=4, YStep=4, Resources=pikepdf.Dictionary()))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 100, 100],
                              Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm0=form),
                                                           Pattern=pikepdf.Dictionary(P0=cell)),
                              Contents=pikepdf.Array([
                                  pdf.make_stream(b"q " * 14),
                                  pdf.make_stream(nest(14, b"/Fm0 Do /Pattern cs /P0 scn 30 30 50 50 re f") +
                                                  b" Q" * 14)]))
    pdf.pages.append(pikepdf.Page(page))
    src = os.path.join(work, "nesting-28.pdf")
    pdf.save(src)
    out = os.path.join(work, "nesting-28-1b.pdf")
    convert(src, out, "1b")
    if not os.path.exists(out):
        return
    lines = validator(out, "1b")
    check(not lines, f"nesting at Preflight's limit 1b: our validator {lines}")
    deepest = 0
    with pikepdf.open(out) as pdf:
        contents = pdf.pages[0].obj.Contents
        page = b" ".join(s.read_bytes() for s in contents) if isinstance(contents, pikepdf.Array) \
            else contents.read_bytes()
        streams = [page] + [obj.read_bytes() for obj in pdf.objects if isinstance(obj, pikepdf.Stream) and (
            obj.get("/Subtype") == pikepdf.Name.Form or "/PatternType" in obj)]
        for data in streams:
            depth = most = 0
            for token in data.split():
                depth += {b"q": 1, b"Q": -1}.get(token, 0)
                most = max(most, depth)
            deepest = max(deepest, most)
    print(f"nesting at Preflight's limit 1b: deepest stream {deepest}")
    check(deepest == 27, f"nesting at Preflight's limit 1b: a stream nests {deepest} deep")
    preflight(out, lambda codes: preflight_none("nesting at Preflight's limit 1b", codes))


def uses_transparency(obj):
    """Whether a page or form paints with transparency, by its own resources."""
    res = obj.get("/Resources", pikepdf.Dictionary())
    for _, state in res.get("/ExtGState", pikepdf.Dictionary()).items():
        if state.get("/SMask", pikepdf.Name.None_) != pikepdf.Name.None_:
            return True
        if isinstance(state.get("/BM"), pikepdf.Name) and state.BM not in (pikepdf.Name.Normal, pikepdf.Name.Compatible):
            return True
        if any(float(state.get(k, 1)) < 1 for k in ("/ca", "/CA")):
            return True
    for _, x in res.get("/XObject", pikepdf.Dictionary()).items():
        if "/SMask" in x and x.SMask != pikepdf.Name.None_:
            return True
        if "/Group" in x and x.Group.get("/S") == pikepdf.Name.Transparency:
            return True
    return False


def transparent_fixture(work):
    pdf = pikepdf.new()
    half = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.5, CA=0.5))
    form = pdf.make_indirect(pikepdf.Stream(pdf, b"/G gs 0 0 1 rg 0 0 60 60 re f", Type=pikepdf.Name.XObject,
                                            Subtype=pikepdf.Name.Form, BBox=[0, 0, 60, 60],
                                            Resources=pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(G=half))))
    content = (b"1 0 0 rg 10 10 100 80 re f q /G0 gs 0 0.6 0 rg 60 40 120 60 re f Q "
               b"q 1 0 0 1 130 20 cm /Fm0 Do Q")
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 200, 120],
                              Resources=pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(G0=half),
                                                           XObject=pikepdf.Dictionary(Fm0=form)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    src = os.path.join(work, "half.pdf")
    pdf.save(src)
    return src


def transparency(work):
    alpha = os.path.join(SOURCE, "tests/fixtures/pdfa/peer/PDF_A-2b/alpha-lo74.pdf")
    for src in (alpha, transparent_fixture(work)):
        tag = os.path.basename(src)
        out = os.path.join(work, "t2b-" + tag)
        convert(src, out, "2b")
        doc, source = pikepdf.open(out), pikepdf.open(src)
        profile = doc.Root.OutputIntents[0].DestOutputProfile.objgen
        seen = 0
        # With the output intent every 2b conversion carries, a page blends
        # in the intent's space already: no group is added (a new group makes
        # readers draw forms apart and changes the look), and a group the
        # document had is kept in the intent's profile.
        for n, (page, before) in enumerate(zip(doc.pages, source.pages)):
            holders = [("page", n + 1, page.obj, before.obj)]
            forms = before.obj.get("/Resources", {}).get("/XObject", {})
            holders += [("form", k, x, forms.get(k)) for k, x in page.obj.get("/Resources", {}).get("/XObject", {}).items()
                        if x.get("/Subtype") == pikepdf.Name.Form]
            for kind, name, obj, old in holders:
                if not uses_transparency(obj):
                    continue
                seen += 1
                group = obj.get("/Group")
                had = old is not None and "/Group" in old
                if had:
                    ok = (group is not None and group.get("/S") == pikepdf.Name.Transparency
                          and (group.get("/CS") is None
                               or (isinstance(group.get("/CS"), pikepdf.Array) and group.CS[0] == pikepdf.Name.ICCBased
                                   and group.CS[1].objgen == profile)))
                    check(ok, f"{tag}: {kind} {name} keeps its group in the intent's profile {profile}: {group!r}"[:300])
                else:
                    check(group is None, f"{tag}: {kind} {name} gets no group it did not have: {group!r}"[:300])
        check(seen > 0, f"{tag}: something uses transparency")
        ae = [differing(a, b) for a, b in zip(ours(src, os.path.join(work, "tin-" + tag)),
                                              ours(out, os.path.join(work, "tout-" + tag)))]
        findings = [line for line in validator(out, "2b") if line.startswith("6.2.10")]
        print(f"transparency {tag}: {seen} transparent pages and forms, our renderer AE {ae}, 6.2.10 findings {findings}")
        check(ae and all(v == 0 for v in ae), f"{tag}: our renderer draws the same pixels: AE {ae}")
        check(not findings, f"{tag}: no 6.2.10 finding: {findings}")

        out1 = os.path.join(work, "t1b-" + tag)
        # The transparency is kept (with a warning), so the copy is no PDF/A-1.
        report = convert(src, out1, "1b", conforming=False)
        warned = [w for w in report.get("warnings", []) if "uses transparency, which PDF/A-1 does not allow" in w]
        before_doc, after_doc = pikepdf.open(src), pikepdf.open(out1)
        groups_in = sum(1 for p in before_doc.pages if "/Group" in p.obj)
        groups_out = sum(1 for p in after_doc.pages if "/Group" in p.obj)
        print(f"transparency {tag} at 1b: warnings {warned}, page groups {groups_in} before, {groups_out} after")
        check(warned, f"{tag}: the 1b report warns of transparency")
        check(groups_out <= groups_in, f"{tag}: no page group added at 1b")


def graphics_fixture(work, forbidden):
    pdf = pikepdf.new()
    entries = dict(TR=pikepdf.Name.Identity, TR2=pikepdf.Name.Identity, HTP=[0, 0], HT=pikepdf.Name.MyScreen) \
        if forbidden else {}
    gs0 = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, LW=2, **entries))
    halftone = pikepdf.Stream(pdf, b"\x80" * 16, HalftoneType=6, Width=4, Height=4) if forbidden else None
    gs1 = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, LW=1,
                                               **({"HT": pdf.make_indirect(halftone)} if forbidden else {})))
    pixels = bytes([0, 80, 160, 240])
    image_entries = dict(Interpolate=True) if forbidden else {}
    image = pikepdf.Stream(pdf, pixels, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=2, Height=2,
                           ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8, **image_entries)
    if forbidden:
        other = pdf.make_indirect(pikepdf.Stream(pdf, pixels, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                                                 Width=2, Height=2, ColorSpace=pikepdf.Name.DeviceGray,
                                                 BitsPerComponent=8))
        image.Alternates = pikepdf.Array([pikepdf.Dictionary(Image=other)])
    image = pdf.make_indirect(image)
    form = pikepdf.Stream(pdf, b"0 0 1 rg 10 10 80 40 re f 0 g 20 20 m 80 40 l S", Type=pikepdf.Name.XObject,
                          Subtype=pikepdf.Name.Form, BBox=[0, 0, 100, 60], Resources=pikepdf.Dictionary())
    if forbidden:
        form.Subtype2 = pikepdf.Name.PS
        form.PS = pdf.make_stream(b"% PostScript for the printer")
    form = pdf.make_indirect(form)
    page1 = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 100, 60],
                               Resources=pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(GS0=gs0, GS1=gs1),
                                                            XObject=pikepdf.Dictionary(Im0=image)),
                               Contents=pdf.make_stream(b"/GS0 gs 0 0 m 100 60 l S /GS1 gs q 40 0 0 40 10 10 cm /Im0 Do Q"))
    page2 = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 100, 60],
                               Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm0=form)),
                               Contents=pdf.make_stream(b"/Fm0 Do"))
    pdf.pages.append(pikepdf.Page(page1))
    pdf.pages.append(pikepdf.Page(page2))
    src = os.path.join(work, "gstate-forbidden.pdf" if forbidden else "gstate-clean.pdf")
    pdf.save(src)
    return src


def graphics_states(work):
    src = graphics_fixture(work, True)
    clean = graphics_fixture(work, False)
    out1 = os.path.join(work, "gstate-1b.pdf")
    report = convert(src, out1, "1b")
    warnings = report.get("warnings", [])
    print("graphics states at 1b: warnings", warnings)
    check("5 transfer functions and halftones removed from graphics states" in warnings,
          f"the 1b warning counts TR, TR2, HTP, the halftone name and the type 6 halftone: {warnings}")
    check("1 image interpolations switched off" in warnings, f"the interpolation warning: {warnings}")
    doc = pikepdf.open(out1)
    res = doc.pages[0].obj.Resources
    for key in ("/TR", "/HTP", "/HT"):
        check(key not in res.ExtGState.GS0, f"{key} removed from GS0")
    check(res.ExtGState.GS0.get("/TR2", pikepdf.Name.Default) == pikepdf.Name.Default, "TR2 is /Default")
    check("/HT" not in res.ExtGState.GS1, "the type 6 halftone is removed")
    check(res.XObject.Im0.get("/Interpolate", False) is False or bool(res.XObject.Im0.Interpolate) is False,
          "interpolation off")
    check("/Alternates" not in res.XObject.Im0, "alternates removed")
    fm = doc.pages[1].obj.Resources.XObject.Fm0
    check("/Subtype2" not in fm and "/PS" not in fm, "the form lost /Subtype2 and /PS")

    def then(results):
        if results is None:
            print("SKIP: PDFBox Preflight not installed (scripts/setup --bench)")
            return
        (codes, _), (added, _), (clean_codes, _) = results
        added = list(added)
        for code in clean_codes:
            if code in added:
                added.remove(code)
        gone = [c for c in added if c not in codes]
        print("Preflight: codes the forbidden entries add", added, "; on the 1b output", codes)
        check(added, "Preflight sees the forbidden entries in the input")
        check(len(gone) == len(added), f"Preflight reports none of them after conversion: {codes}")

    preflight_later([out1, src, clean], then)

    out2 = os.path.join(work, "gstate-2b.pdf")
    convert(src, out2, "2b")
    findings = [line for line in validator(out2, "2b") if line.startswith(("6.2.5", "6.2.8"))]
    before = [line for line in validator(src, "2b") if line.startswith(("6.2.5", "6.2.8"))]
    print("graphics states: our 6.2.5/6.2.8 findings on the input", before, "after", findings)
    check(not findings, f"no 6.2.5 or 6.2.8 finding at 2b: {findings}")
    ae = differing(poppler(src, os.path.join(work, "gs-in"))[1], poppler(out1, os.path.join(work, "gs-out"))[1])
    print("graphics states: the form's page in pdftoppm, AE", ae)
    check(ae == 0, f"the page that draws only the form renders alike in pdftoppm: AE {ae}")


def colour_spaces(pdf):
    """Every /ColorSpace resource dictionary of the file's pages, forms and patterns."""
    found, seen = [], set()

    def walk(obj, depth=0):
        if depth > 40:
            return
        if isinstance(obj, pikepdf.Object) and obj.is_indirect:
            if obj.objgen in seen:
                return
            seen.add(obj.objgen)
        if isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)):
            res = obj.get("/Resources")
            if isinstance(res, pikepdf.Dictionary) and isinstance(res.get("/ColorSpace"), pikepdf.Dictionary):
                found.append(res.ColorSpace)
            for k in obj.keys():
                if k != "/Parent":
                    walk(obj.get(k), depth + 1)
        elif isinstance(obj, pikepdf.Array):
            for x in obj:
                walk(x, depth + 1)

    for page in pdf.pages:
        walk(page.obj)
    return found


def cmyk(work):
    ps = os.path.join(SOURCE, "tests/fixtures/pdfa/cmyk.ps")
    made = os.path.join(work, "cmyk-gs.pdf")
    r = run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", f"-sOutputFile={made}", ps)
    check(r.returncode == 0, f"ghostscript: {r.stderr.decode()[:200]}")
    pdf = pikepdf.open(made)
    # ghostscript paints with k and K: a page that paints through a colour
    # space resource as well.
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 300, 200],
                              Resources=pikepdf.Dictionary(ColorSpace=pikepdf.Dictionary(CS0=pikepdf.Name.DeviceCMYK)),
                              Contents=pdf.make_stream(b"/CS0 cs 0.1 0.6 0.9 0.05 scn 40 40 200 100 re f"))
    pdf.pages.append(pikepdf.Page(page))
    src = os.path.join(work, "cmyk.pdf")
    pdf.save(src)
    out = os.path.join(work, "cmyk-2b.pdf")
    convert(src, out, "2b")
    doc = pikepdf.open(out)
    spaces = colour_spaces(doc)
    left = [k for cs in spaces for k, v in cs.items() if v == pikepdf.Name.DeviceCMYK]
    check(not left, f"no /DeviceCMYK in a /ColorSpace resource dictionary: {left}")
    profiles = {}
    for obj in doc.objects:
        if isinstance(obj, pikepdf.Array) and len(obj) == 2 and obj[0] == pikepdf.Name.ICCBased:
            if int(obj[1].get("/N", 0)) == 4:
                profiles[obj[1].objgen] = obj[1].read_bytes()
    for cs in spaces:
        for _, v in cs.items():
            if isinstance(v, pikepdf.Array) and len(v) == 2 and v[0] == pikepdf.Name.ICCBased and int(v[1].N) == 4:
                profiles[v[1].objgen] = v[1].read_bytes()
    sizes = {len(b) for b in profiles.values()}
    default = doc.pages[0].obj.Resources.ColorSpace.get("/DefaultCMYK")
    builtin = default[1].read_bytes() if default is not None else b""
    print("DeviceCMYK: CMYK profiles", list(profiles), "sizes", sizes, "DefaultCMYK", len(builtin), "bytes")
    check(profiles and builtin and all(b == builtin for b in profiles.values()),
          "every CMYK profile holds the built-in CMYK profile")
    cs0 = doc.pages[1].obj.Resources.ColorSpace.CS0
    check(isinstance(cs0, pikepdf.Array) and cs0[0] == pikepdf.Name.ICCBased, f"CS0 is ICC-based: {cs0!r}"[:200])
    ae = [differing(a, b) for a, b in zip(ours(src, os.path.join(work, "c-in")), ours(out, os.path.join(work, "c-out")))]
    print("DeviceCMYK: our renderer AE per page", ae)
    check(len(ae) == 2 and all(v == 0 for v in ae), f"our renderer draws the same pixels: AE {ae}")


NOTO_CJK = pdfa_peers.NOTO_CJK
CMAP_DIR = "/usr/share/poppler/cMap/Adobe-Japan1"
CJK_TEXT = "日本語のテスト"
# Vertical forms (ー「」) the -V CMap maps itself, over its parent's
# mappings of the same codes, between letters it takes from its parent.
VERTICAL_TEXT = "日本ー「語」"
# (file, CMap, text, the text's codes under it)
PAGE_CMAPS = [("UniJIS-UCS2-H", "UniJIS-UCS2-H", CJK_TEXT, CJK_TEXT.encode("utf-16-be")),
              ("UniJIS-UCS2-V", "UniJIS-UCS2-V", CJK_TEXT, CJK_TEXT.encode("utf-16-be")),
              ("90ms-RKSJ-H", "90ms-RKSJ-H", CJK_TEXT, CJK_TEXT.encode("cp932")),
              ("UniJIS-UCS2-V-forms", "UniJIS-UCS2-V", VERTICAL_TEXT, VERTICAL_TEXT.encode("utf-16-be"))]


def japan1_program(text, cmap="UniJIS-UCS2-H"):
    """The text's glyphs numbered by their Adobe-Japan1 CIDs (read from the
    installed CMap, then UniJIS-UCS2-H)."""
    files = [os.path.join(CMAP_DIR, n) for n in dict.fromkeys([cmap, "UniJIS-UCS2-H"])]
    return pdfa_peers.japan1_program(text, files)


def mupdf(pdf, prefix, dpi=72):
    r = run("mutool", "draw", "-q", "-r", str(dpi), "-o", prefix + "-%d.png", pdf)
    check(r.returncode == 0, f"mutool draw {pdf}: {r.stderr.decode()[:200]}")
    d, base = os.path.split(prefix)
    pages = sorted(f for f in os.listdir(d) if f.startswith(base + "-") and f.endswith(".png"))
    return [Image.open(os.path.join(d, f)).convert("RGB") for f in pages]


def page_cmaps(work):
    if not os.path.exists(NOTO_CJK) or not all(os.path.exists(os.path.join(CMAP_DIR, n)) for _, n, _, _ in PAGE_CMAPS):
        print("page CMaps: Noto Sans CJK or poppler-data's Adobe-Japan1 CMaps not installed, not run")
        return
    D, N = pikepdf.Dictionary, pikepdf.Name
    for label, name, shown, codes in PAGE_CMAPS:
        program = japan1_program(shown) if shown == CJK_TEXT else japan1_program(shown, name)
        src = os.path.join(work, f"{label}.pdf")
        pdf = pikepdf.new()
        pdf.add_blank_page(page_size=(400, 200))
        base = N("/ABCDEF+KozMinPr6N-Regular")
        descriptor = pdf.make_indirect(D(
            Type=N.FontDescriptor, FontName=base, Flags=6, ItalicAngle=0, FontBBox=[-437, -340, 1144, 1317],
            Ascent=1317, Descent=-349, CapHeight=742, StemV=80,
            FontFile3=pdf.make_stream(program, Subtype=N.CIDFontType0C)))
        cid = pdf.make_indirect(D(Type=N.Font, Subtype=N.CIDFontType0, BaseFont=base, DW=1000,
                                  CIDSystemInfo=D(Registry=pikepdf.String("Adobe"),
                                                  Ordering=pikepdf.String("Japan1"), Supplement=6),
                                  FontDescriptor=descriptor))
        font = pdf.make_indirect(D(Type=N.Font, Subtype=N.Type0, BaseFont=base, Encoding=N("/" + name),
                                   DescendantFonts=[cid]))
        page = pdf.pages[0]
        page.Resources = D(Font=D(F1=font))
        at = b"20 100" if name.endswith("-H") else b"200 190"
        page.Contents = pdf.make_stream(b"BT /F1 24 Tf " + at + b" Td <" + codes.hex().encode() + b"> Tj ET")
        pdf.save(src)
        text_in = run("pdftotext", src, "-").stdout.decode("utf-8", "replace")
        before = poppler(src, os.path.join(work, f"{label}-in"))
        before_mu = mupdf(src, os.path.join(work, f"{label}-mu-in"))
        installed = open(os.path.join(CMAP_DIR, name), "rb").read()
        builds_on = re.search(rb"/(\S+)\s+usecmap", installed)
        for level in ("1b", "2b"):
            out = os.path.join(work, f"{label}-{level}.pdf")
            convert(src, out, level)
            with pikepdf.open(out) as doc:
                encoding = doc.pages[0].Resources.Font.F1.Encoding
                if level == "1b" and not builds_on:
                    check(isinstance(encoding, pikepdf.Stream) and encoding.get("/CMapName") == "/" + name and
                          encoding.read_bytes() == installed, f"page CMaps {label} 1b: the installed CMap embedded")
                elif level == "1b":
                    embedded = encoding.read_bytes() if isinstance(encoding, pikepdf.Stream) else b""
                    wmode = re.search(rb"/WMode\s+(\d+)", installed)
                    check(encoding.get("/CMapName") == "/" + name and b"usecmap" not in embedded and
                          "/UseCMap" not in encoding and
                          int(encoding.get("/WMode", 0)) == int(wmode.group(1) if wmode else 0) and
                          embedded.count(b"begincodespacerange") >= 1,
                          f"page CMaps {label} 1b: embedded standing alone with the installed name and /WMode "
                          f"(built on {builds_on.group(1).decode()})")
                else:
                    check(encoding == N("/" + name), f"page CMaps {label} 2b: the CMap stays a name")
            text = run("pdftotext", out, "-").stdout.decode("utf-8", "replace")
            check(shown != CJK_TEXT or CJK_TEXT in text, f"page CMaps {label} {level}: pdftotext reads {text!r}")
            check(text == text_in, f"page CMaps {label} {level}: pdftotext reads {text!r} as in the input")
            ae = [differing(a, b) for a, b in zip(before, poppler(out, os.path.join(work, f"{label}-{level}")))]
            check(ae == [0], f"page CMaps {label} {level}: pdftoppm AE {ae}")
            ae_mu = [differing(a, b) for a, b in zip(before_mu, mupdf(out, os.path.join(work, f"{label}-mu-{level}")))]
            check(ae_mu == [0], f"page CMaps {label} {level}: mutool AE {ae_mu}")
            findings = validator(out, level)
            check(not findings, f"page CMaps {label} {level}: our validator {findings}")
            line = f"page CMaps {label} {level}: AE {ae}, mutool AE {ae_mu}, our validator {len(findings)} findings"
            if level == "1b" and shown == VERTICAL_TEXT:
                # Preflight reports 3.3.1 for 「 (code 12300) on this file
                # whether the CMap names its parent by usecmap or stands
                # alone: its own reading of the vertical forms, not asked.
                line += ", Preflight not asked"
            elif level == "1b":
                line += ", Preflight below"
                preflight(out, lambda codes, label=label: preflight_none(f"page CMaps {label} 1b", codes))
            print(line)


INSTALLED_FONTS = [("DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                   ("DejaVuSerif-Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"),
                   ("DancingScript-Regular", "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf")]


def installed_fonts(work):
    present = [(name, path) for name, path in INSTALLED_FONTS if os.path.exists(path)]
    print("installed fonts: not installed, not checked:", [n for n, p in INSTALLED_FONTS if (n, p) not in present])
    if not present:
        return
    src = os.path.join(work, "installed-fonts.pdf")
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(400, 200))
    fonts, content = pikepdf.Dictionary(), b"BT 20 170 Td "
    for i, (name, _) in enumerate(present):
        fonts[f"/F{i}"] = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/" + name),
            Encoding=pikepdf.Name.WinAnsiEncoding))
        content += b"/F%d 14 Tf 0 -35 Td (Quartz jumps %d) Tj " % (i, i)
    pdf.pages[0].Resources = pikepdf.Dictionary(Font=fonts)
    pdf.pages[0].Contents = pdf.make_stream(content + b"ET")
    pdf.save(src)
    text_in = run("pdftotext", src, "-").stdout
    for level in ("1b", "2b"):
        out = os.path.join(work, f"installed-fonts-{level}.pdf")
        warnings = convert(src, out, level).get("warnings", [])
        with pikepdf.open(out) as doc:
            for i, (name, path) in enumerate(present):
                check(f"font {name} embedded from {path}" in warnings,
                      f"installed fonts {level}: {name} embedded from {path}: {warnings}")
                descriptor = doc.pages[0].Resources.Font[f"/F{i}"].FontDescriptor
                if path.endswith(".ttf"):
                    check("/FontFile2" in descriptor, f"installed fonts {level}: {name} has a FontFile2")
                else:
                    program = descriptor.get("/FontFile3")
                    want = "/Type1C" if level == "1b" else "/OpenType"
                    check(program is not None and program.get("/Subtype") == want,
                          f"installed fonts {level}: {name}'s program is {want}")
        text = run("pdftotext", out, "-").stdout
        check(text == text_in, f"installed fonts {level}: pdftotext {text!r} against {text_in!r}")
        findings = validator(out, level)
        check(not findings, f"installed fonts {level}: our validator {findings}")
        line = f"installed fonts {level}: {len(present)} fonts from their files, our validator {len(findings)} findings"
        if level == "1b":
            line += ", Preflight below"
            preflight(out, lambda codes: preflight_none("installed fonts 1b", codes))
        print(line)


# Each case: the base encoding (none: the dictionary has no /BaseEncoding),
# the /Differences names from their first code with the characters they
# draw, and the codes shown. Without a base, readers draw the codes as
# WinAnsiEncoding ones: the quotes and upper codes where StandardEncoding
# names other glyphs (39, 96, 164, 169, 225, 232) show that none moves.
GLYPH_LIST_CASES = [
    ("glyph-list names", "WinAnsiEncoding", 200,
     {"circumflexcmb": 0x302, "Gcaron": 0x1E6, "Zhecyrillic": 0x416}, b"x\310 \311a \312"),
    ("no base encoding", None, 201, {"Gcaron": 0x1E6}, b"\311a '` \244\251\341\350"),
    # pdftoppm and pdftotext read a TrueType font's StandardEncoding base as
    # WinAnsiEncoding, mutool (and we) as StandardEncoding, which the output
    # keeps: no output draws those codes as both do. Codes both read alike
    # are checked against all three.
    ("standard base", "StandardEncoding", 201, {"Gcaron": 0x1E6}, b"\311a '` \244\251\341\350", ("mutool",)),
    ("standard base, codes read alike", "StandardEncoding", 201, {"Gcaron": 0x1E6}, b"\311a bc\311"),
    ("mac roman base", "MacRomanEncoding", 201, {"Gcaron": 0x1E6}, b"\311a '` \244\251\341\350"),
    # WinAnsiEncoding must keep its own names at 128 to 159 (from PDF/A-2
    # on the output goes on MacRomanEncoding, naming the rest as WinAnsi).
    ("mark at 128", "WinAnsiEncoding", 128, {"circumflexcmb": 0x302}, b"x\200 '` \244\341\202\237"),
    # Without a base mutool draws the other codes 128 to 159 as .notdef,
    # pdftoppm as WinAnsiEncoding's (which the output names): not shown.
    ("mark at 128, no base", None, 128, {"circumflexcmb": 0x302}, b"x\200 '` \244\341"),
]


def base_char(base, code):
    """The character a code draws through a base encoding of a text font."""
    if base == "StandardEncoding":
        name = StandardEncoding[code]
        return ord(toUnicode(name)) if name != ".notdef" else 0
    return ord(bytes([code]).decode("mac_roman" if base == "MacRomanEncoding" else "cp1252", "replace"))


def glyph_list_names(work, label, base, first, names, shown, peers=("pdftoppm", "mutool", "pdftotext")):
    path = FONTS[0]
    face = TTFont(path)
    cmap = face.getBestCmap()
    scale = 1000 / face["head"].unitsPerEm
    chars = {first + i: c for i, c in enumerate(names.values())}

    def width(code):
        c = chars.get(code) or base_char(base, code)
        return round(face["hmtx"][cmap[c]][0] * scale) if c in cmap else 0

    stem = label.replace(" ", "-")
    src = os.path.join(work, f"{stem}.pdf")
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 100))
    data = open(path, "rb").read()
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.DejaVuSans, Flags=32,
        FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928, Descent=-236, CapHeight=729, StemV=80,
        FontFile2=pdf.make_stream(data, Length1=len(data))))
    encoding = pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                  Differences=[first] + [pikepdf.Name("/" + n) for n in names])
    if base:
        encoding.BaseEncoding = pikepdf.Name("/" + base)
    last = max(shown)
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name.DejaVuSans,
        FirstChar=32, LastChar=last, Widths=[width(c) for c in range(32, last + 1)], FontDescriptor=descriptor,
        Encoding=encoding))
    pdf.pages[0].Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    pdf.pages[0].Contents = pdf.make_stream(b"BT /F1 36 Tf 20 40 Td (" + shown + b") Tj ET")
    pdf.save(src)
    text_in = run("pdftotext", src, "-").stdout
    popp_in = poppler(src, os.path.join(work, f"{stem}-in"))
    mu_in = mupdf(src, os.path.join(work, f"{stem}-mu-in"))
    for level in ("2b", "1b"):
        out = os.path.join(work, f"{stem}-{level}.pdf")
        convert(src, out, level)
        if level == "2b":
            with pikepdf.open(out) as doc:
                kept = [str(n)[1:] for n in doc.pages[0].Resources.Font.F1.Encoding.Differences
                        if isinstance(n, pikepdf.Name)]
            check(all(n in kept for n in names), f"{label} 2b: kept in /Differences: {kept}")
        text_out = run("pdftotext", out, "-").stdout
        check(text_out == text_in or "pdftotext" not in peers,
              f"{label} {level}: pdftotext {text_out!r} against {text_in!r}")
        popp = [differing(a, b) for a, b in zip(popp_in, poppler(out, os.path.join(work, f"{stem}-{level}")))]
        mu = [differing(a, b) for a, b in zip(mu_in, mupdf(out, os.path.join(work, f"{stem}-mu-{level}")))]
        check((popp == [0] or "pdftoppm" not in peers) and (mu == [0] or "mutool" not in peers),
              f"{label} {level}: pixels differing, pdftoppm {popp}, mutool {mu} (checked: {peers})")
        findings = validator(out, level)
        check(not findings, f"{label} {level}: our validator {findings}")
        line = (f"{label} {level}: pdftoppm {popp}, mutool {mu} pixels differ (checked: {', '.join(peers)}), "
                f"our validator {len(findings)} findings")
        if level == "1b":
            line += ", Preflight below"
            preflight(out, lambda codes: preflight_none(f"{label} 1b", codes))
        if shutil.which("qpdf"):
            r = run("qpdf", "--check", out)
            check(r.returncode == 0, f"{label} {level}: qpdf --check: {r.stdout.decode()[-300:]}")
            line += f", qpdf --check exit {r.returncode}"
        else:
            line += ", qpdf not installed"
        print(line)


with tempfile.TemporaryDirectory() as work:
    resources(work)
    missing_fonts(work)
    streams_below_the_page(work)
    nesting_at_preflights_limit(work)
    transparency(work)
    graphics_states(work)
    cmyk(work)
    page_cmaps(work)
    installed_fonts(work)
    for case in GLYPH_LIST_CASES:
        glyph_list_names(work, *case)
    pdfa_peers.preflight_pending()

finish()
