#!/usr/bin/python3
"""Fixtures for the "subset_missing_glyphs" and "symbolic_notdef" steps:
fonts whose programs cannot draw a code the page shows, each shown by Tj,
by TJ with a number and by ' with words after the code, so that a blanked
code that moved its neighbours would show.

    bench/pdfa/make_subset_notdef.py OUTDIR

- type1.pdf: URW NimbusRoman-Regular.t1 with /eacute taken out of its
  CharStrings (t1Lib's eexec), embedded as the subset /ABCDEF+NimbusRoman
  under WinAnsiEncoding and showing "café au lait"; /Widths from the AFM,
  so é keeps its declared 444.
- truetype.pdf: Liberation Sans cut by fontTools to the letters of "the
  quick brown fox" without "k", embedded as the nonsymbolic subset
  /ABCDEF+LiberationSans under WinAnsiEncoding; /Widths of the whole face.
- symbolic.pdf: URW StandardSymbolsPS.t1 (built-in encoding, Symbolic
  flag) showing Greek letters around code 0x81, which its encoding does not
  name (declared 500 wide).

Exit 77 when pikepdf, fontTools or a font is missing.
"""
import os
import re
import sys

try:
    import pikepdf
    from fontTools import subset, t1Lib
    from fontTools.misc import eexec
    from fontTools.ttLib import TTFont
except ImportError as error:
    print(f"make_subset_notdef.py: {error}", file=sys.stderr)
    sys.exit(77)

URW = "/usr/share/fonts/type1/urw-base35/"
ROMAN = URW + "NimbusRoman-Regular"
SYMBOL = URW + "StandardSymbolsPS"
SANS = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def afm_widths(path):
    """Code to width of the AFM's encoded glyphs, and name to width."""
    by_code, by_name = {}, {}
    for line in open(path, encoding="latin-1"):
        m = re.match(r"C (-?\d+) ; WX (\d+) ; N (\S+)", line)
        if m:
            code, width, name = int(m.group(1)), int(m.group(2)), m.group(3)
            by_name[name] = width
            if code >= 0:
                by_code[code] = width
    return by_code, by_name


def without_glyph(path, glyph):
    data, _ = t1Lib.read(path)
    rebuilt = b""
    for encrypted, chunk in t1Lib.findEncryptedChunks(data):
        if encrypted:
            plain, _ = eexec.decrypt(chunk, 55665)
            m = re.search(rb"/" + glyph + rb" (\d+) (RD|-\|) ", plain)
            end = m.end() + int(m.group(1))
            tail = re.match(rb" *(ND|\|-)[ \r\n]*", plain[end:])
            plain = plain[:m.start()] + plain[end + tail.end():]
            chunk, _ = eexec.encrypt(plain, 55665)
        rebuilt += chunk
    return rebuilt


def plain_t1(path):
    data, _ = t1Lib.read(path)
    return data


def lengths(program):
    """/Length1, /Length2 and /Length3 of a plain Type 1 program: clear
    text, binary eexec part, and the zeros after it."""
    clear = encrypted = rest = 0
    seen = False
    for is_encrypted, chunk in t1Lib.findEncryptedChunks(program):
        if is_encrypted:
            encrypted += len(chunk)
            seen = True
        elif seen:
            rest += len(chunk)
        else:
            clear += len(chunk)
    return clear, encrypted, rest


def lines(text):
    """Tj, TJ with a number, and ' of the same bytes."""
    a, b = text[: len(text) // 2], text[len(text) // 2:]
    return (b"BT /F1 20 Tf 20 120 Td 24 TL (" + text + b") Tj "
            b"T* [(" + a + b") -150 (" + b + b")] TJ "
            b"(" + text + b") ' ET")


def page(pdf, font, content):
    p = pdf.add_blank_page(page_size=(400, 160))
    p.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    p.obj.Contents = pdf.make_stream(content)


def type1_file(out, program, base, flags, widths, encoding, content):
    pdf = pikepdf.new()
    stream = pdf.make_stream(program)
    stream.Length1, stream.Length2, stream.Length3 = lengths(program)
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + base), Flags=flags,
        FontBBox=[-200, -300, 1100, 1000], ItalicAngle=0, Ascent=900, Descent=-250, CapHeight=700, StemV=80,
        FontFile=stream))
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/" + base),
        FirstChar=32, LastChar=255, Widths=widths, FontDescriptor=descriptor))
    if encoding:
        font.Encoding = pikepdf.Name(encoding)
    page(pdf, font, content)
    pdf.save(out)


def truetype_file(out, tmp):
    text = "the quick brown fox"
    face = TTFont(SANS)
    cmap = face.getBestCmap()
    upem = face["head"].unitsPerEm
    hmtx = face["hmtx"]
    # WinAnsi codes 32..126 are ASCII.
    widths = [round(hmtx[cmap[c]][0] * 1000 / upem) if c in cmap else 0 for c in range(32, 127)]
    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.layout_features = []
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted({ord(c) for c in text if c != "k"}))
    subsetter.subset(face)
    path = os.path.join(tmp, "sans-sub.ttf")
    face.save(path)
    pdf = pikepdf.new()
    program = open(path, "rb").read()
    stream = pdf.make_stream(program)
    stream.Length1 = len(program)
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/ABCDEF+LiberationSans"), Flags=32,
        FontBBox=[-200, -300, 1100, 1000], ItalicAngle=0, Ascent=905, Descent=-212, CapHeight=716, StemV=80,
        FontFile2=stream))
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/ABCDEF+LiberationSans"),
        FirstChar=32, LastChar=126, Widths=widths, Encoding=pikepdf.Name.WinAnsiEncoding,
        FontDescriptor=descriptor))
    page(pdf, font, lines(text.encode()))
    pdf.save(out)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for need in (ROMAN + ".t1", ROMAN + ".afm", SYMBOL + ".t1", SYMBOL + ".afm", SANS):
        if not os.path.exists(need):
            print(f"make_subset_notdef.py: {need} is missing", file=sys.stderr)
            return 77
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    _, roman = afm_widths(ROMAN + ".afm")
    # WinAnsi names of 32..255 for the widths, as the font's encoding shows them.
    winansi = [bytes([c]).decode("cp1252", "replace") for c in range(32, 256)]
    from fontTools.agl import UV2AGL
    widths = [roman.get(UV2AGL.get(ord(ch), ""), 0) for ch in winansi]
    type1_file(os.path.join(out, "type1.pdf"), without_glyph(ROMAN + ".t1", b"eacute"), "ABCDEF+NimbusRoman",
               32, widths, "/WinAnsiEncoding", lines("café au lait".encode("cp1252")))

    by_code, _ = afm_widths(SYMBOL + ".afm")
    symbol_widths = [by_code.get(c, 0) for c in range(32, 256)]
    # alpha beta, code 0x81 (no glyph in the built-in encoding, but a width
    # declared for it), gamma delta.
    symbol_widths[0x81 - 32] = 500
    type1_file(os.path.join(out, "symbolic.pdf"), plain_t1(SYMBOL + ".t1"), "StandardSymbolsPS", 4,
               symbol_widths, None, lines(b"ab \x81 gd"))

    truetype_file(os.path.join(out, "truetype.pdf"), out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
