#!/usr/bin/python3
"""The blank space glyph of the .notdef repairs, against fontTools, FreeType
and qpdf.

    bench/pdfa/blank_space_check.py --dump PDFA_NOTDEF_DUMP --type1-dump PDFA_TYPE1_DUMP [--work DIR]

Two fonts without a space glyph are made with fontTools: a URW Type 1
program (NimbusRoman-Regular.t1) whose /space charstring is deleted from
its decrypted private part (t1Lib's eexec), and a bare CFF program cut by
fontTools' subsetter from NimbusSans-Regular.otf to the letters of "Hello
World" without U+0020. Each is embedded in a one-page file showing "Hello
World" (pikepdf), /Widths naming the space width 250 and 278 respectively.
`pdfa_notdef_dump blank` (add_blank_space_glyph) then rewrites them, and:

- fontTools opens each rewritten program with a glyph "space" of the width
  the font declares and no outline (a RecordingPen records nothing);
- every other glyph draws the same outline as before (RecordingPen values
  equal) with the same width;
- FreeType opens the program (pdfa_type1_dump freetype: FT_New_Memory_Face),
  with one glyph more than before;
- qpdf --check of the rewritten file is clean.

The "notdef_refs" step on the same Type 1 file must keep "Hello World" in
pdftotext and give no "spaces were redirected" warning, and its rewritten
program must hold a /space charstring for t1Lib.

The same step's copy of a .notdef: the URW Type 1 program with its .notdef
charstring replaced by the A's (so that the .notdef draws), and a bare CFF
program cut from NimbusSans-Regular.otf to A, B and uni021A with the same
change (fontTools' cffLib), each embedded with
/Differences [66 /.notdef] and "ABA" shown. After `pdfa_notdef_dump
notdef_refs`, code 66 names another glyph, which fontTools reads with the
.notdef's outline and width (every other glyph unchanged) and FreeType
opens; pdftoppm draws the page as it drew the input (where poppler draws
the .notdef) and pdftoppm and mutool as they draw the same file with
code 66 sent to /A; pdftotext gives the input's text; qpdf --check is
clean. Twice: with every name of the font in the glyph list (poppler reads
the .notdef as no text) and with /uni021A beside it (poppler then reads it
as the code's letter).

Exit 1 when a check fails, 77 when a peer is missing.
"""
import argparse
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import pikepdf
    from fontTools import subset, t1Lib
    from fontTools.cffLib import CFFFontSet
    from fontTools.misc import eexec
    from fontTools.pens.recordingPen import RecordingPen
    from fontTools.ttLib import TTFont
except ImportError as error:
    print(f"blank_space_check.py: {error}", file=sys.stderr)
    sys.exit(77)

URW_T1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1"
URW_OTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
TEXT = "Hello World"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def t1_without_space(out):
    """The URW program with /space taken out of CharStrings, plain form."""
    data, _ = t1Lib.read(URW_T1)
    chunks = t1Lib.findEncryptedChunks(data)
    rebuilt = b""
    for encrypted, chunk in chunks:
        if encrypted:
            plain, _ = eexec.decrypt(chunk, 55665)
            m = re.search(rb"/space (\d+) RD ", plain) or re.search(rb"/space (\d+) -\| ", plain)
            start, length = m.start(), int(m.group(1))
            end = m.end() + length
            tail = re.match(rb" *(ND|\|-)[ \r\n]*", plain[end:])
            plain = plain[:start] + plain[end + tail.end():]
            plain = plain.replace(b"/CharStrings ", b"/CharStrings ", 1)
            chunk, _ = eexec.encrypt(plain, 55665)
        rebuilt += chunk
    with open(out, "wb") as f:
        f.write(rebuilt)
    return rebuilt


def t1_with_drawn_notdef(out):
    """The URW program whose .notdef charstring is the A's, plain form."""
    data, _ = t1Lib.read(URW_T1)
    rebuilt = b""
    for encrypted, chunk in t1Lib.findEncryptedChunks(data):
        if encrypted:
            plain, _ = eexec.decrypt(chunk, 55665)
            a = re.search(rb"/A (\d+) RD ", plain)
            a_bytes = plain[a.end():a.end() + int(a.group(1))]
            notdef = re.search(rb"/\.notdef (\d+) RD ", plain)
            end = notdef.end() + int(notdef.group(1))
            plain = (plain[:notdef.start()] + b"/.notdef " + str(len(a_bytes)).encode() + b" RD " + a_bytes +
                     plain[end:])
            chunk, _ = eexec.encrypt(plain, 55665)
        rebuilt += chunk
    with open(out, "wb") as f:
        f.write(rebuilt)
    return rebuilt


def cff_with_drawn_notdef(tmp):
    """NimbusSans-Regular.otf cut by fontTools to A, B and uni021A, its
    .notdef charstring made the A's (bare CFF)."""
    path = os.path.join(tmp, "drawn-notdef.otf")
    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = []
    font = TTFont(URW_OTF)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[0x41, 0x42, 0x21A])
    subsetter.subset(font)
    font.save(path)
    reader = TTFont(path)
    cff = reader["CFF "].cff
    charstrings = cff[cff.fontNames[0]].CharStrings
    a, notdef = charstrings["A"], charstrings[".notdef"]
    a.decompile()
    notdef.program, notdef.bytecode = list(a.program), None
    out = io.BytesIO()
    cff.compile(out, reader)
    return out.getvalue()


def embed_notdef(path, program, name_66, more, cff=False):
    pdf = pikepdf.new()
    name = "/ABCDEF+NimbusSans-Regular" if cff else "/NimbusRoman-Regular"
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name(name), Flags=34,
        FontBBox=[-168, -281, 1000, 924], ItalicAngle=0, Ascent=900, Descent=-200, CapHeight=700, StemV=80))
    if cff:
        descriptor.FontFile3 = pdf.make_stream(program, Subtype=pikepdf.Name.Type1C)
    else:
        descriptor.FontFile = pdf.make_stream(program)
    width = 667 if cff else 722
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name(name),
        FirstChar=65, LastChar=66 + len(more), Widths=[width] * (2 + len(more)), FontDescriptor=descriptor,
        Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                    Differences=[66] + [pikepdf.Name(n) for n in [name_66] + more])))
    page = pdf.add_blank_page(page_size=(300, 100))
    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    page.obj.Contents = pdf.make_stream(b"BT /F1 36 Tf 20 30 Td (ABA" + b"C" * len(more) + b") Tj ET")
    pdf.save(path)


def differences_of(path):
    with pikepdf.open(path) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/Font":
                return [str(x) if isinstance(x, pikepdf.Name) else int(x) for x in obj.Encoding.Differences]
    return []


def ae(one, two):
    run = subprocess.run(["compare", "-metric", "AE", one, two, "null:"], capture_output=True, text=True)
    return run.stderr.strip().split(" ")[0]


def notdef_copy(args, tmp):
    # Poppler reads the input's .notdef as no text while every name of the
    # font is in its glyph list, and as the code's letter once one is not
    # (uni021A): the copy must read the same in both.
    for cff in (False, True):
        for kind, more in (("notdef copy", []), ("notdef copy, a name outside the list", ["/uni021A"])):
            notdef_copy_of(args, tmp, ("CFF " if cff else "") + kind, more, cff)


def notdef_copy_of(args, tmp, kind, more, cff):
    if cff:
        program = cff_with_drawn_notdef(tmp)
    else:
        program = t1_with_drawn_notdef(os.path.join(tmp, "drawn-notdef.t1"))
    src, out, ref = (os.path.join(tmp, n) for n in ("notdef.pdf", "step-notdef.pdf", "notdef-as-A.pdf"))
    embed_notdef(src, program, "/.notdef", more, cff)
    embed_notdef(ref, program, "/A", more, cff)
    run = subprocess.run([args.dump, "notdef_refs", src, out], capture_output=True, text=True)
    check(run.returncode == 0 and "notdef_refs 1" in run.stdout, f"{kind}: {' / '.join(run.stdout.strip().splitlines())}")
    if run.returncode != 0:
        return
    names, code = {}, 0
    for item in differences_of(out):
        if isinstance(item, int):
            code = item
        else:
            names[code], code = item, code + 1
    name = names.get(66)
    check(name not in (None, "/.notdef"), f"{kind}: code 66 names {name}")
    if cff:
        before, after = cff_glyphs(program), cff_glyphs(program_of(out))
    else:
        before, after = t1_glyphs(program, tmp), t1_glyphs(program_of(out), tmp)
    glyph = (name or "/")[1:]
    check(glyph in after and after[glyph] == before[".notdef"] and before[".notdef"][1] != [],
          f"{kind}: {glyph} draws the .notdef's outline at its width {before['.notdef'][0]}")
    changed = [n for n in before if after.get(n) != before[n]]
    check(not changed and len(after) == len(before) + 1, f"{kind}: every other glyph as before (changed {changed[:5]})")
    program_path = os.path.join(tmp, "program-notdef.bin")
    with open(program_path, "wb") as f:
        f.write(program_of(out))
    ft = subprocess.run([args.type1_dump, "freetype", program_path], capture_output=True, text=True)
    check(ft.returncode == 0 and ft.stdout.strip() == f"freetype {len(after)}",
          f"{kind}: FreeType opens it: {ft.stdout.strip() or ft.stderr.strip()} (fontTools {len(after)} glyphs)")
    q = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True)
    check(q.returncode == 0, f"{kind}: qpdf --check")
    texts = [subprocess.run(["pdftotext", p, "-"], capture_output=True, text=True).stdout for p in (src, out)]
    check(texts[0] == texts[1], f"{kind}: pdftotext gives {texts[1].strip()!r} as for the input")
    if not shutil.which("pdftoppm") or not shutil.which("compare"):
        return
    for stem, path in (("n-in", src), ("n-out", out), ("n-ref", ref)):
        subprocess.run(["pdftoppm", "-r", "150", "-png", "-singlefile", path, os.path.join(tmp, stem)])
    png = lambda stem: os.path.join(tmp, stem + ".png")
    check(ae(png("n-in"), png("n-out")) == "0", f"{kind}: pdftoppm draws the input's .notdef: AE {ae(png('n-in'), png('n-out'))}")
    check(ae(png("n-ref"), png("n-out")) == "0", f"{kind}: pdftoppm as with /A at 66: AE {ae(png('n-ref'), png('n-out'))}")
    if shutil.which("mutool"):
        for stem, path in (("m-out", out), ("m-ref", ref)):
            subprocess.run(["mutool", "draw", "-q", "-r", "150", "-o", png(stem), path, "1"], capture_output=True)
        check(ae(png("m-ref"), png("m-out")) == "0", f"{kind}: mutool as with /A at 66: AE {ae(png('m-ref'), png('m-out'))}")


def t1_glyphs(data, tmp):
    path = os.path.join(tmp, "read.t1")
    if b"cleartomark" not in data[-600:]:
        data += b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
    with open(path, "wb") as f:
        f.write(data)
    font = t1Lib.T1Font(path)
    font.parse()
    return glyph_records(font.getGlyphSet())


def cff_glyphs(data):
    fontset = CFFFontSet()
    fontset.decompile(io.BytesIO(data), None)
    top = fontset[fontset.fontNames[0]]
    return glyph_records(top.CharStrings)


def glyph_records(glyphs):
    out = {}
    for name in list(glyphs.keys()):
        pen = RecordingPen()
        glyph = glyphs[name]
        glyph.draw(pen)
        out[name] = (glyph.width, pen.value)
    return out


def bare_cff_without_space(tmp):
    path = os.path.join(tmp, "sub.otf")
    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = []
    font = TTFont(URW_OTF)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted({ord(c) for c in TEXT if c != " "}))
    subsetter.subset(font)
    font.save(path)
    reader = TTFont(path)
    return reader.reader["CFF "]


def embed(path, program, key, widths, encoding_extra):
    pdf = pikepdf.new()
    stream = pdf.make_stream(program)
    if key == "/FontFile3":
        stream.Subtype = pikepdf.Name.Type1C
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/ABCDEF+Test"), Flags=32,
        FontBBox=[0, -200, 1000, 900], ItalicAngle=0, Ascent=900, Descent=-200, CapHeight=700, StemV=80,
        CharSet=pikepdf.String("/" + "/".join(sorted({c for c in TEXT if c != " "})))))
    descriptor[key] = stream
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/ABCDEF+Test"),
        FirstChar=32, LastChar=32 + len(widths) - 1, Widths=widths, FontDescriptor=descriptor))
    if encoding_extra:
        font.Encoding = pikepdf.Name.WinAnsiEncoding
    page = pdf.add_blank_page(page_size=(300, 100))
    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    page.obj.Contents = pdf.make_stream(b"BT /F1 24 Tf 20 40 Td (" + TEXT.encode() + b") Tj ET")
    pdf.save(path)


def program_of(path):
    with pikepdf.open(path) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/FontDescriptor":
                for key in ("/FontFile", "/FontFile3"):
                    if key in obj:
                        return bytes(obj[key].read_bytes())
    return None


def compare(kind, before, after, width, freetype_dump, program_path):
    check("space" not in before, f"{kind}: the input program has no space glyph")
    check("space" in after, f"{kind}: the rewritten program has a glyph space")
    if "space" in after:
        w, outline = after["space"]
        check(abs(w - width) < 0.5, f"{kind}: space advances {w} (expected {width})")
        check(outline == [], f"{kind}: space draws no outline ({len(outline)} pen operations)")
    others = [n for n in before if n in after and before[n] != after[n]]
    missing = [n for n in before if n not in after]
    check(not others and not missing,
          f"{kind}: {len(before)} other glyphs draw the same outline and width (changed {others[:5]}, missing {missing[:5]})")
    ft = subprocess.run([freetype_dump, "freetype", program_path], capture_output=True, text=True)
    check(ft.returncode == 0 and ft.stdout.strip() == f"freetype {len(after)}",
          f"{kind}: FreeType opens it: {ft.stdout.strip() or ft.stderr.strip()} (fontTools {len(after)} glyphs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--type1-dump", required=True)
    parser.add_argument("--work")
    args = parser.parse_args()
    for need in (URW_T1, URW_OTF, args.dump, args.type1_dump):
        if not os.path.exists(need):
            print(f"blank_space_check.py: {need} is missing", file=sys.stderr)
            return 77
    if not shutil.which("qpdf") or not shutil.which("pdftotext"):
        return 77
    tmp = args.work or tempfile.mkdtemp()
    os.makedirs(tmp, exist_ok=True)
    try:
        return run(args, tmp)
    finally:
        if not args.work:
            shutil.rmtree(tmp, ignore_errors=True)


def run(args, tmp):

    t1 = t1_without_space(os.path.join(tmp, "nospace.t1"))
    embed(os.path.join(tmp, "t1.pdf"), t1, "/FontFile", [250] + [500] * 94, False)
    cff = bare_cff_without_space(tmp)
    embed(os.path.join(tmp, "cff.pdf"), cff, "/FontFile3", [278] + [556] * 94, True)

    for kind, source in (("Type 1", "t1.pdf"), ("CFF", "cff.pdf")):
        src, out = os.path.join(tmp, source), os.path.join(tmp, "blank-" + source)
        run = subprocess.run([args.dump, "blank", src, out], capture_output=True, text=True)
        check(run.returncode == 0 and "added" in run.stdout, f"{kind}: add_blank_space_glyph: {run.stdout.strip()}")
        if run.returncode != 0:
            continue
        before_bytes, after_bytes = program_of(src), program_of(out)
        program_path = os.path.join(tmp, "program-" + source + ".bin")
        with open(program_path, "wb") as f:
            f.write(after_bytes)
        if kind == "Type 1":
            before, after = t1_glyphs(before_bytes, tmp), t1_glyphs(after_bytes, tmp)
            compare(kind, before, after, 250, args.type1_dump, program_path)
        else:
            before, after = cff_glyphs(before_bytes), cff_glyphs(after_bytes)
            compare(kind, before, after, 278, args.type1_dump, program_path)
        q = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True)
        check(q.returncode == 0, f"{kind}: qpdf --check: {q.stdout.strip().splitlines()[-1] if q.stdout else q.stderr.strip()}")
        text = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True).stdout.strip()
        check(text == TEXT, f"{kind}: pdftotext gives {text!r}")

    # The step on the Type 1 file: the space stays a space.
    src, out = os.path.join(tmp, "t1.pdf"), os.path.join(tmp, "step-t1.pdf")
    run = subprocess.run([args.dump, "notdef_refs", src, out], capture_output=True, text=True)
    check(run.returncode == 0 and "warning" not in run.stdout,
          f"notdef_refs: {' / '.join(run.stdout.strip().splitlines())} (no redirect warning)")
    text = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True).stdout.strip()
    check(text == TEXT, f"notdef_refs: pdftotext gives {text!r}")
    after = t1_glyphs(program_of(out), tmp)
    check("space" in after and after["space"][1] == [], "notdef_refs: t1Lib reads a blank /space charstring")
    # The glyph at the space is blank: the page draws as one whose text
    # moves over the space by its width instead of showing it.
    reference = os.path.join(tmp, "reference.pdf")
    with pikepdf.open(out) as pdf:
        pdf.pages[0].obj.Contents = pdf.make_stream(b"BT /F1 24 Tf 20 40 Td [(Hello) -250 (World)] TJ ET")
        pdf.save(reference)
    if shutil.which("pdftoppm") and shutil.which("compare"):
        for name, path in (("step", out), ("reference", reference)):
            subprocess.run(["pdftoppm", "-r", "150", "-png", "-singlefile", path, os.path.join(tmp, name)])
        ae = subprocess.run(["compare", "-metric", "AE", os.path.join(tmp, "step.png"),
                             os.path.join(tmp, "reference.png"), "null:"], capture_output=True, text=True)
        check(ae.stderr.strip().split(" ")[0] == "0",
              f"notdef_refs: the render differs from the text without its space in {ae.stderr.strip()} pixels")
    notdef_copy(args, tmp)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
