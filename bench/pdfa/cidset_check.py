#!/usr/bin/python3
"""Every /CIDSet of a file against the glyphs fontTools reads from the
CIDFont's embedded program.

    bench/pdfa/cidset_check.py FILE...

For a CIDFontType2 font (glyph ids under /Identity, or through its
/CIDToGIDMap stream) the CIDs are those whose glyph is in the program; for
a CIDFontType0 font the charset's CIDs (a CID-keyed CFF program) or the
glyph ids. "present" counts every glyph of the program, "drawn" only those
with an outline (a glyf entry with contours, a charstring that draws);
both are printed, and the check holds the CIDSet against "present". Prints
a line per CIDFont and a total; exit 1 on a difference, 77 without pikepdf
or fontTools.
"""
import io
import sys

try:
    import pikepdf
    from fontTools.cffLib import CFFFontSet
    from fontTools.pens.recordingPen import RecordingPen
    from fontTools.ttLib import TTFont
except ImportError as error:
    print(f"cidset_check.py: {error}", file=sys.stderr)
    sys.exit(77)


def bits(data):
    return {i * 8 + b for i, byte in enumerate(data) for b in range(8) if byte & (0x80 >> b)}


def program_cids(cid_font, descriptor):
    if "/FontFile2" in descriptor:
        font = TTFont(io.BytesIO(descriptor.FontFile2.read_bytes()))
        order = font.getGlyphOrder()
        glyf = font["glyf"] if "glyf" in font else None
        drawn_glyphs = {g for g, name in enumerate(order) if glyf is not None and glyf[name].numberOfContours != 0}
        gids = range(len(order))
        mapping = cid_font.get("/CIDToGIDMap")
        if isinstance(mapping, pikepdf.Stream):
            data = mapping.read_bytes()
            cid_to_gid = {c: (data[2 * c] << 8) | data[2 * c + 1] for c in range(len(data) // 2)}
        else:
            cid_to_gid = {g: g for g in gids}
        present = {c for c, g in cid_to_gid.items() if g < len(order)}
        drawn = {c for c, g in cid_to_gid.items() if g in drawn_glyphs}
        return present, drawn
    data = descriptor.FontFile3.read_bytes()
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    top = cff[cff.fontNames[0]]
    charset = top.charset
    strings = top.CharStrings
    present, drawn = set(), set()
    for gid, name in enumerate(charset):
        cid = int(name[3:]) if name.startswith("cid") else gid
        present.add(cid)
        pen = RecordingPen()
        strings[name].draw(pen)
        if any(op not in ("moveTo", "closePath", "endPath") for op, _ in pen.value):
            drawn.add(cid)
    return present, drawn


def main():
    fonts = differ = 0
    for path in sys.argv[1:]:
        pdf = pikepdf.open(path)
        for obj in pdf.objects:
            if not isinstance(obj, pikepdf.Dictionary) or obj.get("/Subtype") not in ("/CIDFontType0", "/CIDFontType2"):
                continue
            descriptor = obj.get("/FontDescriptor")
            if descriptor is None or "/CIDSet" not in descriptor:
                continue
            fonts += 1
            cidset = bits(descriptor.CIDSet.read_bytes())
            try:
                present, drawn = program_cids(obj, descriptor)
            except Exception as error:  # noqa: BLE001 - a program fontTools cannot read is reported
                print(f"{path} {obj.get('/BaseFont')}: program not read ({error})")
                differ += 1
                continue
            extra, missing = cidset - present, present - cidset
            status = "same" if not extra and not missing else f"{len(extra)} set but absent, {len(missing)} present but unset"
            print(f"{path} {obj.get('/BaseFont')}: CIDSet {len(cidset)}, present {len(present)}, drawn {len(drawn)}: {status}")
            if extra or missing:
                differ += 1
    print(f"cidset: {fonts} CIDFonts with a CIDSet, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
