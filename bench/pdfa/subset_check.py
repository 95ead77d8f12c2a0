#!/usr/bin/python3
"""Checks the font subsetting of the PDF/A conversion against independent
readers.

  subset_check.py TOOL WORKDIR [PDF ...]

Without PDFs it first writes fixtures that embed whole installed faces
(Liberation Serif under Latin text as a simple TrueType font, DejaVu Sans
under Greek text as an Identity-H CIDFontType2 font, URW C059 as a Type1C
program and a CID-keyed Noto Sans CJK program as CIDFontType0), then converts
every file at level 2b with `TOOL pdfa-convert` and compares input and output:

- every subset TrueType program opens in fontTools with checkChecksums=2,
  keeps numGlyphs and the cmap, hmtx, name and OS/2 tables byte for byte,
  and each of its glyphs is either the input's glyph unchanged or empty;
- FreeType (python3-freetype) opens every subset TrueType and CFF program
  with the input's glyph count, and every glyph that still has an outline
  loads (unscaled, unhinted) with the input's points, tags and contours;
- every subset CFF program has the input's length, opens in fontTools'
  cffLib, and every glyph that still has an outline draws the input's outline
  point by point (T2CharString with a recording pen);
- the glyph ids `mutool trace` reports per font are the same before and
  after, and every one of them still has its outline (kept set against
  usage, annotations included);
- `pdftoppm -r 150` renders of every page compare with AE 0;
- CIDSet: for every subset CIDFont of the output, the /CIDSet bits are
  every glyph id of the zeroing subset (a CIDFontType0: every charset CID),
  the CIDSet repair's rule; printed beside them, how many glyphs fontTools
  reads as non-empty (kept) in the subset program. A CIDSet of only those
  fails the validator's /W rule: the width steps declare every glyph's
  width, emptied ones too;
- sizes: the same glyph sets through pyftsubset (--retain-gids
  --glyph-names --passthrough-tables, in-process) and, when installed,
  hb-subset --retain-gids; our zlib-9 size against theirs.

With SUBSET_CHECK_BASE=build/<preset>/bench/pdfa_convert_skipping the input
side is the file converted without the step "subset_fonts" and the output
side the same runner's whole conversion, so that only the subsetter lies
between the two (the other steps' changes to renders and text drop out).

Prints one line per program and a summary; exit 1 on any failed check.
"""
import html
import io
import os
import re
import shutil
import subprocess
import sys
import zlib

import freetype
import pikepdf
from fontTools import subset as ftsubset
from fontTools.cffLib import CFFFontSet
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

FAILS = []


def fail(msg):
    FAILS.append(msg)
    print("FAIL", msg)


def tt_widths(font, codes_to_glyph):
    upem = font["head"].unitsPerEm
    hmtx = font["hmtx"]
    order = font.getGlyphOrder()
    return [round(hmtx[order[g]][0] * 1000 / upem) if g else 0 for g in codes_to_glyph]


def page(pdf, content, fonts):
    p = pdf.add_blank_page(page_size=(612, 200))
    p.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(fonts))
    p.obj.Contents = pdf.make_stream(content)


def simple_truetype(pdf, path, name):
    data = open(path, "rb").read()
    font = TTFont(io.BytesIO(data))
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    gids = [order.index(cmap[c]) if c in cmap else 0 for c in range(32, 127)]
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + name), Flags=32,
        FontBBox=[-500, -300, 1500, 1000], ItalicAngle=0, Ascent=900, Descent=-200, CapHeight=700, StemV=80,
        FontFile2=pdf.make_stream(data, Length1=len(data))))
    return pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/" + name),
        FirstChar=32, LastChar=126, Widths=tt_widths(font, gids), Encoding=pikepdf.Name.WinAnsiEncoding,
        FontDescriptor=descriptor))


def cid_font(pdf, data, name, subtype, file_key, stream_subtype, widths):
    stream = pdf.make_stream(data)
    if stream_subtype:
        stream.Subtype = pikepdf.Name("/" + stream_subtype)
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + name), Flags=4,
        FontBBox=[-500, -300, 1500, 1000], ItalicAngle=0, Ascent=900, Descent=-200, CapHeight=700, StemV=80))
    descriptor[file_key] = stream
    cid = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name("/" + subtype), BaseFont=pikepdf.Name("/" + name),
        CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Identity"),
                                         Supplement=0),
        FontDescriptor=descriptor, DW=1000, W=widths))
    if subtype == "CIDFontType2":
        cid.CIDToGIDMap = pikepdf.Name.Identity
    return pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/" + name),
        Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[cid]))


def make_fixtures(workdir):
    out = []
    # Latin and Greek TrueType.
    pdf = pikepdf.new()
    serif = simple_truetype(pdf, "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                            "LiberationSerif")
    dejavu_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    dejavu_data = open(dejavu_path, "rb").read()
    dejavu = TTFont(io.BytesIO(dejavu_data))
    greek = "Καλημέρα κόσμε, αβγδεζηθ"
    order = dejavu.getGlyphOrder()
    cmap = dejavu.getBestCmap()
    gids = [order.index(cmap[ord(c)]) for c in greek]
    upem = dejavu["head"].unitsPerEm
    widths = []
    for g in sorted(set(gids)):
        widths += [g, [round(dejavu["hmtx"][order[g]][0] * 1000 / upem)]]
    greek_font = cid_font(pdf, dejavu_data, "DejaVuSans", "CIDFontType2", "/FontFile2", None, widths)
    shown = "".join(f"{g:04X}" for g in gids)
    page(pdf, f"BT /F1 18 Tf 20 150 Td (Hello, PDF/A world!) Tj 0 -40 Td /F2 18 Tf <{shown}> Tj ET".encode(),
         {"/F1": serif, "/F2": greek_font})
    path = os.path.join(workdir, "fixture-truetype.pdf")
    pdf.save(path)
    out.append(path)

    # A name-keyed CFF (URW C059) as Type1C and a CID-keyed one (Noto Sans CJK).
    pdf = pikepdf.new()
    otf = TTFont("/usr/share/fonts/opentype/urw-base35/C059-Roman.otf")
    cff_bytes = otf.getTableData("CFF ")
    cff = otf["CFF "].cff
    top = cff[cff.fontNames[0]]
    charstrings = top.CharStrings
    from fontTools.agl import UV2AGL
    names = [UV2AGL.get(c, "") for c in range(32, 127)]
    stream = pdf.make_stream(cff_bytes, Subtype=pikepdf.Name.Type1C)
    hmtx = otf["hmtx"]
    widths = [hmtx[n][0] if n in hmtx.metrics else 0 for n in names]
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/C059-Roman"), Flags=34,
        FontBBox=[-200, -300, 1200, 1000], ItalicAngle=0, Ascent=900, Descent=-200, CapHeight=700, StemV=80,
        FontFile3=stream))
    type1 = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/C059-Roman"),
        FirstChar=32, LastChar=126, Widths=widths, Encoding=pikepdf.Name.WinAnsiEncoding,
        FontDescriptor=descriptor))
    cjk = TTFont("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", fontNumber=0)
    cjk_cff = cjk.getTableData("CFF ")
    corder = cjk.getGlyphOrder()
    ccmap = cjk.getBestCmap()
    text = "漢字のテスト，中文測試"
    top = cjk["CFF "].cff[cjk["CFF "].cff.fontNames[0]]
    # A CID-keyed program's glyph names are "cidNNNNN": the code is the CID.
    cids = [int(ccmap[ord(c)][3:]) for c in text]
    cwidths = []
    for cid in sorted(set(cids)):
        cwidths += [cid, [cjk["hmtx"][f"cid{cid:05d}"][0]]]
    cjk_font = cid_font(pdf, cjk_cff, "NotoSansCJKjp-Regular", "CIDFontType0", "/FontFile3", "CIDFontType0C",
                        cwidths)
    page(pdf, ("BT /F1 18 Tf 20 150 Td (The quick brown fox, 1234.) Tj 0 -40 Td /F2 18 Tf <"
               + "".join(f"{c:04X}" for c in cids) + "> Tj ET").encode(), {"/F1": type1, "/F2": cjk_font})
    path = os.path.join(workdir, "fixture-cff.pdf")
    pdf.save(path)
    out.append(path)
    return out


def programs(path):
    """(font name without tag, key, stream subtype) -> program bytes and its stored length."""
    result = {}
    with pikepdf.open(path) as pdf:
        for obj in pdf.objects:
            if not isinstance(obj, pikepdf.Object) or obj._type_code != pikepdf.ObjectType.dictionary:
                continue
            if "/FontDescriptor" not in obj:
                continue
            desc = obj.FontDescriptor
            for key in ("/FontFile2", "/FontFile3"):
                if key not in desc:
                    continue
                name = re.sub(r"^[A-Z]{6}\+", "", str(obj.get("/BaseFont", "")).lstrip("/"))
                stream = desc[key]
                result[(name, key)] = (bytes(stream.read_bytes()), len(stream.read_raw_bytes()),
                                       str(stream.get("/Subtype", "")), str(obj.get("/BaseFont", "")))
    return result


def trace_glyphs(path):
    """font name without tag -> glyph ids mutool trace reports (annotations drawn)."""
    out = subprocess.run(["mutool", "trace", path], capture_output=True, text=True).stdout
    fonts = {}
    current = None
    for line in out.splitlines():
        m = re.search(r'<(?:fill|stroke|clip|ignore)_text|<span font="([^"]*)"', line)
        if m and m.group(1):
            current = re.sub(r"^[A-Z]{6}\+", "", m.group(1))
        g = re.search(r'<g unicode="([^"]*)" glyph="([^"]*)"', line)
        if g and current is not None:
            fonts.setdefault(current, []).append((g.group(2), html.unescape(g.group(1))))
    return fonts


def glyph_ids(traced, program, is_cff):
    """mutool names glyphs by name where the program has names: ids by the program's glyph order."""
    cmap = {}
    if is_cff:
        fs = CFFFontSet()
        fs.decompile(io.BytesIO(program), None)
        order = fs[fs.fontNames[0]].charset
    else:
        font = TTFont(io.BytesIO(program))
        order = font.getGlyphOrder()
        cmap = font.getBestCmap() or {}
    index = {n: i for i, n in enumerate(order)}
    out = set()
    for g, uni in traced:
        if g in index:
            out.add(index[g])
        elif g.isdigit():
            out.add(int(g))
        elif len(uni) == 1 and ord(uni) in cmap:
            # A TrueType font without glyph names (post 3.0): MuPDF names the
            # glyph by the encoding and finds it through the Unicode cmap.
            out.add(index[cmap[ord(uni)]])
        else:
            fail(f"traced glyph {g!r} (U+{ord(uni[0]) if uni else 0:04X}) not in the program")
    return out


def pdffonts_subsets(path):
    """Font names pdffonts reads with their "sub" column."""
    # Columns are padded by bytes: split before decoding (names may be UTF-8).
    out = subprocess.run(["pdffonts", path], capture_output=True).stdout.splitlines()
    if len(out) < 2:
        return {}
    widths = [len(d) for d in out[1].split(b" ")]
    result = {}
    for line in out[2:]:
        cols, at = [], 0
        for w in widths:
            cols.append(line[at:at + w].strip().decode("utf-8", "replace"))
            at += w + 1
        result[cols[0]] = cols[4]
    return result


def renders_equal(a, b, workdir):
    # SUBSET_CHECK_PAGES bounds the pages drawn (all by default).
    limit = ["-l", os.environ["SUBSET_CHECK_PAGES"]] if os.environ.get("SUBSET_CHECK_PAGES") else []
    subprocess.run(["pdftoppm", "-r", "150", *limit, "-png", a, os.path.join(workdir, "a")], check=True)
    subprocess.run(["pdftoppm", "-r", "150", *limit, "-png", b, os.path.join(workdir, "b")], check=True)
    worst = 0
    pages = sorted(f for f in os.listdir(workdir) if f.startswith("a-") and f.endswith(".png"))
    for f in pages:
        r = subprocess.run(["compare", "-metric", "AE", os.path.join(workdir, f),
                            os.path.join(workdir, "b" + f[1:]), "null:"], capture_output=True, text=True)
        worst = max(worst, float(r.stderr.split()[0]))
        os.remove(os.path.join(workdir, f))
        os.remove(os.path.join(workdir, "b" + f[1:]))
    return len(pages), worst


def check_truetype(label, before, after):
    try:
        sub = TTFont(io.BytesIO(after), checkChecksums=2)
        sub.ensureDecompiled()
    except Exception as e:  # noqa: BLE001
        fail(f"{label}: fontTools cannot open the subset: {e}")
        return None
    whole = TTFont(io.BytesIO(before))
    if whole["maxp"].numGlyphs != sub["maxp"].numGlyphs:
        fail(f"{label}: numGlyphs changed")
    for tag in ("cmap", "hmtx", "name", "OS/2"):
        if tag in whole and whole.reader[tag] != sub.reader[tag]:
            fail(f"{label}: {tag} table bytes changed")
    kept = []
    wg, sg = whole["glyf"], sub["glyf"]
    # By position: post names of emptied glyphs are gone, so names differ.
    for i, (gname, sname) in enumerate(zip(whole.getGlyphOrder(), sub.getGlyphOrder())):
        a = wg[gname]
        b = sg[sname]
        a_data = a.compile(wg) if a.numberOfContours else b""
        b_data = b.compile(sg) if b.numberOfContours else b""
        if b_data and b_data != a_data:
            fail(f"{label}: glyph {i} changed")
        # Kept: the input's glyph as it was (an empty one, like a space, too).
        if b_data == a_data:
            kept.append(i)
    return kept, [i for i in kept if wg[whole.getGlyphOrder()[i]].numberOfContours]


def freetype_outlines(label, before, after, glyphs):
    """FreeType opens the subset; the given glyphs load as they did in the input."""
    flags = freetype.FT_LOAD_NO_SCALE | freetype.FT_LOAD_NO_HINTING
    try:
        a, b = freetype.Face(io.BytesIO(before)), freetype.Face(io.BytesIO(after))
    except freetype.FT_Exception as e:
        fail(f"{label}: FreeType cannot open the subset: {e}")
        return
    if a.num_glyphs != b.num_glyphs:
        fail(f"{label}: FreeType glyph count {a.num_glyphs} -> {b.num_glyphs}")
    for g in glyphs:
        try:
            a.load_glyph(g, flags)
            pa = (a.glyph.outline.points, a.glyph.outline.tags, a.glyph.outline.contours)
            b.load_glyph(g, flags)
            pb = (b.glyph.outline.points, b.glyph.outline.tags, b.glyph.outline.contours)
        except freetype.FT_Exception as e:
            fail(f"{label}: FreeType cannot load glyph {g}: {e}")
            continue
        if pa != pb:
            fail(f"{label}: FreeType outline of glyph {g} differs")


def cidset_bits(stream):
    bits = bytes(stream.read_bytes())
    return {i * 8 + j for i, byte in enumerate(bits) for j in range(8) if byte & (0x80 >> j)}


def check_cidsets(path, out, before):
    """The /CIDSet of every subset CIDFont of `out` against its program."""
    checked = 0
    with pikepdf.open(out) as pdf:
        for obj in pdf.objects:
            if not isinstance(obj, pikepdf.Object) or obj._type_code != pikepdf.ObjectType.dictionary:
                continue
            if str(obj.get("/Subtype", "")) not in ("/CIDFontType0", "/CIDFontType2") or "/FontDescriptor" not in obj:
                continue
            base = str(obj.get("/BaseFont", "")).lstrip("/")
            desc = obj.FontDescriptor
            if not re.match(r"^[A-Z]{6}\+", base):
                continue
            key = "/FontFile3" if "/FontFile3" in desc else "/FontFile2"
            name = re.sub(r"^[A-Z]{6}\+", "", base)
            if key not in desc or (name, key) not in before:
                continue
            new = bytes(desc[key].read_bytes())
            old = before[(name, key)][0]
            if new == old:
                continue
            if "/CIDSet" not in desc:
                # Optional above PDF/A-1: the repair removes what it cannot state.
                print(f"  {base}: no /CIDSet")
                continue
            is_cff = key == "/FontFile3"
            if is_cff:
                fs = CFFFontSet()
                fs.decompile(io.BytesIO(new), None)
                top = fs[fs.fontNames[0]]
                order = top.charset
                after_cs = [top.CharStrings[n] for n in order]
                before_cs = cff_charstrings(old)
                cid_of = [int(n[3:]) if n.startswith("cid") else 0 for n in order]
                cids = set(cid_of)
                # Kept: the input's charstring unchanged (the others are fillers now).
                kept = {cid_of[g] for g in range(len(order)) if after_cs[g].bytecode == before_cs[g].bytecode}
            else:
                sub = TTFont(io.BytesIO(new))
                so = sub.getGlyphOrder()
                cids = set(range(len(so)))
                kept = {g for g in range(len(so)) if sub["glyf"][so[g]].numberOfContours}
            bits = cidset_bits(desc.CIDSet)
            if bits != cids:
                fail(f"{path} {base}: /CIDSet has {len(bits)} CIDs, the program {len(cids)}; "
                     f"extra {sorted(bits - cids)[:8]}, missing {sorted(cids - bits)[:8]}")
            else:
                print(f"  {base}: /CIDSet equals the program's {len(cids)} glyph ids; {len(kept)} of them "
                      f"non-empty (kept), {len(bits - kept)} empty or emptied")
            checked += 1
    return checked


def cff_charstrings(data):
    fs = CFFFontSet()
    fs.decompile(io.BytesIO(data), None)
    top = fs[fs.fontNames[0]]
    return [top.CharStrings[name] for name in top.charset]


def drawn(charstring):
    pen = RecordingPen()
    charstring.draw(pen)
    return pen.value, charstring.width


def is_filler(code):
    # 139 22 pairs (or 139 12 18 first) ending in endchar: what a blanked glyph holds.
    if code == b"\x8b\x0e":
        return True
    body = code[:-1]
    if code[-1:] != b"\x0e":
        return False
    if body.startswith(b"\x8b\x0c\x12"):
        body = body[3:]
    return len(body) % 2 == 0 and all(body[i:i + 2] == b"\x8b\x16" for i in range(0, len(body), 2))


def check_cff(label, before, after):
    if len(before) != len(after):
        fail(f"{label}: CFF length changed {len(before)} -> {len(after)}")
        return None
    try:
        a = cff_charstrings(before)
        b = cff_charstrings(after)
    except Exception as e:  # noqa: BLE001
        fail(f"{label}: cffLib cannot read: {e!r}")
        return None
    kept = []
    for g, (x, y) in enumerate(zip(a, b)):
        if y.bytecode == x.bytecode:
            # Kept (or already a filler): the same outline point by point. A
            # glyph that was blank already (a bare endchar space) looks like
            # a filler and has nothing to draw, but is kept all the same.
            if is_filler(x.bytecode) and g != 0:
                kept.append(g)
                continue
            try:
                if drawn(x) != drawn(y):
                    fail(f"{label}: glyph {g} outline differs")
            except Exception as e:  # noqa: BLE001
                fail(f"{label}: glyph {g} cannot be drawn: {e!r}")
            kept.append(g)
        elif not is_filler(y.bytecode) or len(y.bytecode) != len(x.bytecode):
            fail(f"{label}: glyph {g} neither kept nor blanked")
    return kept


def peer_sizes(data, kept, is_cff):
    if is_cff:
        return None
    options = ftsubset.Options()
    options.retain_gids = True
    options.glyph_names = True
    options.passthrough_tables = True
    options.notdef_outline = True
    # The same glyphs as ours, no layout closure adding more.
    options.layout_closure = False
    font = TTFont(io.BytesIO(data))
    sub = ftsubset.Subsetter(options)
    order = font.getGlyphOrder()
    sub.populate(glyphs=[order[g] for g in kept])
    sub.subset(font)
    buf = io.BytesIO()
    font.save(buf)
    return len(zlib.compress(buf.getvalue(), 9))


def hb_size(data, kept, workdir):
    """hb-subset --retain-gids on the same glyphs; none when it is not installed."""
    if not shutil.which("hb-subset"):
        return None
    src, dst = os.path.join(workdir, "hb-in.ttf"), os.path.join(workdir, "hb-out.ttf")
    with open(src, "wb") as f:
        f.write(data)
    r = subprocess.run(["hb-subset", "--retain-gids", "--gids=" + ",".join(map(str, kept)), "--output-file=" + dst,
                        src], capture_output=True)
    if r.returncode != 0:
        return None
    with open(dst, "rb") as f:
        return len(zlib.compress(f.read(), 9))


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    files = sys.argv[3:] or make_fixtures(workdir)
    totals = {"programs": 0, "subset": 0}
    base_runner = os.environ.get("SUBSET_CHECK_BASE")
    for path in files:
        out = os.path.join(workdir, "out-" + os.path.basename(path))
        if base_runner:
            base = os.path.join(workdir, "base-" + os.path.basename(path))
            runs = [subprocess.run([base_runner, path, base, "2b", "subset_fonts"], capture_output=True, text=True),
                    subprocess.run([base_runner, path, out, "2b"], capture_output=True, text=True)]
            if any(r.returncode != 0 for r in runs):
                fail(f"{path}: conversion failed: {[r.stderr for r in runs]}")
                continue
            print(path, "(against its conversion without subset_fonts)")
            path = base
        else:
            r = subprocess.run([tool, "pdfa-convert", path, out, "--level", "2b"], capture_output=True, text=True)
            if r.returncode != 0:
                fail(f"{path}: conversion failed: {r.stdout} {r.stderr}")
                continue
            report = r.stdout.strip().splitlines()[-1]
            print(path, re.search(r'"programs_subsetted":\d+,"subset_bytes_saved":\d+', report).group(0))
        before, after = programs(path), programs(out)
        subprocess.run(["qpdf", "--check", out], capture_output=True, check=False)
        t_before, t_after = trace_glyphs(path), trace_glyphs(out)
        subsets_seen = pdffonts_subsets(out)
        counted, saved = 0, 0
        # Glyphs only: the conversion may write ToUnicode maps (the unicode attribute).
        if {k: [g for g, _ in v] for k, v in t_before.items()} != {k: [g for g, _ in v] for k, v in t_after.items()}:
            fail(f"{path}: mutool trace glyph ids differ")
        for key, (data, stored, subtype, _) in sorted(before.items()):
            if key not in after:
                continue
            new, new_stored, _, base = after[key]
            totals["programs"] += 1
            if new == data:
                print(f"  {key[0]} {key[1]}: left whole")
                continue
            if base == before[key][3]:
                # Same name: an earlier repair step rewrote it, not the subsetter.
                print(f"  {key[0]} {key[1]}: changed by another step, not subset")
                continue
            totals["subset"] += 1
            counted += 1
            saved += stored - new_stored
            if subsets_seen.get(base.lstrip("/")) != "yes":
                fail(f"{path}: pdffonts does not show {base} as a subset ({subsets_seen.get(base.lstrip('/'))})")
            label = f"{os.path.basename(path)} {key[0]}"
            is_cff = key[1] == "/FontFile3"
            checked = check_cff(label, data, new) if is_cff else check_truetype(label, data, new)
            if checked is None:
                continue
            kept, drawn_glyphs = (checked, checked) if is_cff else checked
            freetype_outlines(label, data, new, drawn_glyphs)
            # mutool names spans by font name only: where a TrueType and a CFF
            # font share one, their glyphs come mixed and cannot be told
            # apart (the renders still compare).
            shared = sum(1 for k in before if k[0] == key[0]) > 1
            used = [] if shared else glyph_ids(t_after.get(key[0], []), data, is_cff)
            missing = [g for g in used if g not in kept and g != 0]
            if missing:
                fail(f"{label}: traced glyphs without outline: {missing[:10]}")
            if shared:
                print(f"  {key[0]} {key[1]}: name shared with another program, traced glyphs not attributed")
            ours = len(zlib.compress(new, 9))
            theirs = peer_sizes(data, drawn_glyphs, is_cff)
            ratio = f" pyftsubset {theirs} ratio {ours / theirs:.2f}" if theirs else ""
            hb = None if is_cff else hb_size(data, drawn_glyphs, workdir)
            ratio += f" hb-subset {hb} ratio {ours / hb:.2f}" if hb else (" hb-subset not installed" if not is_cff else "")
            print(f"  {key[0]} {key[1]} tag {base.lstrip('/')[:6]}: {len(data)} -> zlib-9 {ours} bytes (stored {stored} -> "
                  f"{new_stored}); kept {len(drawn_glyphs)} outlines; traced {len(set(used))} ids{ratio}")
        if not base_runner:
            # The report against the streams: one per program whose bytes
            # changed, and their stored sizes' difference.
            got = re.search(r'"programs_subsetted":(\d+),"subset_bytes_saved":(\d+)', report)
            if (int(got.group(1)), int(got.group(2))) != (counted, saved):
                fail(f"{path}: report says {got.group(1)} programs, {got.group(2)} bytes; "
                     f"the streams {counted}, {saved}")
            else:
                print(f"  report: {counted} programs, {saved} bytes saved, as the streams show; pdffonts sub yes")
        totals["cidsets"] = totals.get("cidsets", 0) + check_cidsets(path, out, before)
        pages, worst = renders_equal(path, out, workdir)
        print(f"  renders: {pages} pages, worst AE {worst:g}")
        if worst != 0:
            fail(f"{path}: renders differ (AE {worst:g})")
    print(f"summary: {totals['subset']} of {totals['programs']} programs subset; "
          f"{totals.get('cidsets', 0)} CIDSets checked; {len(FAILS)} failed checks")
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
