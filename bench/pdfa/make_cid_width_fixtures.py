#!/usr/bin/python3
"""Files for cid_widths_check.py that the corpus lacks, made at run time and
never committed:

- noto-cff.pdf: a Type0 font over a CID-keyed CFF program cut from
  NotoSansCJK-Regular.ttc (fontTools' subsetter, ROS kept) showing "Ag日本語",
  its /W deliberately wrong (every shown CID declared 500, /DW 1000);
- noadv.pdf: a Type0 font over Liberation Sans whose head says
  indexToLocFormat 2 and hhea numberOfHMetrics 0 (bytes patched after
  fontTools wrote the face), /DW 556 and /W 36 [667 667] declared;
- WRONG-<name>: a copy of each given file whose Type0 fonts have every /W
  value moved by +30;
- noto-gs.pdf (when ps2pdf is installed): ghostscript's own CIDFontType0
  for a NotoSansCJK cut, from a PostScript page that carries the CID-keyed
  CFF program through the FontSetInit procset's StartData and shows
  Japanese text through Identity-H; and WRONG-noto-gs.pdf, its copy with
  /W moved by +30.

usage: make_cid_width_fixtures.py OUTDIR [PDF...]    exit 77 without fontTools, pikepdf or the Noto face
"""
import io
import os
import sys

try:
    import pikepdf
    from fontTools import subset
    from fontTools.ttLib import TTFont
except ImportError:
    print("SKIP: python3-fonttools or pikepdf is missing")
    sys.exit(77)

NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
TEXT = "Ag日本語"


def noto_cut(text):
    """The CID-keyed CFF program of a NotoSansCJK subset for text, the CIDs
    of the text's characters and the program's font name."""
    font = TTFont(NOTO, fontNumber=0)
    opts = subset.Options()
    opts.layout_features = []
    opts.notdef_outline = True
    sub = subset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)
    buf = io.BytesIO()
    font.save(buf)
    cut = TTFont(io.BytesIO(buf.getvalue()))
    cff_bytes = cut.reader["CFF "]
    top = cut["CFF "].cff[cut["CFF "].cff.fontNames[0]]
    assert hasattr(top, "ROS"), "the subset lost its CID keying"
    cmap = cut.getBestCmap()
    return bytes(cff_bytes), [int(cmap[ord(ch)][3:]) for ch in text], cut["CFF "].cff.fontNames[0]


GS_TEXT = "Ag日本語のテキスト、漢字と仮名の交じった文。幅は正しい"


def ps2pdf_fixture(path, work):
    """ghostscript's CIDFontType0 of a Noto cut (ps2pdf of a page whose
    program comes through StartData), or False without ps2pdf."""
    import shutil
    import subprocess
    if shutil.which("ps2pdf") is None:
        return False
    cff_bytes, cids, name = noto_cut(GS_TEXT)
    shown = "".join(f"{c:04X}" for c in cids)
    ps = os.path.join(work, "noto-gs.ps")
    with open(ps, "wb") as f:
        f.write(b"%!PS-Adobe-3.0\n/FontSetInit /ProcSet findresource begin\n")
        # The FontSet's own name table holds the CIDFont's name, which the
        # program's Name INDEX gives.
        f.write(f"/NotoCutSet {len(cff_bytes)} StartData ".encode())
        f.write(cff_bytes)
        f.write(b"\n")
        f.write(f"/NotoCut-Identity-H /Identity-H [/{name} /CIDFont findresource] composefont pop\n".encode())
        f.write(f"/NotoCut-Identity-H findfont 24 scalefont setfont 40 700 moveto <{shown}> show showpage\n".encode())
    r = subprocess.run(["ps2pdf", ps, path], capture_output=True, text=True)
    if r.returncode != 0:
        print(f"ps2pdf failed: {r.stderr.strip()[:300]}")
        return False
    return True


def noto_fixture(path):
    cff_bytes, cids, _ = noto_cut(TEXT)
    pdf = pikepdf.new()
    program = pikepdf.Stream(pdf, cff_bytes)
    program["/Subtype"] = pikepdf.Name("/CIDFontType0C")
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/ABCDEF+NotoSansCJKjp-Regular"), Flags=4,
        FontBBox=[0, -120, 1000, 880], ItalicAngle=0, Ascent=880, Descent=-120, CapHeight=733, StemV=80,
        FontFile3=pdf.make_indirect(program)))
    wrong = []
    for cid in sorted(set(cids)):
        wrong += [cid, [500]]
    cidfont = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0, BaseFont=pikepdf.Name("/ABCDEF+NotoSansCJKjp-Regular"),
        CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Identity"),
                                         Supplement=0),
        FontDescriptor=descriptor, DW=1000, W=wrong))
    type0 = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/ABCDEF+NotoSansCJKjp-Regular"),
        Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[cidfont]))
    shown = "".join(f"{c:04X}" for c in cids)
    content = pikepdf.Stream(pdf, f"BT /F1 24 Tf 50 700 Td <{shown}> Tj ET".encode())
    page = pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 400, 800],
                                           Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=type0)),
                                           Contents=pdf.make_indirect(content)))
    pdf.pages.append(page)
    pdf.save(path)


LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def no_advance_fixture(path):
    data = bytearray(open(LIBERATION, "rb").read())
    count = int.from_bytes(data[4:6], "big")
    for i in range(count):
        rec = 12 + 16 * i
        tag, offset = bytes(data[rec:rec + 4]), int.from_bytes(data[rec + 8:rec + 12], "big")
        if tag == b"head":
            data[offset + 50:offset + 52] = (2).to_bytes(2, "big")
        elif tag == b"hhea":
            data[offset + 34:offset + 36] = (0).to_bytes(2, "big")
    pdf = pikepdf.new()
    program = pdf.make_indirect(pikepdf.Stream(pdf, bytes(data)))
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/LiberationSans"), Flags=32,
        FontBBox=[-203, -303, 1050, 910], ItalicAngle=0, Ascent=905, Descent=-212, CapHeight=729, StemV=80,
        FontFile2=program))
    cidfont = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2, BaseFont=pikepdf.Name("/LiberationSans"),
        CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Identity"),
                                         Supplement=0),
        FontDescriptor=descriptor, CIDToGIDMap=pikepdf.Name.Identity, DW=556, W=[36, [667, 667]]))
    type0 = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/LiberationSans"),
        Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[cidfont]))
    content = pikepdf.Stream(pdf, b"BT /F1 24 Tf 50 700 Td <002400250026> Tj ET")
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
        Type=pikepdf.Name.Page, MediaBox=[0, 0, 400, 800],
        Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=type0)), Contents=pdf.make_indirect(content))))
    pdf.save(path)


def wrong_copy(src, path):
    with pikepdf.open(src) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Subtype") in ("/CIDFontType2", "/CIDFontType0") \
                    and "/W" in obj:
                new = []
                for item in obj["/W"]:
                    new.append([float(v) + 30 for v in item] if isinstance(item, pikepdf.Array) else item)
                obj["/W"] = pikepdf.Array(new)
        pdf.save(path)


def main():
    out = sys.argv[1]
    if not os.path.exists(NOTO):
        print(f"SKIP: {NOTO} is missing")
        return 77
    os.makedirs(out, exist_ok=True)
    noto_fixture(os.path.join(out, "noto-cff.pdf"))
    no_advance_fixture(os.path.join(out, "noadv.pdf"))
    gs = os.path.join(out, "noto-gs.pdf")
    extra = [gs] if ps2pdf_fixture(gs, out) else []
    for src in sys.argv[2:] + extra:
        wrong_copy(src, os.path.join(out, "WRONG-" + os.path.basename(src)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
