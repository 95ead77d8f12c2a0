#!/usr/bin/python3
"""Fixtures for the "simple_range_notdef" step: one page per way of showing
text (Tj, TJ, ' and "), each line holding control code 0x01 between two
words and code 0x81, above /LastChar, in the middle of a word. The font is
Liberation Sans cut to printable ASCII by fontTools and embedded as a
nonsymbolic TrueType font under WinAnsiEncoding with /FirstChar 1 and
/LastChar 126, so that code 1 has a /Widths entry (the .notdef glyph's
advance) and code 0x81 falls back to /MissingWidth.

    bench/pdfa/make_range_notdef.py [--first32] OUT.pdf

With --first32 the range starts at 32, so that code 1 lies outside it too
and no encoding repair can reach it.

Exit 77 when pikepdf, fontTools or the font is missing.
"""
import io
import sys

try:
    import pikepdf
    from fontTools import subset
    from fontTools.ttLib import TTFont
except ImportError as error:
    print(f"make_range_notdef.py: {error}", file=sys.stderr)
    sys.exit(77)

FONT = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def program():
    try:
        font = TTFont(FONT)
    except OSError:
        print(f"make_range_notdef.py: {FONT} missing", file=sys.stderr)
        sys.exit(77)
    options = subset.Options()
    options.notdef_outline = True
    options.glyph_names = True
    sub = subset.Subsetter(options)
    sub.populate(unicodes=range(0x20, 0x7F))
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    font = TTFont(io.BytesIO(out.getvalue()))
    scale = 1000.0 / font["head"].unitsPerEm
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    widths = [round(hmtx[".notdef"][0] * scale)]  # code 1
    widths += [0] * (31 - 1)                      # codes 2 to 31
    widths += [round(hmtx[cmap[c]][0] * scale) for c in range(32, 127)]
    return out.getvalue(), widths


LINES = {
    "Tj": "BT /F1 14 Tf 72 700 Td (Hello\\001World mid\\201word) Tj ET",
    "TJ": "BT /F1 14 Tf 72 700 Td [(Hello\\001Wor) -120 (ld mid\\201wo) 80 (rd)] TJ ET",
    "quote": "BT /F1 14 Tf 16 TL 72 716 Td (Hello\\001World mid\\201word) ' ET",
    "dquote": "BT /F1 14 Tf 16 TL 72 716 Td 3 1.5 (Hello\\001World mid\\201word) \" ET",
    "spacing": "BT /F1 14 Tf 2 Tw 0.8 Tc 72 700 Td (Hello\\001World mid\\201word) Tj ET",
}


def main():
    args = sys.argv[1:]
    first32 = "--first32" in args
    args = [a for a in args if a != "--first32"]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    data, widths = program()
    first = 1
    if first32:
        widths, first = widths[31:], 32
    pdf = pikepdf.new()
    stream = pikepdf.Stream(pdf, data)
    stream.Length1 = len(data)
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/LiberationSans"), Flags=32,
        FontBBox=[-200, -300, 1200, 1000], ItalicAngle=0, Ascent=905, Descent=-212, CapHeight=729,
        StemV=80, MissingWidth=500, FontFile2=pdf.make_indirect(stream)))
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/LiberationSans"),
        FirstChar=first, LastChar=126, Widths=widths, Encoding=pikepdf.Name.WinAnsiEncoding,
        FontDescriptor=descriptor))
    for name, line in LINES.items():
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 400, 760],
                                  Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                                  Contents=pdf.make_stream(line.encode("latin-1")))
        pdf.pages.append(pikepdf.Page(page))
    pdf.save(args[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
