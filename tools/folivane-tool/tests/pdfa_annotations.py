#!/usr/bin/python3
"""PDF/A conversion of forms, links and actions, checked by independent
readers.

Forms keep their look: LibreOffice's export of form-controls.fodt (a text
field, a checked and an unchecked check box, a radio group, a push button)
converted at 2b renders the same in pdftoppm and in mutool before and after
(every pixel) outside the checked box, whose state LibreOffice spells
otherwise than its appearance; the whole page renders as the input with
that appearance keyed under the state's spelling (made with pikepdf); the
unchecked box still shows its frame, and pikepdf finds every button's
/AP /N a dictionary.

Drawn kinds: a page made with pikepdf holds, without appearances, a text
field with a value, a multiline one, a comb field, a list box, a multiline
field of size 0, stamps, a callout and a rich text without /Contents.
Converted at 2b and 1b, pdftotext finds every
value, label and text, and every one it found in the input (whose viewer
draws the values and the callout's text itself), pdftoppm and mutool show dark pixels inside each of them, our
validator finds the 2b output compliant and Preflight reports no code of
its families 5 and 6 on the 1b one. The field of size 0 renders in
pdftoppm as pdftoppm draws it from the input (every pixel), and the list
box's chosen option lies on a highlight band in both renderers.

Icons and fonts: a page made with pikepdf holds, without appearances,
notes with each icon PDF names (and Cross and Circle), two carets, a free
text whose rich text has bold, red italic and serif spans, a field in a
font of the form's own resources that is not embedded and a field in
ZapfDingbats. Converted at 2b and 1b, pdftotext finds the rich text, the
own-font value and ZapfDingbats' check mark; pdftoppm and mutool show
something in each (carets at 2b: PDF/A-1 removes them); each icon's ink in
pdftoppm is within a factor of four of poppler's own drawing of the note;
the red span renders red, the rich text uses three fonts or more, Times
among them, and the field its form's font; our validator finds the 2b
output compliant and Preflight reports no code at all at 1b.

Form fonts: text fields whose default appearance names a font of the
form's resources, a composite font (DejaVu Sans in Identity-H, whole and
as a subset, and one whose CIDs reach only each letter's own glyph) or a
subset simple font (one of them without a Unicode cmap, read through its
ToUnicode map), with values it has every character of and values it
lacks one of, right-to-left values (Arabic joined, Hebrew, a mixed line,
compared with Pillow's libraqm layout) and characters beyond the Basic
Multilingual Plane (see form_fonts); and a Japanese form's UniJIS-UCS2-H
font, not embedded and embedded (see cjk_form_fonts).

Actions: a page made with pikepdf holds links with a Launch, a JavaScript
and a Named /Print action (stored as objects), a URI link, a go-to link and
a hidden note. After conversion at 2b and 1b pikepdf finds the three
forbidden actions turned into go-to actions to the first page, nothing of
/JS, /F or /Fields in any action, the URI and go-to links as they were, and
the note gone with a warning; pdfinfo says "JavaScript: no"; at 1b PDFBox
Preflight reports no code of its families 5 (annotations) and 6 (actions),
on this page and on the form converted at 1b (skipped when Preflight is not
installed).

A page of free text alone: a page without /Contents or /Resources whose
only mark is a FreeText annotation without an appearance (Helvetica, so
the conversion embeds a subset of a substitute). Converted at 1b, 2b, 2u
and 3b, each output conforms (exit status 0), pdffonts lists the font
embedded, pdftotext reads the text, and Preflight reports no code at all
at 1b (a subset's dropped glyphs once kept another width than /Widths,
and a page without /Resources failed Preflight).

usage: pdfa_annotations.py FOLIVANE_TOOL SOURCE_DIR
A missing peer (pikepdf, PIL, pdftoppm, mutool, pdfinfo) skips: exit 77.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

try:
    import pikepdf
    from PIL import Image, ImageChops
except ImportError as e:
    print(f"pdfa_annotations: {e}", file=sys.stderr)
    sys.exit(77)

TOOL, SOURCE = sys.argv[1], sys.argv[2]
for peer in ("pdftoppm", "mutool", "pdfinfo"):
    if shutil.which(peer) is None:
        print(f"pdfa_annotations: {peer} missing", file=sys.stderr)
        sys.exit(77)

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run(args, capture_output=True, check=False)


def convert(src, dst, level):
    r = run(TOOL, "pdfa-convert", src, dst, "--level", level)
    check(r.returncode == 0, f"pdfa-convert {os.path.basename(src)} {level}: {r.stderr.decode()[:300]}")
    try:
        return json.loads(r.stdout.decode())
    except ValueError:
        return {}


_RENDERS = {}


def rendered_once(peer, pdf, render):
    """A peer's render of a file's first page, kept for the file's bytes:
    several parts look at the same file again (a converted file checked for
    its text and then for its highlight band, an input against each level's
    output), and a renderer gives the same pixels for the same bytes. Each
    caller gets its own copy to paint on."""
    import hashlib
    key = (peer, hashlib.sha256(open(pdf, "rb").read()).hexdigest())
    if key not in _RENDERS:
        _RENDERS[key] = render()
    return _RENDERS[key].copy()


def poppler_page(pdf, work, tag):
    def render():
        prefix = os.path.join(work, tag)
        r = run("pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", pdf, prefix)
        check(r.returncode == 0, f"pdftoppm {pdf}: {r.stderr.decode()[:200]}")
        return Image.open(prefix + "-1.png").convert("RGB")
    return rendered_once("pdftoppm", pdf, render)


def mupdf_page(pdf, work, tag):
    def render():
        out = os.path.join(work, tag + "-mu.png")
        r = run("mutool", "draw", "-q", "-r", "72", "-o", out, pdf, "1")
        check(r.returncode == 0, f"mutool draw {pdf}: {r.stderr.decode()[:200]}")
        return Image.open(out).convert("RGB")
    return rendered_once("mutool", pdf, render)


def differing_pixels(a, b):
    if a.size != b.size:
        return -1
    # Counted by the histogram (every value but 0), not pixel by pixel in Python.
    diff = ImageChops.difference(a, b).convert("L")
    return diff.size[0] * diff.size[1] - diff.histogram()[0]


def reachable(pdf):
    """Every dictionary reachable from the trailer, each once."""
    out, seen, pending = [], set(), [pdf.trailer]
    while pending:
        obj = pending.pop()
        if isinstance(obj, pikepdf.Object) and obj.is_indirect:
            if obj.objgen in seen:
                continue
            seen.add(obj.objgen)
        if isinstance(obj, pikepdf.Array):
            pending.extend(obj)
        elif isinstance(obj, pikepdf.Dictionary) or isinstance(obj, pikepdf.Stream):
            if isinstance(obj, pikepdf.Dictionary):
                out.append(obj)
            for key in obj.keys():
                if key not in ("/Parent", "/P"):
                    pending.append(obj.get(key))
    return out


def is_button(widget):
    node, seen = widget, 0
    while node is not None and seen < 20:
        if node.get("/FT") == pikepdf.Name.Btn:
            return True
        node, seen = node.get("/Parent"), seen + 1
    return False


def field_name(widget):
    node = widget
    while node is not None:
        if "/T" in node:
            return str(node.T)
        node = node.get("/Parent")
    return ""


def forms(work):
    src = os.path.join(SOURCE, "tests/fixtures/pdfa/peer/PDF_A-2b/form-controls-lo74.pdf")
    out = os.path.join(work, "form-controls-2b.pdf")
    convert(src, out, "2b")
    # LibreOffice names the checked box's state /Yes and its appearance
    # /yes: no appearance is the current one, and each renderer draws a
    # fallback of its own there (pdftoppm an empty box, mutool a check of
    # its own). The conversion keys the appearance under the state's
    # spelling, so the reference is the input with that one key renamed by
    # pikepdf: the output must render as it does, every pixel, and as the
    # input everywhere outside that box.
    reference = os.path.join(work, "form-controls-spelled.pdf")
    with pikepdf.open(src) as pdf:
        for annot in pdf.pages[0].obj.Annots:
            state, ap = annot.get("/AS"), annot.get("/AP")
            normal = ap.get("/N") if ap is not None else None
            if state is None or not isinstance(normal, pikepdf.Dictionary) or str(state) in normal:
                continue
            spelled = [k for k in normal.keys() if k.lower() == str(state).lower()]
            if len(spelled) == 1:
                normal[str(state)] = normal[spelled[0]]
                del normal[spelled[0]]
        pdf.save(reference)
    with pikepdf.open(src) as pdf:
        height = float(pdf.pages[0].MediaBox[3])
        agree = [a for a in pdf.pages[0].obj.Annots if field_name(a) == "Agree"][0]
        x0, y0, x1, y1 = [float(v) for v in agree.Rect]
    box = (int(x0) - 1, int(height - y1) - 1, int(x1) + 2, int(height - y0) + 2)
    for render, name in ((poppler_page, "pdftoppm"), (mupdf_page, "mutool")):
        before, after = render(src, work, "form-before"), render(out, work, "form-after")
        spelled = render(reference, work, "form-spelled")
        n = differing_pixels(spelled, after)
        print(f"forms: {name} -r 72, pixels differing from the input with the state spelled as named: {n}")
        check(n == 0, f"forms: {name} renders differ from the spelled reference in {n} pixels")
        print(f"forms: {name} -r 72, pixels differing before/after: {differing_pixels(before, after)}")
        for image in (before, after):
            image.paste((255, 255, 255), box)
        n = differing_pixels(before, after)
        print(f"forms: {name} -r 72 outside the checked box, pixels differing: {n}")
        check(n == 0, f"forms: {name} renders differ in {n} pixels outside the checked box")
    with pikepdf.open(out) as pdf:
        page = pdf.pages[0]
        buttons = [a for a in page.obj.get("/Annots", []) if a.get("/Subtype") == pikepdf.Name.Widget and is_button(a)]
        check(len(buttons) == 6, f"forms: {len(buttons)} button widgets, expected 6")
        for widget in buttons:
            normal = widget.AP.N
            check(isinstance(normal, pikepdf.Dictionary) and not isinstance(normal, pikepdf.Stream),
                  f"forms: button {field_name(widget)} /AP /N is no dictionary")
        news = [a for a in buttons if field_name(a) == "News"]
        check(len(news) == 1, "forms: the unchecked box News not found")
        if news:
            # The unchecked box's frame: dark pixels inside its rectangle.
            image = poppler_page(out, work, "form-news")
            x0, y0, x1, y1 = [float(v) for v in news[0].Rect]
            height = float(page.MediaBox[3])
            crop = image.crop((int(x0), int(height - y1), int(x1) + 1, int(height - y0) + 1)).convert("L")
            dark = sum(1 for v in crop.getdata() if v < 128)
            print(f"forms: the unchecked box shows {dark} dark pixels")
            check(dark > 0, "forms: the unchecked box draws nothing")
    # At 1b every button has the state its appearance dictionary needs.
    out1 = os.path.join(work, "form-controls-1b.pdf")
    convert(src, out1, "1b")
    preflight(out1, "forms 1b")


def drawn_kinds_fixture(path):
    N, S, D = pikepdf.Name, pikepdf.String, pikepdf.Dictionary
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(400, 400))
    page = pdf.pages[0].obj

    def annot(**entries):
        return pdf.make_indirect(D(Type=N.Annot, F=4, **entries))

    fields = [
        annot(Subtype=N.Widget, FT=N.Tx, T=S("name"), V=S("Jane Q. Example"), Rect=[20, 340, 220, 370],
              DA=S("/Helv 12 Tf 0 0 0.5 rg"), MK=D(BC=[0, 0, 0], BG=[0.9, 0.9, 0.9]), BS=D(W=2, S=N.B)),
        annot(Subtype=N.Widget, FT=N.Tx, T=S("notes"), Ff=4096, V=S("First line\rSecond line"),
              Rect=[240, 300, 380, 370], DA=S("/Helv 0 Tf 0 g"), MK=D(BC=[1, 0, 0]), BS=D(W=1, S=N.I)),
        annot(Subtype=N.Widget, FT=N.Tx, T=S("code"), Ff=1 << 24, MaxLen=5, V=S("K7Q2Z"), Rect=[20, 280, 170, 310],
              DA=S("/Helv 14 Tf 0 g"), MK=D(BC=[0, 0, 0])),
        # A list box: three options a line each, the second one chosen.
        annot(Subtype=N.Widget, FT=N.Ch, T=S("colour"), Opt=pikepdf.Array([S("Red"), S("Green"), S("Blue")]),
              V=S("Green"), Rect=[180, 254, 236, 296], DA=S("/Helv 10 Tf 0 g"), MK=D(BC=[0, 0, 0])),
        # Several lines of size 0: fitted to the box.
        annot(Subtype=N.Widget, FT=N.Tx, T=S("fitted"), Ff=4096, V=S("Fitted words in a box"), Rect=[20, 5, 200, 55],
              DA=S("/Helv 0 Tf 0 g"), MK=D(BC=[0, 0, 0])),
    ]
    others = [
        annot(Subtype=N.Stamp, Name=N.Approved, Rect=[20, 200, 170, 250]),
        annot(Subtype=N.Stamp, Name=N.Confidential, Rect=[200, 200, 380, 250]),
        annot(Subtype=N.FreeText, IT=N.FreeTextCallout, Rect=[20, 60, 250, 170], RD=[80, 0, 0, 50],
              CL=[30, 70, 60, 100, 100, 100], LE=N.OpenArrow, DA=S("/Helv 12 Tf 0 0 1 rg"),
              Contents=S("Callout words"), C=[1, 1, 0.8], BE=D(S=N.C, I=1)),
        annot(Subtype=N.FreeText, Rect=[260, 60, 390, 170], DA=S("/Helv 11 Tf 0 g"),
              RC=S('<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml"><p>Rich &amp; plain</p></body>')),
    ]
    page.Annots = pikepdf.Array(fields + others)
    pdf.Root.AcroForm = D(Fields=pikepdf.Array(fields), DA=S("/Helv 0 Tf 0 g"))
    pdf.save(path)
    # What each shows, and where: the words pdftotext must find.
    return [("Jane Q. Example", fields[0].Rect), ("Second line", fields[1].Rect), ("K", fields[2].Rect),
            ("Green", fields[3].Rect), ("Fitted words", fields[4].Rect),
            ("Approved", others[0].Rect), ("Confidential", others[1].Rect), ("Callout words", others[2].Rect),
            ("Rich & plain", others[3].Rect)]


def drawn_kinds(work):
    src = os.path.join(work, "kinds.pdf")
    shown = drawn_kinds_fixture(src)
    words = lambda pdf: " ".join(run("pdftotext", pdf, "-").stdout.decode("utf-8", "replace").split())
    before = words(src)
    for level in ("2b", "1b"):
        out = os.path.join(work, f"kinds-{level}.pdf")
        convert(src, out, level)
        after = words(out)
        for text, rect in shown:
            if text in ("Approved", "Confidential", "Rich & plain"):
                # Poppler draws its own stamp pictures, without text, and
                # draws free text from /Contents alone.
                check(text in after, f"kinds {level}: pdftotext misses {text!r}")
            else:
                check(text in before and text in after, f"kinds {level}: pdftotext misses {text!r}")
        for render, name in ((poppler_page, "pdftoppm"), (mupdf_page, "mutool")):
            image = render(out, work, f"kinds-{level}").convert("L")
            empty = []
            for text, rect in shown:
                x0, y0, x1, y1 = [float(v) for v in rect]
                crop = image.crop((int(x0) + 3, int(400 - y1) + 3, int(x1) - 3, int(400 - y0) - 3))
                if not any(v < 128 for v in crop.getdata()):
                    empty.append(text)
            print(f"kinds {level}: {name} shows {len(shown) - len(empty)} of {len(shown)}")
            check(not empty, f"kinds {level}: {name} shows nothing for {empty}")
        # Several lines of size 0 fitted as pdftoppm fits them: its render
        # of the field is the one it draws from the input's entries.
        x0, y0, x1, y1 = 20, 5, 200, 55
        field = (x0 + 2, 400 - y1 + 2, x1 - 2, 400 - y0 - 2)
        n = differing_pixels(poppler_page(src, work, "kinds-in").crop(field),
                             poppler_page(out, work, f"kinds-{level}").crop(field))
        print(f"kinds {level}: pdftoppm, pixels of the fitted field differing from the input: {n}")
        check(n == 0, f"kinds {level}: the fitted field differs from pdftoppm's own in {n} pixels")
        # The list box's chosen option (the second line, from 285.7 to
        # 274.7) lies on the highlight band in both renderers; the first
        # line does not.
        for render, name in ((poppler_page, "pdftoppm"), (mupdf_page, "mutool")):
            image = render(out, work, f"kinds-list-{level}")
            band = lambda y: [image.getpixel((x, 400 - y)) for x in range(183, 234)]
            blue = lambda px: px[2] > 180 and px[0] < 180
            chosen, first = band(280), band(291)
            print(f"kinds {level}: {name} list box band pixels, chosen line {sum(map(blue, chosen))},"
                  f" first line {sum(map(blue, first))}")
            check(sum(map(blue, chosen)) > 30 and not any(map(blue, first)),
                  f"kinds {level}: {name} list box shows no band on its chosen option alone")
    r = run(TOOL, "pdfa", os.path.join(work, "kinds-2b.pdf"), "--level", "2b")
    verdict = r.stdout.decode().splitlines()[:1]
    print(f"kinds 2b: our validator {verdict}")
    check(verdict == ["compliant: yes"], f"kinds 2b: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, "kinds-1b.pdf"), "kinds 1b")


ICONS = ["Comment", "Key", "Note", "Help", "NewParagraph", "Paragraph", "Insert", "Cross", "Circle"]


def icons_and_fonts_fixture(path):
    N, S, D = pikepdf.Name, pikepdf.String, pikepdf.Dictionary
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(400, 300))
    page = pdf.pages[0].obj

    def annot(**entries):
        return pdf.make_indirect(D(Type=N.Annot, F=4, **entries))

    notes = [annot(Subtype=N.Text, Name=N("/" + icon), Rect=[10 + 42 * i, 260, 30 + 42 * i, 280], C=[1, 1, 0],
                   Contents=S(icon)) for i, icon in enumerate(ICONS)]
    carets = [annot(Subtype=N.Caret, Rect=[20, 210, 40, 230], C=[0, 0, 1], Contents=S("insert here")),
              annot(Subtype=N.Caret, Rect=[60, 210, 90, 230], C=[1, 0, 0], Sy=N.P, Contents=S("new paragraph"))]
    rich = ('<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml" style="font-size:12pt;'
            'font-family:Helvetica;color:#000000"><p>Plain <span style="font-weight:bold">Heavy</span> '
            '<span style="color:#FF0000;font-style:italic">Crimson</span> '
            '<span style="font-family:Times New Roman;font-size:18pt">Serif</span></p></body>')
    free = annot(Subtype=N.FreeText, Rect=[120, 190, 390, 240], DA=S("/Helv 12 Tf 0 g"),
                 Contents=S("Plain Heavy Crimson Serif"), RC=S(rich))
    # A font of the form's own that is none of the standard fonts, not
    # embedded (the conversion embeds one for it), and ZapfDingbats.
    georgia = pdf.make_indirect(D(
        Type=N.Font, Subtype=N.TrueType, BaseFont=N("/Georgia"), FirstChar=32, LastChar=126,
        Widths=[250] + [560] * 94, Encoding=N.WinAnsiEncoding,
        FontDescriptor=pdf.make_indirect(D(Type=N.FontDescriptor, FontName=N("/Georgia"), Flags=34,
                                           FontBBox=[-170, -220, 1210, 920], ItalicAngle=0, Ascent=920,
                                           Descent=-220, CapHeight=690, StemV=80))))
    dingbats = pdf.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.ZapfDingbats))
    fields = [annot(Subtype=N.Widget, FT=N.Tx, T=S("own"), V=S("Own font value"), Rect=[20, 120, 260, 150],
                    DA=S("/Geo 14 Tf 0 0 0.6 rg"), MK=D(BC=[0, 0, 0])),
              annot(Subtype=N.Widget, FT=N.Tx, T=S("tick"), V=S("4"), Rect=[280, 120, 330, 150],
                    DA=S("/ZaDb 18 Tf 0 g"), MK=D(BC=[0, 0, 0]))]
    page.Annots = pikepdf.Array(notes + carets + [free] + fields)
    pdf.Root.AcroForm = D(Fields=pikepdf.Array(fields), DA=S("/Helv 0 Tf 0 g"),
                          DR=D(Font=D(Geo=georgia, ZaDb=dingbats)))
    pdf.save(path)
    return notes, carets, free, fields


def icons_and_fonts(work):
    src = os.path.join(work, "icons.pdf")
    notes, carets, free, fields = icons_and_fonts_fixture(src)
    words = lambda pdf: " ".join(run("pdftotext", pdf, "-").stdout.decode("utf-8", "replace").split())
    crop_of = lambda image, rect, inset=1: image.crop(
        (int(float(rect[0])) + inset, int(300 - float(rect[3])) + inset,
         int(float(rect[2])) - inset, int(300 - float(rect[1])) - inset))
    dark = lambda crop: sum(1 for v in crop.getdata() if v < 128)
    poppler_in = poppler_page(src, work, "icons-in").convert("L")
    for level in ("2b", "1b"):
        out = os.path.join(work, f"icons-{level}.pdf")
        convert(src, out, level)
        after = words(out)
        for text in ("Plain Heavy Crimson Serif", "Own font value", "\u2714"):
            check(text in after, f"icons {level}: pdftotext misses {text!r} (found {after[:200]!r})")
        kept = [(icon, n.Rect) for icon, n in zip(ICONS, notes)] + [("free text", free.Rect)] + \
               [(str(f.T), f.Rect) for f in fields]
        # PDF/A-1 has no carets: they are removed there.
        if level == "2b":
            kept += [(str(c.Contents), c.Rect) for c in carets]
        for render, name in ((poppler_page, "pdftoppm"), (mupdf_page, "mutool")):
            image = render(out, work, f"icons-{level}").convert("L")
            empty = [what for what, rect in kept if dark(crop_of(image, rect)) == 0]
            print(f"icons {level}: {name} shows {len(kept) - len(empty)} of {len(kept)}")
            check(not empty, f"icons {level}: {name} shows nothing for {empty}")
            if name == "pdftoppm":
                # Each icon's ink (pixels darker than its yellow sheet),
                # ours against poppler's own drawing of the note; each
                # covers between a quarter and four times poppler's.
                ink = lambda crop: sum(1 for v in crop.getdata() if v < 200)
                counts = [(icon, ink(crop_of(image, n.Rect, 0)), ink(crop_of(poppler_in, n.Rect, 0)))
                          for icon, n in zip(ICONS, notes)]
                print(f"icons {level}: pdftoppm ink pixels of each icon, ours/poppler's own: "
                      + ", ".join(f"{i} {a}/{b}" for i, a, b in counts))
                check(all(b / 4 <= a <= 4 * b for _, a, b in counts), f"icons {level}: icon ink {counts}")
        # The styled spans: the crimson word in red, the whole text in
        # three fonts or more.
        colour = poppler_page(out, work, f"icons-rgb-{level}")
        reds = sum(1 for px in crop_of(colour, free.Rect).getdata() if px[0] > 180 and px[1] < 90 and px[2] < 90)
        print(f"icons {level}: red pixels of the rich text {reds}")
        check(reds > 20, f"icons {level}: the red span is not red ({reds} pixels)")
        pdf = pikepdf.open(out)
        annots = {str(a.get("/Contents", a.get("/T", ""))): a for a in pdf.pages[0].Annots}
        free_fonts = [str(f.BaseFont) for _, f in annots["Plain Heavy Crimson Serif"].AP.N.Resources.Font.items()]
        print(f"icons {level}: rich text fonts {free_fonts}")
        check(len(free_fonts) >= 3 and any("Times" in f for f in free_fonts),
              f"icons {level}: rich text fonts {free_fonts}")
        own = [str(f.BaseFont) for _, f in annots["own"].AP.N.Resources.Font.items()]
        check(len(own) == 1 and own[0].endswith("Georgia"), f"icons {level}: the own-font field is in {own}")
        pdf.close()
    r = run(TOOL, "pdfa", os.path.join(work, "icons-2b.pdf"), "--level", "2b")
    verdict = r.stdout.decode().splitlines()[:1]
    print(f"icons 2b: our validator {verdict}")
    check(verdict == ["compliant: yes"], f"icons 2b: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, "icons-1b.pdf"), "icons 1b", any_code=True)


DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# (font resource, value, whether the font has every character of it).
def save_text_fields(pdf, fonts, fields_of, path):
    """One page of text fields without appearances, one per (font, value), each /DA naming its /DR font;
    saved to path. Returns the page height."""
    from pikepdf import Array, Dictionary, Name, String
    height = 20 + 45 * len(fields_of)
    page = pdf.add_blank_page(page_size=(400, height))
    fields = Array()
    for i, (font, value) in enumerate(fields_of):
        y = height - 35 - 45 * i
        fields.append(pdf.make_indirect(Dictionary(
            Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(f"f{i}"), V=String(value), F=4, P=page.obj,
            Rect=Array([20, y, 380, y + 30]), DA=String(f"/{font} 14 Tf 0 0 0.6 rg"),
            MK=Dictionary(BC=Array([0, 0, 0])))))
    page.Annots = Array(list(fields))
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, NeedAppearances=True, DR=Dictionary(Font=fonts),
                                                     DA=String("/Helv 0 Tf 0 g")))
    pdf.save(path)
    return height


# (font resource, value, drawn in the form's font, what its look is compared with: poppler's own drawing of
# the input, or Pillow's layout (libraqm: bidi and HarfBuzz) of the value in DejaVu Sans where poppler draws
# Arabic letters apart; None: not compared)
FORM_FONT_CASES = [("Whole", "Привет мир", True, "poppler"), ("Whole", "Καλημέρα σας", True, "poppler"),
                   ("Whole", "漢字 Test", False, None), ("Sub", "мир Привет", True, "poppler"),
                   ("Sub", "Привет Жук", False, None), ("Simp", "CAB", True, "poppler"), ("Simp", "ABZ", False, None),
                   ("Whole", "مرحبا بالعالم", True, "raqm"), ("Whole", "שלום עולם", True, "raqm"), ("Whole", "שָׁלוֹם", True, "raqm"),
                   ("Whole", "abc لا سلام def", True, "raqm"), ("Whole", "Smile 😀 𝔸", True, "raqm"),
                   ("Nominal", "مرحبا", True, None), ("Sym", "CAB", True, None), ("Sym", "ABZ", False, None),
                   ("Naskh", "بَحْر كِتَاب", True, "raqm"), ("Naskh", "نمی‌خواهم لا", True, "raqm"),
                   # Combining marks where the program's positioning puts them over or under their base.
                   ("Whole", "بِسْمِ كَتَبَ", True, "raqm"), ("Whole", "q\u0303 b\u0302 x\u0327", True, "raqm"),
                   ("Hebr", "שָׁלוֹם עוֹלָם", True, "raqm"), ("Naskh", "كُتُبٌ جَمِيلَةٌ", True, "raqm"),
                   # DejaVu Sans draws shadda and fatha as one glyph over the lam's joined form.
                   ("Whole", "بِسْمِ اللَّهِ", True, "raqm")]
# Noto Naskh Arabic maps no presentation forms: the joined forms' CIDs are new to its ToUnicode map.
NASKH = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"
HEBREW = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf"
# Each form font's program and the name its BaseFont ends with.
FONT_FILES = {"Naskh": (NASKH, "NotoNaskhArabic"), "Hebr": (HEBREW, "NotoSansHebrew")}


_FORM_FONTS = {}


def form_fonts_fixture(path):
    """Writes the form-fonts fixture to the path and returns its page height.
    Six parts start from it; making it (the subsets and their fonts) takes a
    second, so it is made once a run, kept apart, and copied for each."""
    if "height" not in _FORM_FONTS:
        made = os.path.join(os.path.dirname(path), "form-fonts-fixture-made-once.pdf")
        _FORM_FONTS["height"] = make_form_fonts_fixture(made)
        _FORM_FONTS["path"] = made
    shutil.copyfile(_FORM_FONTS["path"], path)
    return _FORM_FONTS["height"]


def make_form_fonts_fixture(path):
    """Text fields without appearances whose /DA names a font of the form's
    resources: DejaVu Sans as a composite font (Identity-H over the whole
    TrueType program, with /W and ToUnicode), the same as a subset keeping
    its glyph ids, and a subset simple TrueType font of three letters."""
    import io
    from fontTools import subset as ftsubset
    from fontTools.ttLib import TTFont
    from pikepdf import Array, Dictionary, Name, String
    pdf = pikepdf.new()

    def program(text=None, path=DEJAVU):
        tt = TTFont(path)
        if text is not None:
            options = ftsubset.Options()
            options.retain_gids = True
            options.layout_features = []
            subsetter = ftsubset.Subsetter(options)
            subsetter.populate(text=text)
            subsetter.subset(tt)
        out = io.BytesIO()
        tt.save(out)
        return TTFont(io.BytesIO(out.getvalue())), out.getvalue()

    def descriptor(name, data):
        stream = pdf.make_stream(data)
        stream.Length1 = len(data)
        return pdf.make_indirect(Dictionary(
            Type=Name.FontDescriptor, FontName=Name("/" + name), Flags=32, FontBBox=Array([-1021, -463, 1793, 1232]),
            ItalicAngle=0, Ascent=928, Descent=-236, CapHeight=729, StemV=80, FontFile2=stream))

    def composite(name, text=None, nominal=None, path=DEJAVU):
        """With nominal, a CIDToGIDMap stream whose CIDs reach only the glyphs of the characters nominal
        holds (no joined forms), CID i + 1 the i-th of them."""
        tt, data = program(text, path)
        order = tt.getGlyphOrder()
        gid = {n: i for i, n in enumerate(order)}
        scale = 1000 / tt["head"].unitsPerEm
        unicode_of = {}
        for u, n in sorted(tt.getBestCmap().items()):
            unicode_of.setdefault(gid[n], u)
        gid_map = Name.Identity
        if nominal is not None:
            glyphs = [gid[tt.getBestCmap()[ord(c)]] for c in nominal]
            gid_map = pdf.make_stream(b"\0\0" + b"".join(g.to_bytes(2, "big") for g in glyphs))
            unicode_of = {i + 1: ord(c) for i, c in enumerate(nominal)}
        widths = Array()
        for g in sorted(unicode_of):
            glyph = order[g] if nominal is None else tt.getBestCmap()[unicode_of[g]]
            widths.extend([g, Array([round(tt["hmtx"][glyph][0] * scale)])])
        cid = pdf.make_indirect(Dictionary(
            Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name("/" + name), DW=1000, W=widths,
            CIDSystemInfo=Dictionary(Registry=String("Adobe"), Ordering=String("Identity"), Supplement=0),
            FontDescriptor=descriptor(name, data), CIDToGIDMap=gid_map))
        entries = sorted(unicode_of.items())
        cmap = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Adobe-Identity-UCS def",
                "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange"]
        for k in range(0, len(entries), 100):
            chunk = entries[k:k + 100]
            cmap += [f"{len(chunk)} beginbfchar"] + [f"<{g:04X}> <{chr(u).encode('utf-16-be').hex().upper()}>"
                                                     for g, u in chunk] + ["endbfchar"]
        cmap += ["endcmap CMapName currentdict /CMap defineresource pop end end"]
        return pdf.make_indirect(Dictionary(
            Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/" + name), Encoding=Name("/Identity-H"),
            DescendantFonts=Array([cid]), ToUnicode=pdf.make_stream("\n".join(cmap).encode())))

    def symbolic(name, text):
        """A subset simple TrueType font without a Unicode cmap: its (3,0) cmap selects the glyph of the i-th
        character of text by code i + 1, which no encoding names; its ToUnicode map says what each code
        shows."""
        from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
        tt, _ = program(text)
        cmap, scale = tt.getBestCmap(), 1000 / tt["head"].unitsPerEm
        symbol = CmapSubtable.newSubtable(4)
        symbol.platformID, symbol.platEncID, symbol.language = 3, 0, 0
        symbol.cmap = {0xF001 + i: cmap[ord(c)] for i, c in enumerate(text)}
        tt["cmap"].tables = [symbol]
        out = io.BytesIO()
        tt.save(out)
        data = out.getvalue()
        widths = [round(tt["hmtx"][cmap[ord(c)]][0] * scale) for c in text]
        entries = [f"<{i + 1:02X}> <{ord(c):04X}>" for i, c in enumerate(text)]
        to_unicode = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Sym-UCS def",
                      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange",
                      f"{len(entries)} beginbfchar"] + entries + ["endbfchar", "endcmap CMapName currentdict "
                                                                   "/CMap defineresource pop end end"]
        font_descriptor = descriptor(name, data)
        font_descriptor.Flags = 4
        return pdf.make_indirect(Dictionary(
            Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/" + name), FirstChar=1, LastChar=len(text),
            Widths=Array(widths), FontDescriptor=font_descriptor,
            ToUnicode=pdf.make_stream("\n".join(to_unicode).encode())))

    def simple(name, text):
        tt, data = program(text)
        cmap, scale = tt.getBestCmap(), 1000 / tt["head"].unitsPerEm
        widths = [round(tt["hmtx"][cmap[c]][0] * scale) if c in cmap else 0 for c in range(32, 127)]
        return pdf.make_indirect(Dictionary(
            Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/" + name), FirstChar=32, LastChar=126,
            Widths=Array(widths), Encoding=Name.WinAnsiEncoding, FontDescriptor=descriptor(name, data)))

    fonts = Dictionary(Whole=composite("DejaVuSans"), Sub=composite("ABCDEF+DejaVuSans", "Привет мир"),
                       Simp=simple("GHIJKL+DejaVuSans", "ABC"), Nominal=composite("DejaVuSans", nominal="مرحبا"),
                       Sym=symbolic("MNOPQR+DejaVuSans", "ABC"),
                       Naskh=composite("NotoNaskhArabic", path=NASKH), Hebr=composite("NotoSansHebrew", path=HEBREW),
                       Helv=pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                                         Encoding=Name.WinAnsiEncoding)))
    return save_text_fields(pdf, fonts, [(font, value) for font, value, *_ in FORM_FONT_CASES], path)


# Values with marks that pdftotext must read character for character, each mark after its letter (the
# Latin line is left out: pdftotext reads a cedilla below at the start of its line, as in main's drawing).
READ_IN_ORDER = {"שָׁלוֹם", "بَحْر كِتَاب", "بِسْمِ كَتَبَ", "שָׁלוֹם עוֹלָם", "كُتُبٌ جَمِيلَةٌ"}


def reads(value, text, in_order=False):
    """Whether pdftotext's text holds the value: compatibility forms undone (an Arabic presentation form is its
    letter), the direction marks pdftotext writes around right-to-left runs and the zero-width joiners and
    non-joiners, which show nothing and are drawn as nothing, left out; a line of mixed directions, which
    pdftotext writes run by run with the spaces between runs moved, by its letters; in_order: a line that is
    the value."""
    import unicodedata
    plain = lambda t: "".join(c for c in unicodedata.normalize("NFKC", t)
                              if not 0x202A <= ord(c) <= 0x202E and not 0x200B <= ord(c) <= 0x200F)
    letters = lambda t: sorted(t.replace(" ", ""))
    lines = [plain(line) for line in text.splitlines()]
    if in_order:
        return plain(value) in lines
    return any(plain(value) in line or letters(plain(value)) == letters(line) for line in lines)


def against_layout(crop, value, path=DEJAVU):
    """The ink of a field's value (dark pixels) against Pillow's layout of the value in DejaVu Sans at 14 px
    through libraqm (the bidirectional algorithm and HarfBuzz): the ink's size, the layout's, and how many
    pixels differ once both are put at their top left corner."""
    from PIL import ImageDraw, ImageFont
    dark = crop.point(lambda v: 255 if v < 160 else 0)
    face = ImageFont.truetype(path, 14, layout_engine=ImageFont.Layout.RAQM)
    drawn = Image.new("L", (crop.size[0] + 40, crop.size[1] + 20), 0)
    ImageDraw.Draw(drawn).text((5, 2), value, font=face, fill=255)
    drawn = drawn.point(lambda v: 255 if v > 95 else 0)
    a, b = dark.crop(dark.getbbox() or (0, 0, 1, 1)), drawn.crop(drawn.getbbox() or (0, 0, 1, 1))
    w, h = max(a.size[0], b.size[0]), max(a.size[1], b.size[1])
    pa, pb = Image.new("L", (w, h), 0), Image.new("L", (w, h), 0)
    pa.paste(a), pb.paste(b)
    return a.size, differing_pixels(pa, pb), b.size


def form_fonts(work):
    """Converted at 2b and 1b, a value the form's font has every character
    of is drawn in that font (pikepdf: the appearance's only font is the
    /DR font) and pdftotext reads it back; pdftoppm's ink in its field is
    within a fifth of poppler's own drawing of the input, or, for the
    right-to-left and astral values, the ink in pdftoppm and mutool has
    the size of Pillow's libraqm layout within 2 pixels and differs from it
    in at most 35 % of that box (poppler draws Arabic letters apart, in
    their isolated forms); letters the font's CIDs cannot join are drawn
    apart and reported; a value with a
    character the font lacks is drawn in Helvetica and the report warns of
    the characters lost; pdftoppm and mutool show ink in every field; our
    validator passes the 2b output, Preflight reports no code at 1b and
    qpdf --check passes both."""
    try:
        import fontTools  # noqa: F401
    except ImportError:
        print("form fonts: fontTools not installed, not run")
        return
    for need in (DEJAVU, NASKH, HEBREW):
        if not os.path.exists(need):
            print(f"form fonts: {need} not installed, not run")
            return
    src = os.path.join(work, "form-fonts.pdf")
    height = form_fonts_fixture(src)
    box = lambda i: (23, 35 + 45 * i - 30 + 3, 377, 35 + 45 * i - 3)
    ink = lambda image, i: sum(1 for v in image.crop(box(i)).getdata() if v < 160)
    poppler_in = poppler_page(src, work, "form-fonts-in").convert("L")
    for level in ("2b", "1b"):
        out = os.path.join(work, f"form-fonts-{level}.pdf")
        report = convert(src, out, level)
        lost = [w for w in report.get("warnings", []) if "no font at hand" in w]
        check(lost and lost[0].startswith("2 annotations"), f"form fonts {level}: the lost characters' warning {lost}")
        text = run("pdftotext", out, "-").stdout.decode("utf-8", "replace")
        r = run("qpdf", "--check", out) if shutil.which("qpdf") else None
        check(r is None or r.returncode == 0, f"form fonts {level}: qpdf --check {r and r.stdout.decode()[-300:]}")
        pdf = pikepdf.open(out)
        widgets = list(pdf.pages[0].Annots)
        images = {"pdftoppm": poppler_page(out, work, f"form-fonts-{level}").convert("L"),
                  "mutool": mupdf_page(out, work, f"form-fonts-{level}").convert("L")}
        joined = [w for w in report.get("warnings", []) if "cannot join" in w]
        check(len(joined) == 1 and "1 annotation has right-to-left text" in joined[0],
              f"form fonts {level}: the letters drawn apart are not reported: {joined}")
        for i, (font, value, covered, look) in enumerate(FORM_FONT_CASES):
            used = [str(f.BaseFont) for _, f in widgets[i].AP.N.Resources.Font.items()]
            path, want = FONT_FILES.get(font, (DEJAVU, "DejaVuSans"))
            want = want if covered else "Helvetica"
            check(len(used) == 1 and used[0].endswith(want), f"form fonts {level}: {value!r} is drawn in {used}")
            if covered:
                check(reads(value, text), f"form fonts {level}: pdftotext misses {value!r} (found {text!r})")
            if value in READ_IN_ORDER:
                check(reads(value, text, in_order=True),
                      f"form fonts {level}: pdftotext does not read {value!r} in order (found {text!r})")
            if look == "poppler":
                ours, theirs = ink(images["pdftoppm"], i), ink(poppler_in, i)
                print(f"form fonts {level}: {value!r} ink in pdftoppm {ours}, poppler's own drawing {theirs}")
                check(abs(ours - theirs) <= theirs / 5, f"form fonts {level}: {value!r} ink {ours} against {theirs}")
            elif look == "raqm":
                for name, image in images.items():
                    size, differing, theirs = against_layout(image.crop(box(i)), value, path)
                    print(f"form fonts {level}: {value!r} in {name}: ink {size}, laid out {theirs}, "
                          f"{differing} pixels differ")
                    check(abs(size[0] - theirs[0]) <= 2 and abs(size[1] - theirs[1]) <= 2 and differing <= 0.35 * (theirs[0] * theirs[1]),
                          f"form fonts {level}: {value!r} in {name} does not look as laid out")
            for name, image in images.items():
                check(ink(image, i) > 0, f"form fonts {level}: {name} shows nothing for {value!r}")
        pdf.close()
    r = run(TOOL, "pdfa", os.path.join(work, "form-fonts-2b.pdf"), "--level", "2b")
    verdict = r.stdout.decode().splitlines()[-1:]
    print(f"form fonts 2b: our validator {verdict}")
    check(verdict == ["compliant: yes"], f"form fonts 2b: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, "form-fonts-1b.pdf"), "form fonts 1b", any_code=True)


# Values with combining marks in a composite font over an OpenType (CFF) program, as the form fonts' DejaVu
# Sans cases: (value, whether pdftotext must read it in order).
OPENTYPE_MARK_CASES = [("بِسْمِ كَتَبَ", True), ("q\u0303 b\u0302 x\u0327", False), ("שָׁלוֹם", True),
                       ("بِسْمِ اللَّهِ", False), ("abc", True)]


def dejavu_opentype(text):
    """DejaVu Sans cut to the characters of text (its layout tables kept) and turned into an OpenType font
    with CFF outlines, name-keyed: its bytes, the cut TrueType font and its glyph order."""
    import io
    from fontTools import subset as ftsubset
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    from fontTools.ttLib import TTFont
    tt = TTFont(DEJAVU)
    options = ftsubset.Options()
    options.layout_features = ["*"]
    options.notdef_outline = True
    subsetter = ftsubset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(tt)
    order, glyphs = tt.getGlyphOrder(), tt.getGlyphSet()
    charstrings = {}
    for name in order:
        pen = T2CharStringPen(tt["hmtx"][name][0], glyphs)
        glyphs[name].draw(pen)
        charstrings[name] = pen.getCharString()
    builder = FontBuilder(tt["head"].unitsPerEm, isTTF=False)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(tt.getBestCmap())
    builder.setupCFF("DejaVuSansCFF", {"FullName": "DejaVu Sans CFF"}, charstrings, {})
    builder.setupHorizontalMetrics({name: tt["hmtx"][name] for name in order})
    builder.setupHorizontalHeader(ascent=tt["hhea"].ascent, descent=tt["hhea"].descent)
    builder.setupNameTable({"familyName": "DejaVu Sans CFF", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    for tag in ("GDEF", "GSUB", "GPOS"):
        if tag in tt:
            builder.font[tag] = tt[tag]
    out = io.BytesIO()
    builder.save(out)
    return out.getvalue(), tt, order


def opentype_fonts_fixture(path):
    """Text fields whose /DA names DejaVu Sans cut to the values' characters as an OpenType font with CFF
    outlines (dejavu_opentype): a Type0 font in Identity-H over a CIDFontType0 whose FontFile3 /OpenType
    program is name-keyed, so that its CIDs are its glyph ids, with /W and ToUnicode."""
    from pikepdf import Array, Dictionary, Name, String
    data, tt, order = dejavu_opentype("".join(value for value, _ in OPENTYPE_MARK_CASES) + " ")
    pdf = pikepdf.new()
    scale = 1000 / tt["head"].unitsPerEm
    gid = {name: i for i, name in enumerate(order)}
    unicode_of = {}
    for u, name in sorted(tt.getBestCmap().items()):
        unicode_of.setdefault(gid[name], u)
    widths = Array()
    for g in sorted(unicode_of):
        widths.extend([g, Array([round(tt["hmtx"][order[g]][0] * scale)])])
    program = pdf.make_stream(data)
    program.Subtype = Name.OpenType
    descriptor = pdf.make_indirect(Dictionary(
        Type=Name.FontDescriptor, FontName=Name("/DejaVuSansCFF"), Flags=32, FontBBox=Array([-1021, -463, 1793, 1232]),
        ItalicAngle=0, Ascent=928, Descent=-236, CapHeight=729, StemV=80, FontFile3=program))
    cid = pdf.make_indirect(Dictionary(
        Type=Name.Font, Subtype=Name.CIDFontType0, BaseFont=Name("/DejaVuSansCFF"), DW=1000, W=widths,
        CIDSystemInfo=Dictionary(Registry=String("Adobe"), Ordering=String("Identity"), Supplement=0),
        FontDescriptor=descriptor))
    entries = sorted(unicode_of.items())
    cmap = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Adobe-Identity-UCS def",
            "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange", f"{len(entries)} beginbfchar"]
    cmap += [f"<{g:04X}> <{chr(u).encode('utf-16-be').hex().upper()}>" for g, u in entries]
    cmap += ["endbfchar", "endcmap CMapName currentdict /CMap defineresource pop end end"]
    font = pdf.make_indirect(Dictionary(
        Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/DejaVuSansCFF"), Encoding=Name("/Identity-H"),
        DescendantFonts=Array([cid]), ToUnicode=pdf.make_stream("\n".join(cmap).encode())))
    return save_text_fields(pdf, Dictionary(Otf=font), [("Otf", value) for value, _ in OPENTYPE_MARK_CASES], path)


# Values with combining marks in a simple Type 1 font over the same kind of OpenType (CFF) program, its
# /Differences reaching the marks: (value, whether pdftotext must read it in order).
# (Not b\u0302: the program draws that circumflex as a glyph of its own, which the encoding does not reach.)
SIMPLE_OPENTYPE_CASES = [("q\u0303 x\u0302", False), ("x\u0302a", False), ("abc", True)]


def simple_opentype_fixture(path):
    """Text fields whose /DA names a simple Type 1 font over DejaVu Sans cut to the values' characters as an
    OpenType font with CFF outlines (dejavu_opentype), in WinAnsi with /Differences from 128 naming the
    combining marks' glyphs, with /Widths by code."""
    from pikepdf import Array, Dictionary, Name
    data, tt, order = dejavu_opentype("".join(value for value, _ in SIMPLE_OPENTYPE_CASES) + " ")
    cmap = tt.getBestCmap()
    marks = sorted({c for value, _ in SIMPLE_OPENTYPE_CASES for c in value if unicodedata.combining(c)})
    code_of = {c: 128 + i for i, c in enumerate(marks)}
    scale = 1000 / tt["head"].unitsPerEm
    widths = Array()
    for code in range(32, 256):
        c = next((m for m, k in code_of.items() if k == code), None)
        if c is None:
            try:
                c = bytes([code]).decode("cp1252")
            except UnicodeDecodeError:
                c = None
        name = cmap.get(ord(c)) if c else None
        widths.append(round(tt["hmtx"][name][0] * scale) if name else 0)
    pdf = pikepdf.new()
    program = pdf.make_stream(data)
    program.Subtype = Name.OpenType
    descriptor = pdf.make_indirect(Dictionary(
        Type=Name.FontDescriptor, FontName=Name("/DejaVuSansCFF"), Flags=32, FontBBox=Array([-1021, -463, 1793, 1232]),
        ItalicAngle=0, Ascent=928, Descent=-236, CapHeight=729, StemV=80, FontFile3=program))
    font = pdf.make_indirect(Dictionary(
        Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/DejaVuSansCFF"), FirstChar=32, LastChar=255, Widths=widths,
        Encoding=Dictionary(Type=Name.Encoding, BaseEncoding=Name.WinAnsiEncoding,
                            Differences=Array([128] + [Name("/" + cmap[ord(c)]) for c in marks])),
        FontDescriptor=descriptor))
    return save_text_fields(pdf, Dictionary(Otf=font), [("Otf", value) for value, _ in SIMPLE_OPENTYPE_CASES], path)


def opentype_fields(work):
    """The DejaVu Sans values with marks in a composite font over an OpenType (CFF) program, and values with
    marks in a simple Type 1 font over one (simple_opentype_fixture), converted at 2b and 1b: drawn in that
    font (pikepdf), the marks where its positioning puts them, as for a TrueType program: the ink in pdftoppm
    and mutool has the size of Pillow's libraqm layout within 2 pixels and differs from it in at most 35 % of
    that box, and pdftotext reads each value (the right-to-left ones in order; the Latin lines, whose
    cedilla pdftotext reads first, and a mark ending a right-to-left line are left out, as in form_fonts).
    PDF/A-1 allows no OpenType program: the font steps leave its bare CFF table, yet the 1b output draws
    each field as the 2b output does (every pixel of the field, in both renderers). Our validator passes
    both outputs, Preflight reports no code at 1b and qpdf --check passes both."""
    try:
        import fontTools  # noqa: F401
    except ImportError:
        print("opentype fields: fontTools not installed, not run")
        return
    if not os.path.exists(DEJAVU):
        print(f"opentype fields: {DEJAVU} not installed, not run")
        return
    box = lambda i: (23, 35 + 45 * i - 30 + 3, 377, 35 + 45 * i - 3)
    for tag, fixture, cases in (("opentype", opentype_fonts_fixture, OPENTYPE_MARK_CASES),
                                ("simple-opentype", simple_opentype_fixture, SIMPLE_OPENTYPE_CASES)):
        label = tag.replace("-", " ") + " fields"
        src = os.path.join(work, f"{tag}-fonts.pdf")
        fixture(src)
        drawn = {}
        for level in ("2b", "1b"):
            out = os.path.join(work, f"{tag}-{level}.pdf")
            report = convert(src, out, level)
            lost = [w for w in report.get("warnings", []) if "annotations" in w]
            check(not lost, f"{label} {level}: warnings {lost}")
            converted = pikepdf.open(out)
            for i, (value, _) in enumerate(cases):
                used = [str(f.BaseFont) for _, f in converted.pages[0].Annots[i].AP.N.Resources.Font.items()]
                check(used == ["/DejaVuSansCFF"], f"{label} {level}: {value!r} is drawn in {used}")
            converted.close()
            text = run("pdftotext", out, "-").stdout.decode("utf-8", "replace")
            images = {"pdftoppm": poppler_page(out, work, f"{tag}-{level}").convert("L"),
                      "mutool": mupdf_page(out, work, f"{tag}-{level}").convert("L")}
            drawn[level] = images
            for i, (value, in_order) in enumerate(cases):
                check(reads(value, text, in_order=in_order),
                      f"{label} {level}: pdftotext misses {value!r} (found {text!r})")
                for name, image in images.items():
                    size, differing, theirs = against_layout(image.crop(box(i)), value)
                    print(f"{label} {level}: {value!r} in {name}: ink {size}, laid out {theirs}, "
                          f"{differing} pixels differ")
                    check(abs(size[0] - theirs[0]) <= 2 and abs(size[1] - theirs[1]) <= 2
                          and differing <= 0.35 * (theirs[0] * theirs[1]),
                          f"{label} {level}: {value!r} in {name} does not look as laid out")
            r = run("qpdf", "--check", out) if shutil.which("qpdf") else None
            check(r is None or r.returncode == 0, f"{label} {level}: qpdf --check {r and r.stdout.decode()[-300:]}")
        for i, (value, _) in enumerate(cases):
            for name in ("pdftoppm", "mutool"):
                differing = differing_pixels(drawn["1b"][name].crop(box(i)), drawn["2b"][name].crop(box(i)))
                print(f"{label}: {value!r} in {name}: {differing} pixels of 1b differ from 2b")
                check(differing == 0, f"{label}: {value!r} in {name} at 1b differs from 2b in {differing} pixels")
        for level in ("2b", "1b"):
            r = run(TOOL, "pdfa", os.path.join(work, f"{tag}-{level}.pdf"), "--level", level)
            verdict = r.stdout.decode().splitlines()[-1:]
            print(f"{label} {level}: our validator {verdict}")
            check(verdict == ["compliant: yes"], f"{label} {level}: our validator says {r.stdout.decode()[:300]}")
        preflight(os.path.join(work, f"{tag}-1b.pdf"), f"{label} 1b", any_code=True)


def composed_values(work):
    """Letters written with combining marks (e and U+0301) in a Helvetica field, one line and comb, converted
    at 2b and 1b: drawn as the letters WinAnsi has for them (é, è), so that pdftotext reads the value with no
    "?" and the report names no lost character; the comb field's é takes one cell (pdftoppm: ink in cells 0
    and 1 of 4); our validator and Preflight pass."""
    from pikepdf import Array, Dictionary, Name, String
    pdf = pikepdf.new()
    fonts = Dictionary(Helv=pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                                          Encoding=Name.WinAnsiEncoding)))
    src = os.path.join(work, "composed.pdf")
    save_text_fields(pdf, fonts, [("Helv", "Cafe\u0301 ze\u0300le"), ("Helv", "e\u0301A")], src)
    pdf = pikepdf.open(src, allow_overwriting_input=True)
    comb = pdf.pages[0].Annots[1]
    comb.Ff, comb.MaxLen = 1 << 24, 4
    pdf.save(src)
    pdf.close()
    for level in ("2b", "1b"):
        out = os.path.join(work, f"composed-{level}.pdf")
        report = convert(src, out, level)
        lost = [w for w in report.get("warnings", []) if "no font at hand" in w]
        check(not lost, f"composed {level}: {lost}")
        text = run("pdftotext", out, "-").stdout.decode("utf-8", "replace")
        check("Café zèle" in text and "éA" in "".join(text.split()) and "?" not in text,
              f"composed {level}: pdftotext reads {text!r}")
        image = poppler_page(out, work, f"composed-{level}")
        crop = image.crop((20, 50, 380, 80))
        blue = [x for x in range(crop.size[0]) if any(b - r > 60 for r, g, b in
                                                      (crop.getpixel((x, y)) for y in range(crop.size[1])))]
        cells = sorted({x // 90 for x in blue})
        print(f"composed {level}: comb ink in cells {cells}")
        check(cells == [0, 1], f"composed {level}: the comb's ink is in cells {cells}")
        r = run(TOOL, "pdfa", out, "--level", level)
        verdict = r.stdout.decode().splitlines()[:1]
        check(verdict == ["compliant: yes"], f"composed {level}: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, "composed-1b.pdf"), "composed 1b", any_code=True)


def composed_in_lacking_font(work):
    """A form font embedded whole that lacks glyphs (DejaVu Sans cut by fontTools to x, e and space, with no
    subset tag, on WinAnsiEncoding): "xe" with a combining acute is not drawn as WinAnsi's é, whose glyph the
    program lacks (nothing would show), but as x and e in that font with the acute left out and reported; "xé"
    is drawn as x, the é left out and reported. At 2b and 1b the two fields look, pixel for pixel in pdftoppm
    and mutool, as fields holding "xe" and "x"; our validator passes the outputs, Preflight the 1b one."""
    try:
        from fontTools import subset
        from fontTools.ttLib import TTFont
    except ImportError:
        print("composed in a lacking font: fontTools not installed, not run")
        return
    if not os.path.exists(DEJAVU):
        print(f"composed in a lacking font: {DEJAVU} not installed, not run")
        return
    from pikepdf import Dictionary, Name
    cut = os.path.join(work, "dejavu-xe.ttf")
    options = subset.Options()
    options.notdef_outline = True
    face = TTFont(DEJAVU)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text="xe ")
    subsetter.subset(face)
    face.save(cut)
    cmap = face.getBestCmap()
    scale = 1000 / face["head"].unitsPerEm
    widths = []
    for code in range(32, 256):
        c = ord(bytes([code]).decode("cp1252", "replace"))
        widths.append(round(face["hmtx"][cmap[c]][0] * scale) if c in cmap else 0)
    pdf = pikepdf.new()
    data = open(cut, "rb").read()
    descriptor = pdf.make_indirect(Dictionary(
        Type=Name.FontDescriptor, FontName=Name.DejaVuSans, Flags=32, FontBBox=[-1021, -463, 1793, 1232],
        ItalicAngle=0, Ascent=928, Descent=-236, CapHeight=729, StemV=80,
        FontFile2=pdf.make_stream(data, Length1=len(data))))
    fonts = Dictionary(Deja=pdf.make_indirect(Dictionary(
        Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.DejaVuSans, FirstChar=32, LastChar=255, Widths=widths,
        Encoding=Name.WinAnsiEncoding, FontDescriptor=descriptor)))
    src = os.path.join(work, "composed-lacking.pdf")
    shown_as = [("xe\u0301", "xe"), ("x\u00e9", "x")]
    save_text_fields(pdf, fonts, [("Deja", v) for pair in shown_as for v in pair], src)
    for level in ("2b", "1b"):
        out = os.path.join(work, f"composed-lacking-{level}.pdf")
        report = convert(src, out, level)
        lost = [w for w in report.get("warnings", []) if "no font at hand" in w]
        with pikepdf.open(out) as doc:
            used = [str(f.BaseFont) for _, f in doc.pages[0].Annots[0].AP.N.Resources.Font.items()]
        check(len(used) == 1 and used[0].endswith("DejaVuSans"), f"composed in a lacking font {level}: drawn in {used}")
        figures = []
        for name, image in (("pdftoppm", poppler_page(out, work, f"composed-lacking-{level}")),
                            ("mutool", mupdf_page(out, work, f"composed-lacking-{level}"))):
            for k, (value, like) in enumerate(shown_as):
                fields = [image.crop((23, 35 + 45 * i - 27, 377, 35 + 45 * i - 3)) for i in (2 * k, 2 * k + 1)]
                ink = sum(1 for v in fields[1].convert("L").getdata() if v < 160)
                differ = differing_pixels(*fields)
                figures.append(f"{name} {value!r}: {differ} of {ink} ink pixels differ from {like!r}")
                check(differ == 0 and ink > 0, f"composed in a lacking font {level}: {name}: {value!r}: {differ} "
                                               f"pixels differ from the field holding {like!r}")
        print(f"composed in a lacking font {level}: {', '.join(figures)}; lost: {lost}")
        check(lost and lost[0].startswith("2 annotations"), f"composed in a lacking font {level}: the acute and the "
                                                            f"é are not reported: {report.get('warnings')}")
        r = run(TOOL, "pdfa", out, "--level", level)
        verdict = r.stdout.decode().splitlines()[:1]
        check(verdict == ["compliant: yes"],
              f"composed in a lacking font {level}: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, "composed-lacking-1b.pdf"), "composed in a lacking font 1b", any_code=True)


def mark_at_128(work):
    """A form's simple TrueType font (DejaVu Sans) whose /Differences over WinAnsiEncoding name the combining
    circumflex at code 128, where PDF/A-2 wants WinAnsi's Euro: converted at 2b the value x\u0302a keeps its
    mark over the x and our validator passes the output. It is drawn, in pdftoppm and mutool, pixel for pixel as
    the same form whose font names the mark at code 200 (which the rule leaves alone)."""
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        print("mark at 128: fontTools not installed, not run")
        return
    if not os.path.exists(DEJAVU):
        print(f"mark at 128: {DEJAVU} not installed, not run")
        return
    from pikepdf import Dictionary, Name
    face = TTFont(DEJAVU)
    cmap = face.getBestCmap()
    scale = 1000 / face["head"].unitsPerEm
    data = open(DEJAVU, "rb").read()
    images = {}
    for code in (128, 200):
        def width(c):
            u = 0x302 if c == code else ord(bytes([c]).decode("cp1252", "replace"))
            return round(face["hmtx"][cmap[u]][0] * scale) if u in cmap else 0
        pdf = pikepdf.new()
        descriptor = pdf.make_indirect(Dictionary(
            Type=Name.FontDescriptor, FontName=Name.DejaVuSans, Flags=32, FontBBox=[-1021, -463, 1793, 1232],
            ItalicAngle=0, Ascent=928, Descent=-236, CapHeight=729, StemV=80,
            FontFile2=pdf.make_stream(data, Length1=len(data))))
        fonts = Dictionary(Deja=pdf.make_indirect(Dictionary(
            Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.DejaVuSans, FirstChar=32, LastChar=255,
            Widths=[width(c) for c in range(32, 256)], FontDescriptor=descriptor,
            Encoding=Dictionary(BaseEncoding=Name.WinAnsiEncoding, Differences=[code, Name.uni0302]))))
        src = os.path.join(work, f"mark-{code}.pdf")
        save_text_fields(pdf, fonts, [("Deja", "x\u0302a")], src)
        out = os.path.join(work, f"mark-{code}-2b.pdf")
        convert(src, out, "2b")
        r = run(TOOL, "pdfa", out, "--level", "2b")
        verdict = r.stdout.decode().splitlines()[-1:]
        check(verdict == ["compliant: yes"], f"mark at {code} 2b: our validator says {r.stdout.decode()[:300]}")
        images[code] = (poppler_page(out, work, f"mark-{code}"), mupdf_page(out, work, f"mark-{code}"))
    differ = [differing_pixels(a, b) for a, b in zip(images[128], images[200])]
    print(f"mark at 128 2b: pdftoppm, mutool {differ} pixels differ from the mark at 200")
    check(differ == [0, 0], f"mark at 128 2b: {differ} pixels differ from the mark at 200")


def comb_fields(work):
    """The form fonts' fields as comb fields of 16 cells, converted at 2b: a value that reads left to right
    fills the cells from the first, one code a cell, and one that reads right to left from the last, its
    first character in the last cell, as Acrobat fills them (pdftoppm fills the input's cells from the
    first in the order shown, mutool draws its own appearance from the first): the value's ink (its blue)
    in pdftoppm and mutool begins in the first cell or ends in the last, and covers as many cells as it
    has characters."""
    for need in (DEJAVU, NASKH, HEBREW):
        if not os.path.exists(need):
            print(f"comb fields: {need} not installed, not run")
            return
    src, out = os.path.join(work, "comb.pdf"), os.path.join(work, "comb-2b.pdf")
    form_fonts_fixture(src)
    pdf = pikepdf.open(src, allow_overwriting_input=True)
    for widget in pdf.pages[0].Annots:
        widget.Ff, widget.MaxLen = 1 << 24, 16
    pdf.save(src)
    pdf.close()
    convert(src, out, "2b")
    cell = 360 / 16
    for name, image in (("pdftoppm", poppler_page(out, work, "comb-2b")), ("mutool", mupdf_page(out, work, "comb-2b")),
                        ("pdftoppm, the input", poppler_page(src, work, "comb-in"))):
        for i, (_, value, *_) in enumerate(FORM_FONT_CASES):
            if value not in ("Привет мир", "שלום עולם"):
                continue
            top = 5 + 45 * i
            crop = image.crop((20, top, 380, top + 30))
            blue = Image.new("L", crop.size, 0)
            blue.putdata([255 if b - r > 60 else 0 for r, g, b in crop.getdata()])
            left, _, right, _ = blue.getbbox() or (0, 0, 0, 0)
            first, last = int(left // cell), int((right - 1) // cell)
            print(f"comb fields: {value!r} in {name}: ink in cells {first} to {last}")
            if name.endswith("the input"):
                continue
            want = (0, len(value) - 1) if value[0] == "П" else (16 - len(value), 15)
            check((first, last) == want, f"comb fields: {value!r} in {name} fills cells {first} to {last}, not {want}")


def clusters(value):
    """A value's letters each with the combining marks after it."""
    import unicodedata
    out = []
    for c in value:
        if out and unicodedata.category(c) in ("Mn", "Me"):
            out[-1] += c
        else:
            out.append(c)
    return out


def comb_marks(work):
    """The form fonts' values with combining marks (Latin accents, Hebrew points, Arabic harakat) as comb
    fields of 16 cells, converted at 2b: each letter with its marks takes one cell (/MaxLen counts the marks:
    every value here has at most 16 characters), the cells filled from the left, or from the right for a
    right-to-left value. In pdftoppm and mutool at 144 dpi the value's ink (its blue) is in exactly the cells
    of its letters (not of its spaces), and no stretch of ink crosses from one cell into the next; pdftotext
    reads the right-to-left values in order (a Latin line of its own is left out: pdftotext puts the cedilla
    below at its start, as it does for such a line outside a comb)."""
    import unicodedata
    for need in (DEJAVU, NASKH, HEBREW):
        if not os.path.exists(need):
            print(f"comb marks: {need} not installed, not run")
            return
    src, out = os.path.join(work, "comb-marks.pdf"), os.path.join(work, "comb-marks-2b.pdf")
    form_fonts_fixture(src)
    pdf = pikepdf.open(src, allow_overwriting_input=True)
    for widget in pdf.pages[0].Annots:
        widget.Ff, widget.MaxLen = 1 << 24, 16
    pdf.save(src)
    pdf.close()
    convert(src, out, "2b")
    marked = [(i, value) for i, (_, value, *_) in enumerate(FORM_FONT_CASES)
              if any(unicodedata.category(c) == "Mn" for c in value) and len(value) <= 16]
    scale, cell = 2, 360 * 2 / 16
    images = []
    for name in ("pdftoppm", "mutool"):
        prefix = os.path.join(work, f"comb-marks-{name}")
        if name == "pdftoppm":
            r = run("pdftoppm", "-r", "144", "-singlefile", "-png", out, prefix)
        else:
            r = run("mutool", "draw", "-q", "-r", "144", "-o", prefix + ".png", out, "1")
        check(r.returncode == 0, f"comb marks: {name}: {r.stderr.decode()[:200]}")
        images.append((name, Image.open(prefix + ".png").convert("RGB")))
    for name, image in images:
        for i, value in marked:
            top = (5 + 45 * i) * scale
            crop = image.crop((20 * scale, top, 380 * scale, top + 30 * scale))
            columns = [any(b - r > 60 for r, g, b in (crop.getpixel((x, y)) for y in range(crop.size[1])))
                       for x in range(crop.size[0])]
            inked = sorted({int(x // cell) for x, on in enumerate(columns) if on})
            parts = clusters(value)
            rtl = unicodedata.bidirectional(value[0]) in ("R", "AL")
            want = sorted((15 - k if rtl else k) for k, part in enumerate(parts) if not part.isspace())
            crossing = [x for x in range(1, len(columns)) if columns[x] and columns[x - 1]
                        and int(x // cell) != int((x - 1) // cell)]
            print(f"comb marks: {value!r} in {name}: ink in cells {inked}, crossing at {crossing}")
            check(inked == want, f"comb marks: {value!r} in {name}: ink in cells {inked}, not {want}")
            check(not crossing, f"comb marks: {value!r} in {name}: ink crosses a cell's edge at {crossing}")
    text = run("pdftotext", out, "-").stdout.decode("utf-8", "replace")
    for i, value in marked:
        if unicodedata.bidirectional(value[0]) in ("R", "AL"):
            check(reads(value, text, in_order=True), f"comb marks: pdftotext does not read {value!r} in order "
                                                      f"(found {text!r})")


# (the /DA's font, the field's kind, its value, the runs a producer draws it in: (font, codes)), the
# fonts standard ones: ZapfDingbats and Symbol in their own encodings, Helvetica in WinAnsi.
SYMBOL_FIELD_CASES = [("ZaDb", "Tx", "4€", [("Z", b"4"), ("H", b"\x80")]),
                      ("ZaDb", "Tx", "✔€", [("Z", b"4"), ("H", b"\x80")]),
                      ("Symb", "Tx", "αβ†", [("S", b"ab"), ("H", b"\x86")]),
                      ("ZaDb", "Tx", "4n8", [("Z", b"4n8")]),
                      ("Symb", "Tx", "αβγ", [("S", b"abg")]),
                      ("ZaDb", "Combo", "✔€", [("Z", b"4"), ("H", b"\x80")]),
                      ("Symb", "Combo", "αβ†", [("S", b"ab"), ("H", b"\x86")]),
                      ("ZaDb", "List", "4€", [("Z", b"4"), ("H", b"\x80")]),
                      ("Symb", "List", "αβ†", [("S", b"ab"), ("H", b"\x86")])]
# Characters beyond WinAnsi, which Helvetica lacks: drawn in the font the form's own /DA names (DejaVu Sans,
# composite, "W" here), as a field without a /DA of its own is; a space goes with the character before it.
SYMBOL_WIDE_CASES = [("ZaDb", "Tx", "✔ Привет", [("Z", b"4 "), ("W", "Привет")]),
                     ("ZaDb", "Tx", "4€ мир", [("Z", b"4"), ("H", b"\x80 "), ("W", "мир")]),
                     ("Symb", "Tx", "αβ Жук", [("S", b"ab "), ("W", "Жук")]),
                     ("ZaDb", "Combo", "✔Ωμέγα", [("Z", b"4"), ("W", "Ωμέγα")]),
                     ("Symb", "List", "αЖ", [("S", b"a"), ("W", "Ж")])]


def symbol_fields_fixture(path, reference, cases=SYMBOL_FIELD_CASES, work=None):
    """Fields without appearances whose /DA names ZapfDingbats or Symbol, with values the font has every
    character of and values it lacks one of (text fields, combo boxes, list boxes of two options, the second
    "n"), saved to path; and to reference a page that draws each value as a producer draws it, in runs of the
    standard fonts, not embedded, where the appearance puts it. With work, the form's /DA names the form
    fonts' DejaVu Sans (composite, by glyph ids), which the reference draws the "W" runs in."""
    from pikepdf import Array, Dictionary as D, Name as N, String as S
    height = 20 + 45 * len(cases)
    pdf = pikepdf.new()
    wide = None
    if work is not None:
        from fontTools.ttLib import TTFont
        fonts_src = os.path.join(work, "symbol-wide-fonts.pdf")
        form_fonts_fixture(fonts_src)
        fonts = pikepdf.open(fonts_src)
        wide = fonts.Root.AcroForm.DR.Font.Whole
        cmap = TTFont(DEJAVU).getBestCmap()
        order = {n: i for i, n in enumerate(TTFont(DEJAVU).getGlyphOrder())}
        gids = lambda text: b"".join(order[cmap[ord(c)]].to_bytes(2, "big") for c in text)
    page = pdf.add_blank_page(page_size=(400, height))
    fields = Array()
    drawn = []
    for i, (font, kind, value, runs) in enumerate(cases):
        y = height - 35 - 45 * i
        entries = dict(Type=N.Annot, Subtype=N.Widget, T=S(f"f{i}"), F=4, P=page.obj, Rect=Array([20, y, 380, y + 30]),
                       DA=S(f"/{font} 14 Tf 0 0 0.6 rg"), MK=D(BC=Array([0, 0, 0])))
        if kind == "Tx":
            entries.update(FT=N.Tx, V=S(value))
        elif kind == "Combo":
            entries.update(FT=N.Ch, Ff=1 << 17, V=S(value), Opt=Array([S(value)]))
        else:
            entries.update(FT=N.Ch, Opt=Array([S(value), S("n")]))
        fields.append(pdf.make_indirect(D(**entries)))
        # One line 0.35 of the size below the middle, 3 in from the border; a list's options from a fifth
        # of the size below the top, 1.1 times the size apart.
        lines = [(14.6, runs), (-0.8, [(font[0], b"n")])] if kind == "List" else [(10.1, runs)]
        ops = [f"q 1 0 0 1 20 {y} cm 0 0 0 RG 1 w 0.5 0.5 359 29 re S 1 1 358 28 re W n BT 0 0 0.6 rg".encode()]
        for baseline, line in lines:
            ops.append(f"1 0 0 1 3 {baseline} Tm".encode())
            for f, codes in line:
                if isinstance(codes, str):
                    codes = gids(codes)
                ops.append(f"/{f} 14 Tf ".encode() + pdfa_string(codes) + b" Tj")
        ops.append(b"ET Q")
        drawn.append(b"\n".join(ops))
    page.Annots = Array(list(fields))
    zadb = pdf.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.ZapfDingbats))
    symb = pdf.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.Symbol))
    dr = D(ZaDb=zadb, Symb=symb)
    if wide is not None:
        dr.Whole = pdf.copy_foreign(wide)
    pdf.Root.AcroForm = pdf.make_indirect(D(Fields=fields, DR=D(Font=dr),
                                            DA=S("/Whole 0 Tf 0 g" if wide is not None else "/Helv 0 Tf 0 g")))
    pdf.save(path)
    ref = pikepdf.new()
    ref_page = ref.add_blank_page(page_size=(400, height))
    ref_page.obj.Resources = D(Font=D(
        Z=ref.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.ZapfDingbats)),
        S=ref.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.Symbol)),
        H=ref.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica, Encoding=N.WinAnsiEncoding))))
    if wide is not None:
        ref_page.obj.Resources.Font.W = ref.copy_foreign(wide)
        fonts.close()
    ref_page.obj.Contents = ref.make_stream(b"\n".join(drawn))
    ref.save(reference)
    return height


def pdfa_string(codes):
    return b"(" + codes.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def symbol_fields(work):
    """Values in ZapfDingbats or Symbol with characters the font lacks (a euro, a dagger) keep them: they
    are drawn in Helvetica beside the symbol font's runs. Converted at 2b and 1b, pdftotext reads each
    value as typed (ZapfDingbats' "4" as its check mark), each field renders in pdftoppm and mutool with at
    most 10 pixels off by more than 64 from a producer's drawing of the same runs in the standard fonts
    (150 dpi; leaving the euro or dagger out puts 111 to 142 off), our
    validator finds the output compliant, qpdf finds it sound, and at 1b Preflight reports no code.
    Characters beyond WinAnsi (Cyrillic, Greek Symbol lacks) in a form whose /DA names a font of its own
    that has them (DejaVu Sans) are drawn in that font: the same checks against a drawing of the same runs,
    no "?" in pdftotext's text, and the appearances' fonts the symbol font and DejaVu Sans (with Helvetica
    where a WinAnsi character is lacked)."""
    symbol_fields_of(work, "symbols", SYMBOL_FIELD_CASES)
    if os.path.exists(DEJAVU):
        symbol_fields_of(work, "symbols-wide", SYMBOL_WIDE_CASES, wide=True)
    else:
        print(f"symbols beyond WinAnsi: {DEJAVU} not installed, not run")


def symbol_fields_of(work, name, cases, wide=False):
    src, reference = os.path.join(work, f"{name}.pdf"), os.path.join(work, f"{name}-ref.pdf")
    height = symbol_fields_fixture(src, reference, cases, work if wide else None)
    read = {"4€": "✔€", "4n8": "✔■✘", "4€ мир": "✔€ мир"}
    for level in ("2b", "1b"):
        out = os.path.join(work, f"{name}-{level}.pdf")
        convert(src, out, level)
        full = run("pdftotext", out, "-").stdout.decode("utf-8", "replace")
        text = full.split()
        for font, kind, value, runs in cases:
            for word in read.get(value, value).split():
                check(word in text, f"{name} {level}: pdftotext misses {word!r} of {value!r} ({kind}) in {text}")
        if wide:
            check("?" not in full, f"{name} {level}: pdftotext reads a \"?\" in {full!r}")
            converted = pikepdf.open(out)
            for i, (font, kind, value, runs) in enumerate(cases):
                used = sorted(re.sub(r"^/[A-Z]{6}\+", "/", str(f.BaseFont))
                              for _, f in converted.pages[0].Annots[i].AP.N.Resources.Font.items())
                want = sorted({"Z": "/ZapfDingbats", "S": "/Symbol", "H": "/Helvetica", "W": "/DejaVuSans"}[f]
                              for f, _ in runs)
                check(used == want, f"{name} {level}: {value!r} is drawn in {used}, not {want}")
            converted.close()
        for render in ("pdftoppm", "mutool"):
            pages = []
            for pdf, tag in ((out, f"{name}-{level}"), (reference, f"{name}-ref")):
                prefix = os.path.join(work, f"{tag}-{render}")
                if render == "pdftoppm":
                    r = run("pdftoppm", "-r", "150", "-singlefile", "-png", pdf, prefix)
                else:
                    r = run("mutool", "draw", "-q", "-r", "150", "-o", prefix + ".png", pdf, "1")
                check(r.returncode == 0, f"{name} {level}: {render} {pdf}: {r.stderr.decode()[:200]}")
                pages.append(Image.open(prefix + ".png").convert("L"))
            scale = 150 / 72
            worst = 0
            for i, (font, kind, value, _) in enumerate(cases):
                top = height - 5 - 45 * i
                box = (int(23 * scale), int((height - top + 3) * scale), int(377 * scale),
                       int((height - top + 27) * scale))
                a, b = (p.crop(box) for p in pages)
                off = sum(1 for v in ImageChops.difference(a, b).getdata() if v > 64)
                worst = max(worst, off)
                check(off <= 10, f"{name} {level}: {value!r} ({kind}) in {render}: {off} pixels off the "
                                 f"producer's drawing by more than 64")
            print(f"{name} {level}: {render} at most {worst} pixels a field off the producer's drawing")
        check(run("qpdf", "--check", out).returncode == 0, f"{name} {level}: qpdf --check fails")
        r = run(TOOL, "pdfa", out, "--level", level)
        verdict = r.stdout.decode().splitlines()[:1]
        print(f"{name} {level}: our validator {verdict}")
        check(verdict == ["compliant: yes"], f"{name} {level}: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, f"{name}-1b.pdf"), f"{name} 1b", any_code=True)


def vertical_fields(work):
    """A text field 40 wide and 300 tall whose /DA names the form fonts' DejaVu Sans in Identity-V (no /W2:
    each glyph 1000 down), converted at 2b and 1b: the value is drawn in that font down the middle from the
    top (pdftoppm draws the input's value downwards too, at the field's left edge from its middle), its ink
    in pdftoppm and mutool taller than wide, centred across within 3 pixels and starting within 12 of the
    top; pdftotext reads the letters; qpdf, our validator at 2b and Preflight at 1b pass."""
    if not os.path.exists(DEJAVU):
        print(f"vertical fields: {DEJAVU} not installed, not run")
        return
    from pikepdf import Array, Dictionary, Name, String
    fonts_src = os.path.join(work, "vertical-fonts.pdf")
    form_fonts_fixture(fonts_src)
    fonts = pikepdf.open(fonts_src)
    pdf = pikepdf.new()
    font = pdf.copy_foreign(fonts.Root.AcroForm.DR.Font.Whole)
    font.Encoding = Name("/Identity-V")
    page = pdf.add_blank_page(page_size=(100, 340))
    field = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("v"), V=String("ABCD"), F=4, P=page.obj,
        Rect=Array([30, 20, 70, 320]), DA=String("/Vert 20 Tf 0 0 0.6 rg")))
    page.Annots = Array([field])
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([field]), NeedAppearances=True,
                                                     DR=Dictionary(Font=Dictionary(Vert=font)),
                                                     DA=String("/Helv 0 Tf 0 g")))
    src = os.path.join(work, "vertical.pdf")
    pdf.save(src)
    fonts.close()
    for level in ("2b", "1b"):
        out = os.path.join(work, f"vertical-{level}.pdf")
        convert(src, out, level)
        converted = pikepdf.open(out)
        used = [str(f.BaseFont) for _, f in converted.pages[0].Annots[0].AP.N.Resources.Font.items()]
        check(used == ["/DejaVuSans"], f"vertical fields {level}: drawn in {used}")
        converted.close()
        for name, image in (("pdftoppm", poppler_page(out, work, f"vertical-{level}")),
                            ("mutool", mupdf_page(out, work, f"vertical-{level}")),
                            ("pdftoppm, the input", poppler_page(src, work, "vertical-in"))):
            crop = image.crop((30, 20, 70, 320))
            blue = Image.new("L", crop.size, 0)
            blue.putdata([255 if b - r > 60 else 0 for r, g, b in crop.getdata()])
            left, top, right, bottom = blue.getbbox() or (0, 0, 0, 0)
            print(f"vertical fields {level}: {name}: ink {left}..{right} across, {top}..{bottom} down")
            if name.endswith("the input"):
                continue
            check(bottom - top > right - left and abs((left + right) / 2 - 20) <= 3 and top <= 12,
                  f"vertical fields {level}: {name} does not draw the value down the middle from the top")
        text = run("pdftotext", out, "-").stdout.decode("utf-8", "replace")
        check("".join(text.split()) == "ABCD", f"vertical fields {level}: pdftotext reads {text!r}")
        r = run("qpdf", "--check", out) if shutil.which("qpdf") else None
        check(r is None or r.returncode == 0, f"vertical fields {level}: qpdf --check {r and r.stdout.decode()[-300:]}")
    r = run(TOOL, "pdfa", os.path.join(work, "vertical-2b.pdf"), "--level", "2b")
    verdict = r.stdout.decode().splitlines()[-1:]
    print(f"vertical fields 2b: our validator {verdict}")
    check(verdict == ["compliant: yes"], f"vertical fields 2b: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, "vertical-1b.pdf"), "vertical fields 1b", any_code=True)


NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
UNIJIS_V = "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UCS2-V"
UNIJIS = "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UCS2-H"
UNIJIS_UTF16 = "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UTF16-H"
# (font resource, value, drawn in the form's font at 2b, at 1b)
CJK_FORM_CASES = [("KozMin", "日本語のテスト", True, True), ("KozEmb", "日本語のテスト", True, True),
                  ("KozEmb", "日本漢字", False, False), ("KozU16", "𠮷野家のテスト", True, False)]


def vertical_columns_and_cmaps(work):
    """Two more fonts that write downwards, converted at 2b and 1b: the form fonts' DejaVu Sans in Identity-V
    in a multiline field 80 wide and 300 tall holding "AB" and "CD" on two lines, drawn as two columns from
    the right (the ink in pdftoppm and mutool in two stretches across, "AB"'s right of "CD"'s, each taller
    than wide); and a Japanese form's font in UniJIS-UCS2-V over a CID-keyed CFF program (cut from Noto Sans
    CJK JP, numbered by the CIDs the vertical CMap gives: the full stop's is its vertical form's, though the
    outline cut for it is the horizontal one) holding 日本語。, drawn in that font down the middle (ink taller
    than wide, centred across within 3 pixels). pdftotext reads each value's letters; qpdf, our validator at
    2b and Preflight at 1b pass (at 1b the vertical CMap is embedded made whole, each code mapped once)."""
    import pdfa_peers
    for need in (DEJAVU, NOTO_CJK, UNIJIS, UNIJIS_V):
        if not os.path.exists(need):
            print(f"vertical columns: {need} not installed, not run")
            return
    from pikepdf import Array, Dictionary, Name, String
    fonts_src = os.path.join(work, "vertical-columns-fonts.pdf")
    form_fonts_fixture(fonts_src)
    fonts = pikepdf.open(fonts_src)
    pdf = pikepdf.new()
    vert = pdf.copy_foreign(fonts.Root.AcroForm.DR.Font.Whole)
    vert.Encoding = Name("/Identity-V")
    fonts.close()
    program = pdfa_peers.japan1_program("日本語。", (UNIJIS_V, UNIJIS))
    descriptor = Dictionary(Type=Name.FontDescriptor, FontName=Name("/ABCDEF+KozMinPr6N-Regular"), Flags=6,
                            ItalicAngle=0, FontBBox=Array([-437, -340, 1144, 1317]), Ascent=1317, Descent=-349,
                            CapHeight=742, StemV=80, FontFile3=pdf.make_stream(program, Subtype=Name.CIDFontType0C))
    cid = pdf.make_indirect(Dictionary(
        Type=Name.Font, Subtype=Name.CIDFontType0, BaseFont=Name("/ABCDEF+KozMinPr6N-Regular"), DW=1000,
        CIDSystemInfo=Dictionary(Registry=String("Adobe"), Ordering=String("Japan1"), Supplement=6),
        FontDescriptor=pdf.make_indirect(descriptor)))
    koz = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/ABCDEF+KozMinPr6N-Regular"),
                                       Encoding=Name("/UniJIS-UCS2-V"), DescendantFonts=Array([cid])))
    page = pdf.add_blank_page(page_size=(200, 340))
    columns = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("c"), V=String("AB\rCD"), F=4, P=page.obj,
        Ff=1 << 12, Rect=Array([10, 20, 90, 320]), DA=String("/Vert 20 Tf 0 0 0.6 rg")))
    japanese = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("j"), V=String("日本語。"), F=4, P=page.obj,
        Rect=Array([130, 20, 170, 320]), DA=String("/Koz 20 Tf 0 0 0.6 rg")))
    page.Annots = Array([columns, japanese])
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([columns, japanese]), NeedAppearances=True,
                                                     DR=Dictionary(Font=Dictionary(Vert=vert, Koz=koz)),
                                                     DA=String("/Helv 0 Tf 0 g")))
    src = os.path.join(work, "vertical-columns.pdf")
    pdf.save(src)

    def stretches(flags):
        out, start = [], None
        for x, on in enumerate(flags + [False]):
            if on and start is None:
                start = x
            elif not on and start is not None:
                out.append((start, x))
                start = None
        return out

    for level in ("2b", "1b"):
        out = os.path.join(work, f"vertical-columns-{level}.pdf")
        convert(src, out, level)
        converted = pikepdf.open(out)
        for i, want in enumerate(("/DejaVuSans", "/ABCDEF+KozMinPr6N-Regular")):
            used = [str(f.BaseFont) for _, f in converted.pages[0].Annots[i].AP.N.Resources.Font.items()]
            check(used == [want], f"vertical columns {level}: field {i} drawn in {used}")
        converted.close()
        for name, image in (("pdftoppm", poppler_page(out, work, f"vertical-columns-{level}")),
                            ("mutool", mupdf_page(out, work, f"vertical-columns-{level}"))):
            blue = lambda crop: [[b - r > 60 for r, g, b in (crop.getpixel((x, y)) for x in range(crop.size[0]))]
                                 for y in range(crop.size[1])]
            rows = blue(image.crop((10, 20, 90, 320)))
            across = stretches([any(row[x] for row in rows) for x in range(80)])
            tall = [sum(1 for row in rows if any(row[a:b])) for a, b in across]
            print(f"vertical columns {level}: {name}: columns across {across}, {tall} tall")
            check(len(across) == 2 and all(t > b - a for t, (a, b) in zip(tall, across)) and across[1][0] > 40,
                  f"vertical columns {level}: {name} does not draw two columns from the right")
            rows = blue(image.crop((130, 20, 170, 320)))
            xs = [x for x in range(40) if any(row[x] for row in rows)]
            ys = [y for y, row in enumerate(rows) if any(row)]
            print(f"vertical columns {level}: {name}: 日本語。 ink {xs[:1]}..{xs[-1:]} across, {ys[:1]}..{ys[-1:]} down")
            check(xs and ys and ys[-1] - ys[0] > xs[-1] - xs[0] and abs((xs[0] + xs[-1]) / 2 - 20) <= 3,
                  f"vertical columns {level}: {name} does not draw 日本語。 down the middle")
        text = "".join(run("pdftotext", out, "-").stdout.decode("utf-8", "replace").split())
        for letters in ("AB", "CD", "日本語"):
            check(letters in text, f"vertical columns {level}: pdftotext misses {letters!r} in {text!r}")
        r = run("qpdf", "--check", out) if shutil.which("qpdf") else None
        check(r is None or r.returncode == 0, f"vertical columns {level}: qpdf --check {r and r.stdout.decode()[-300:]}")
    r = run(TOOL, "pdfa", os.path.join(work, "vertical-columns-2b.pdf"), "--level", "2b")
    verdict = r.stdout.decode().splitlines()[-1:]
    print(f"vertical columns 2b: our validator {verdict}")
    check(verdict == ["compliant: yes"], f"vertical columns 2b: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, "vertical-columns-1b.pdf"), "vertical columns 1b", any_code=True)


def cjk_form_fonts_fixture(path):
    """Text fields without appearances in an Acrobat-style Japanese form:
    their /DA names KozMinPr6N-Regular, a Type0 font in UniJIS-UCS2-H over
    an Adobe-Japan1 CIDFontType0, not embedded (the conversion embeds a
    substitute) or embedded as a CID-keyed CFF of the first value's glyphs
    (cut from Noto Sans CJK JP and numbered by the CIDs UniJIS-UCS2-H gives
    them), which lacks two characters of the third value; and the same
    program with the glyphs of 𠮷 (U+20BB7, beyond the Basic Multilingual
    Plane), 野 and 家 in UniJIS-UTF16-H, whose code for 𠮷 is its
    surrogate pair (not drawn at 1b: PDFBox Preflight finds no CID for the
    four-byte code in the embedded CMap)."""
    from pikepdf import Array, Dictionary, Name, String
    import pdfa_peers
    program = pdfa_peers.japan1_program(CJK_FORM_CASES[0][1] + "𠮷野家", (UNIJIS, UNIJIS_UTF16))

    pdf = pikepdf.new()

    def composite(name, data, encoding="/UniJIS-UCS2-H"):
        descriptor = Dictionary(Type=Name.FontDescriptor, FontName=Name("/" + name), Flags=6, ItalicAngle=0,
                                FontBBox=Array([-437, -340, 1144, 1317]), Ascent=1317, Descent=-349,
                                CapHeight=742, StemV=80)
        if data is not None:
            descriptor.FontFile3 = pdf.make_stream(data, Subtype=Name.CIDFontType0C)
        cid = pdf.make_indirect(Dictionary(
            Type=Name.Font, Subtype=Name.CIDFontType0, BaseFont=Name("/" + name), DW=1000,
            CIDSystemInfo=Dictionary(Registry=String("Adobe"), Ordering=String("Japan1"), Supplement=6),
            FontDescriptor=pdf.make_indirect(descriptor)))
        return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/" + name),
                                            Encoding=Name(encoding), DescendantFonts=Array([cid])))

    fonts = Dictionary(KozMin=composite("KozMinPr6N-Regular", None),
                       KozEmb=composite("ABCDEF+KozMinPr6N-Regular", program),
                       KozU16=composite("ABCDEF+KozMinPr6N-Regular", program, "/UniJIS-UTF16-H"),
                       Helv=pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
                                                         BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding)))
    save_text_fields(pdf, fonts, [(font, value) for font, value, *_ in CJK_FORM_CASES], path)


def cjk_form_fonts(work):
    """Converted at 2b, both values the form's font has every character of
    are drawn in it: in the substitute for the font that was not embedded
    (an Identity font by then) and in the embedded program under
    UniJIS-UCS2-H (pikepdf: the appearance's only font is the /DR font),
    pdftotext reads each back, and as both programs are Noto Sans CJK JP,
    pdftoppm's and mutool's ink in the two fields is within a tenth of each
    other; the value the embedded program lacks characters of is drawn in
    Helvetica with the warning. At 1b, whose validators ask every CMap but
    Identity to be embedded, the same, UniJIS-UCS2-H embedded. Our validator passes both outputs, qpdf --check passes and
    Preflight reports no code at 1b."""
    try:
        import fontTools  # noqa: F401
    except ImportError:
        print("cjk form fonts: fontTools not installed, not run")
        return
    for need in (NOTO_CJK, UNIJIS, UNIJIS_UTF16):
        if not os.path.exists(need):
            print(f"cjk form fonts: {need} not installed, not run")
            return
    src = os.path.join(work, "cjk-form.pdf")
    cjk_form_fonts_fixture(src)
    box = lambda i: (23, 35 + 45 * i - 30 + 3, 377, 35 + 45 * i - 3)
    ink = lambda image, i: sum(1 for v in image.crop(box(i)).getdata() if v < 160)
    for level, column in (("2b", 2), ("1b", 3)):
        out = os.path.join(work, f"cjk-form-{level}.pdf")
        report = convert(src, out, level)
        lost = [w for w in report.get("warnings", []) if "no font at hand" in w]
        want_lost = sum(1 for case in CJK_FORM_CASES if not case[column])
        want_start = "1 annotation has" if want_lost == 1 else f"{want_lost} annotations have"
        check(lost and lost[0].startswith(want_start),
              f"cjk form fonts {level}: the lost characters' warning {lost}")
        text = run("pdftotext", out, "-").stdout.decode("utf-8", "replace")
        r = run("qpdf", "--check", out) if shutil.which("qpdf") else None
        check(r is None or r.returncode == 0, f"cjk form fonts {level}: qpdf --check {r and r.stdout.decode()[-300:]}")
        pdf = pikepdf.open(out)
        widgets = list(pdf.pages[0].Annots)
        images = {"pdftoppm": poppler_page(out, work, f"cjk-form-{level}").convert("L"),
                  "mutool": mupdf_page(out, work, f"cjk-form-{level}").convert("L")}
        for i, case in enumerate(CJK_FORM_CASES):
            value, drawn = case[1], case[column]
            used = [str(f.BaseFont) for _, f in widgets[i].AP.N.Resources.Font.items()]
            want = "KozMinPr6N-Regular" if drawn else "Helvetica"
            check(len(used) == 1 and want in used[0], f"cjk form fonts {level}: {value!r} is drawn in {used}")
            if drawn:
                check(value in text, f"cjk form fonts {level}: pdftotext misses {value!r} (found {text!r})")
            for name, image in images.items():
                check(ink(image, i) > 0, f"cjk form fonts {level}: {name} shows nothing for {value!r}")
        for name, image in images.items():
            a, b = ink(image, 0), ink(image, 1)
            print(f"cjk form fonts {level}: {name} ink, substitute {a}, embedded program {b}")
            check(a > 0 and abs(a - b) <= a / 10, f"cjk form fonts {level}: {name} ink {a} against {b}")
        encoding = pdf.Root.AcroForm.DR.Font.KozEmb.Encoding
        embedded = isinstance(encoding, pikepdf.Stream) and encoding.get("/CMapName") == "/UniJIS-UCS2-H"
        check(embedded == (level == "1b"), f"cjk form fonts {level}: the CMap embedded: {embedded}")
        pdf.close()
        r = run(TOOL, "pdfa", out, "--level", level)
        verdict = r.stdout.decode().splitlines()[-1:]
        print(f"cjk form fonts {level}: our validator {verdict}")
        check(verdict == ["compliant: yes"], f"cjk form fonts {level}: our validator says {r.stdout.decode()[:300]}")
    preflight(os.path.join(work, "cjk-form-1b.pdf"), "cjk form fonts 1b", any_code=True)


def actions_fixture(path):
    pdf = pikepdf.new()
    for _ in range(2):
        pdf.add_blank_page(page_size=(200, 200))
    first, second = pdf.pages[0].obj, pdf.pages[1].obj

    def link(rect, **entries):
        d = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, Rect=rect,
                               Border=[0, 0, 0], **entries)
        return pdf.make_indirect(d)

    launch = pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.Launch, F=pikepdf.String("calc.exe")))
    script = pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("app.alert(1)")))
    printing = pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.Named, N=pikepdf.Name.Print))
    # A kept action whose chain goes on to a forbidden one stored apart.
    then = pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.Launch, F=pikepdf.String("rm.sh"),
                                                Win=pikepdf.Dictionary(F=pikepdf.String("cmd.exe"))))
    uri = pikepdf.Dictionary(S=pikepdf.Name.URI, URI=pikepdf.String("https://example.org/"), Next=then)
    goto = pikepdf.Dictionary(S=pikepdf.Name.GoTo, D=[second, pikepdf.Name.Fit])
    note = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text, Rect=[150, 150, 170, 170],
                              F=2, Contents=pikepdf.String("hidden"))
    first.Annots = pdf.make_indirect(pikepdf.Array([
        link([10, 10, 50, 30], A=launch),
        link([10, 40, 50, 60], A=script),
        link([10, 70, 50, 90], A=printing),
        link([10, 100, 50, 120], A=uri),
        link([10, 130, 50, 150], A=goto),
        pdf.make_indirect(note),
    ]))
    pdf.save(path)


def actions(work):
    src = os.path.join(work, "actions.pdf")
    actions_fixture(src)
    for level in ("2b", "1b"):
        out = os.path.join(work, f"actions-{level}.pdf")
        report = convert(src, out, level)
        warnings = report.get("warnings", [])
        check("1 hidden annotations removed from page 1" in warnings,
              f"actions {level}: no warning for the hidden note: {warnings}")
        with pikepdf.open(out) as pdf:
            first = pdf.pages[0].obj
            annots = list(first.get("/Annots", []))
            check(len(annots) == 5, f"actions {level}: {len(annots)} annotations left, expected the 5 links")
            kinds = []
            for annot in annots:
                action = annot.get("/A")
                if action is None:
                    kinds.append("none")
                    continue
                kinds.append(str(action.get("/S")))
                if action.get("/S") == pikepdf.Name.GoTo:
                    d = action.get("/D")
                    check(d is not None and len(d) == 2 and d[1] == pikepdf.Name.Fit,
                          f"actions {level}: go-to without a page destination: {d!r}")
            print(f"actions {level}: link actions {kinds}")
            # The links whose action was forbidden lose it; the others keep
            # theirs as they were.
            check(kinds == ["none", "none", "none", "/URI", "/GoTo"], f"actions {level}: actions {kinds}")
            check(str(annots[3].A.URI) == "https://example.org/", f"actions {level}: the URI changed")
            check(annots[4].A.D[0].objgen == pdf.pages[1].obj.objgen, f"actions {level}: the go-to link moved")
            # Every action left is a go-to or a URI; the go-to actions the
            # forbidden ones became lead to the first page, and nothing of a
            # script, a file or a field list stays in any action.
            left = []
            for obj in reachable(pdf):
                s = obj.get("/S")
                if obj.get("/Type") not in (None, pikepdf.Name.Action) or s not in (
                        pikepdf.Name.GoTo, pikepdf.Name.URI, pikepdf.Name.Launch, pikepdf.Name.JavaScript,
                        pikepdf.Name.Named):
                    continue
                left.append(str(s))
                for key in ("/JS", "/F", "/Fields", "/N", "/Win"):
                    check(key not in obj, f"actions {level}: an action keeps {key}")
                if s == pikepdf.Name.GoTo and obj.get("/D") is not None and obj.D[0].objgen != first.objgen:
                    check(obj.D[0].objgen == pdf.pages[1].obj.objgen, f"actions {level}: a go-to to {obj.D!r}")
                elif s == pikepdf.Name.GoTo:
                    d = obj.get("/D")
                    check(d is not None and len(d) == 2 and d[1] == pikepdf.Name.Fit,
                          f"actions {level}: a go-to leads to {d!r}, not the first page")
            print(f"actions {level}: actions in the file {sorted(left)}")
            check(all(s in ("/GoTo", "/URI") for s in left), f"actions {level}: actions left {left}")
        info = run("pdfinfo", out).stdout.decode()
        js = re.search(r"^JavaScript:\s*(\S+)", info, re.M)
        print(f"actions {level}: pdfinfo JavaScript: {js.group(1) if js else '?'}")
        check(js is not None and js.group(1) == "no", f"actions {level}: pdfinfo says JavaScript: {js and js.group(1)}")
    preflight(os.path.join(work, "actions-1b.pdf"))


def free_text_only_page(work):
    src = os.path.join(work, "free-text-only.pdf")
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [20 100 120 180] /BS << /W 1 /S /S >> "
        "/DA (/Helv 12 Tf 0 g) /Q 0 /F 4 /Contents (Only here) >>",
    ]
    data = b"%PDF-1.7\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += f"{number} 0 obj\n{body}\nendobj\n".encode()
    xref = len(data)
    data += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    data += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    data += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(src, "wb") as f:
        f.write(data)
    for level in ("1b", "2b", "2u", "3b"):
        out = os.path.join(work, f"free-text-only-{level}.pdf")
        convert(src, out, level)
        if not os.path.exists(out):
            continue
        fonts = run("pdffonts", out).stdout.decode()
        check(re.search(r"Helvetica.* yes +yes", fonts) is not None, f"free text only {level}: pdffonts {fonts}")
        text = run("pdftotext", out, "-").stdout.decode()
        check("Only here" in " ".join(text.split()), f"free text only {level}: pdftotext {text!r}")
        if level == "1b":
            preflight(out, "free text only 1b", any_code=True)


def preflight(pdf, label="actions 1b", any_code=False):
    """Preflight's codes on a file at 1b: none of its families 5 and 6 (of
    any family with `any_code`). Queued: the files are validated together
    by one JVM when every part has run."""
    import pdfa_peers

    def then(results):
        if results is None:
            print(f"{label}: PDFBox Preflight not installed, not run")
            return
        codes, returncode = results[0]
        families = [c for c in codes if any_code or c.split(".")[0] in ("5", "6")]
        print(f"{label}: Preflight codes {codes or 'none'}")
        check(not families and (returncode == 0 or codes), f"{label}: Preflight reports {families or returncode}")

    pdfa_peers.preflight_later([pdf], then)


with tempfile.TemporaryDirectory() as work:
    forms(work)
    drawn_kinds(work)
    icons_and_fonts(work)
    form_fonts(work)
    opentype_fields(work)
    composed_values(work)
    composed_in_lacking_font(work)
    mark_at_128(work)
    comb_fields(work)
    comb_marks(work)
    symbol_fields(work)
    vertical_fields(work)
    vertical_columns_and_cmaps(work)
    cjk_form_fonts(work)
    actions(work)
    free_text_only_page(work)
    import pdfa_peers
    pdfa_peers.preflight_pending()

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("all checks passed")
