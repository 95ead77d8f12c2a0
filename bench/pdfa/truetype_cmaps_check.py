#!/usr/bin/python3
"""The programs "symbolic_cmap" and "unicode_cmap" rewrite, checked with fontTools.

    truetype_cmaps_check.py TOOL OUTDIR [--metrics] FILE.pdf...
    truetype_cmaps_check.py TOOL OUTDIR --liberation [--metrics]

TOOL is build/<preset>/bench/pdfa_truetype_cmaps_run. For every program a
step rewrote: fontTools opens it with checkChecksums=2 and reads every table
(a wrong table checksum raises), head.checkSumAdjustment is the value
fontTools' calcChecksum gives, the new (3,0) or (3,1) subtable holds exactly
the pairs the builders' rules give (computed here from the old program and
the font's encoding), and FreeType opened it (the tool's font_embed::Face).
With --metrics, every descriptor's /Ascent, /Descent and /CapHeight are
the numbers the document stated, or where it stated none the program's
hhea and OS/2 values scaled to 1000 units.
With --liberation the files are the fixtures make_cmap_fixtures.py makes
(into OUTDIR/fixtures), and every character of a misflagged fixture's
WinAnsi codes has the glyph its face's (3,1) subtable gave it. Prints one line per difference and a summary; exit
1 on any difference.
"""
import io
import json
import math
import os
import struct
import subprocess
import sys

try:
    from fontTools import agl
    from fontTools.encodings.StandardEncoding import StandardEncoding
    from fontTools.ttLib import TTFont
    from fontTools.ttLib.sfnt import calcChecksum
except ImportError:
    print("SKIP: python3-fonttools is not installed")
    sys.exit(77)


def rnd(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def mac_roman(c):
    if c < 128:
        return c
    if c == 0xBD:
        return 0x2126
    if c == 0xDB:  # the euro sign, where Python's older table has the currency sign
        return 0x20AC
    return ord(bytes([c]).decode("mac_roman"))


def base_char(code, base):
    if base == "StandardEncoding":
        if code > 255:
            return 0xFFFF
        name = StandardEncoding[code]
        if name == ".notdef":
            return 0xFFFF
        u = agl.toUnicode(name)
        return ord(u) if len(u) == 1 else 0xFFFF
    if base == "MacRomanEncoding":
        return mac_roman(code) if code < 256 else code
    if 128 <= code < 160:
        try:
            return ord(bytes([code]).decode("cp1252"))
        except UnicodeDecodeError:
            return code
    return code


def glyph_ids(font, cmap):
    return {c: font.getGlyphID(n) for c, n in cmap.items()}


def records(font):
    return [(t.platformID, t.platEncID, t) for t in font["cmap"].tables]


def has_outline(font, gid):
    if "loca" not in font:
        return True
    loca = font["loca"]
    if gid + 1 >= len(loca):
        return True
    return loca[gid + 1] > loca[gid]


def expected_symbol(before):
    recs = records(before)
    if len(recs) >= 2 and not any(p == 3 and e == 0 for p, e, _ in recs):
        pick = next((r for r in recs if r[:2] == (1, 0)), None) or next(
            (r for r in recs if r[:2] == (3, 1)), None) or next((r for r in recs if r[0] == 0), None) or recs[0]
        recs = [pick]
    for p, e, t in recs:
        if (p, e) == (1, 0) and t.format in (0, 6):
            pairs = sorted((0xF000 + c, g) for c, g in glyph_ids(before, t.cmap).items() if g != 0 and c < 256)
            if pairs:
                return pairs
    unicode = [glyph_ids(before, t.cmap) for p, e, t in recs if p == 0 or (p == 3 and e in (0, 1, 10))]

    def look(c):
        for m in unicode:
            if m.get(c, 0):
                return m[c]
        return 0
    out = []
    for p in range(0xF000, 0xF100):
        g = look(p)
        if not g or not has_outline(before, g):
            g = look(p - 0xF000)
            if g and not has_outline(before, g):
                g = 0
        if g:
            out.append((p, g))
    return out


def expected_unicode(before, fact):
    pairs = []
    if fact["misflagged"]:
        names = {}
        for gid, name in enumerate(before.getGlyphOrder()):
            # fontTools renames a repeated post name "uni00AD#1"; the
            # builder's map holds the name as written, its first glyph winning.
            base, _, suffix = name.rpartition("#")
            names.setdefault(base if base and suffix.isdigit() else name, gid)
        existing = {}
        sym = before["cmap"].getcmap(3, 0)
        if sym is not None and sym.format == 4:
            existing = {c: g for c, g in glyph_ids(before, sym.cmap).items() if g}
        # The program's own Unicode subtables say before any name does.
        unicode = [glyph_ids(before, t.cmap) for p, e, t in records(before) if p == 0 or (p == 3 and e in (1, 10))]

        def by_cmap(ch):
            for m in unicode:
                if m.get(ch, 0):
                    return m[ch]
            return None
        recorded = {}
        diffs = {int(k): v for k, v in fact["differences"].items()}
        first, last = max(0, min(255, fact["first"])), max(0, min(255, fact["last"]))
        for c in range(first, last + 1):
            g = None
            if c in diffs:
                if diffs[c] == ".notdef":
                    continue
                u = agl.toUnicode(diffs[c])
                if len(u) != 1 or ord(u) > 0xFFFF:
                    continue
                ch = ord(u)
                g = by_cmap(ch)
                if g is None and names and names.get(diffs[c], 0):
                    g = names[diffs[c]]
            else:
                if not fact["base"]:
                    continue
                ch = base_char(c, fact["base"])
                if ch == 0xFFFF or ch > 0xFFFF:
                    continue
                # The new-fonts name, "uniXXXX", then the glyph list's other
                # names of the character alone (twosuperior, Lslash,
                # sfthyphen): the first the program holds.
                listed = sorted(n for n, uvs in agl.LEGACY_AGL2UV.items() if uvs == [ch])
                g = by_cmap(ch)
                for n in [agl.UV2AGL.get(ch), "uni%04X" % ch] + listed if g is None else []:
                    if n and names.get(n, 0):
                        g = names[n]
                        break
            if g is None:
                g = existing.get(c)
            if not g:
                continue
            recorded.setdefault(ch, g)
            if ch == 0xAD:
                recorded.setdefault(0x2D, g)
        pairs += sorted(recorded.items())
    # A Mac code above 0x9F read as the Latin-1 character of its own value
    # ranks after every Mac OS Roman and symbol pair: in a genuine Mac OS
    # Roman subtable that value is another code's character (0xA5 is the
    # bullet, the yen is 0xB4).
    own_values = []
    mac = next((t for p, e, t in records(before) if (p, e) == (1, 0) and t.format in (0, 6)), None)
    if mac is not None:
        for c, g in sorted(glyph_ids(before, mac.cmap).items()):
            if not g or c > 255:
                continue
            u = mac_roman(c)
            if u not in (0, 0xF8FF):
                pairs.append((u, g))
            if c >= 0xA0 and u != c:
                own_values.append((c, g))
    sym = before["cmap"].getcmap(3, 0)
    if sym is not None and sym.format == 4:
        for c, g in sorted(glyph_ids(before, sym.cmap).items()):
            if g and 0xF001 <= c <= 0xF0FF:
                pairs.append((c - 0xF000, g))
    pairs += own_values
    seen, out = set(), []
    for u, g in sorted(pairs, key=lambda p: p[0]):
        if u not in seen:
            seen.add(u)
            out.append((u, g))
    return out


# The face each --liberation fixture was made from, by the fixture's stem.
ORIGINAL_FACES = {}


def check_program(line, problems):
    data = open(line["after"], "rb").read()
    where = f'{line["pdf"]} font {line["font"]} {line["step"]}'
    try:
        font = TTFont(io.BytesIO(data), checkChecksums=2, lazy=False)
        for tag in font.reader.keys():
            font.reader[tag]
    except Exception as e:  # noqa: BLE001 - any refusal is a finding
        problems.append(f"{where}: fontTools refuses it: {e}")
        return
    head_at = font.reader.tables["head"].offset
    zeroed = data[:head_at + 8] + b"\0\0\0\0" + data[head_at + 12:]
    want = (0xB1B0AFBA - calcChecksum(zeroed)) & 0xFFFFFFFF
    if font["head"].checkSumAdjustment != want:
        problems.append(f"{where}: checkSumAdjustment {font['head'].checkSumAdjustment:#x}, fontTools {want:#x}")
    before = TTFont(line["before"], lazy=False)
    encoding = 0 if line["step"] == "symbolic_cmap" else 1
    new = [t for t in font["cmap"].tables if (t.platformID, t.platEncID) == (3, encoding)]
    if not new:
        problems.append(f"{where}: no (3,{encoding}) subtable")
        return
    got = sorted((c, g) for c, g in glyph_ids(font, new[-1].cmap).items() if g)
    want_pairs = expected_symbol(before) if encoding == 0 else expected_unicode(before, line)
    if got != want_pairs:
        a, b = set(got), set(want_pairs)
        problems.append(f"{where}: pairs differ: {len(a - b)} only ours {sorted(a - b)[:5]}, "
                        f"{len(b - a)} only expected {sorted(b - a)[:5]}")
    if not line["freetype"]:
        problems.append(f"{where}: FreeType does not open it")
    # A misflagged fixture's face had a (3,1) subtable before the fixture
    # lost it: every character of its WinAnsi codes gets the glyph that
    # subtable gave, whatever names the program holds it under.
    face = ORIGINAL_FACES.get(os.path.basename(line["pdf"]).removesuffix("-misflagged.pdf"))
    if face is not None and encoding == 1 and line["misflagged"]:
        original = TTFont(face, lazy=False)
        by_char = glyph_ids(original, original["cmap"].getcmap(3, 1).cmap)
        ours = dict(got)
        first, last = max(32, min(255, line["first"])), max(0, min(255, line["last"]))
        for code in range(first, last + 1):
            if code in line["differences"] or str(code) in line["differences"]:
                continue
            ch = base_char(code, line["base"])
            if ch in by_char and ours.get(ch) != by_char[ch]:
                problems.append(f"{where}: U+{ch:04X} has glyph {ours.get(ch)}, the face's (3,1) {by_char[ch]}")


def check_metrics(line, problems):
    font = TTFont(line["program"], lazy=False)
    scale = 1000.0 / font["head"].unitsPerEm
    want = {"Ascent": rnd(font["hhea"].ascent * scale), "Descent": rnd(font["hhea"].descent * scale)}
    os2 = font.get("OS/2")
    cap = rnd(os2.sCapHeight * scale) if os2 is not None and os2.version >= 2 else None
    where = f'{line["pdf"]} descriptor {line["descriptor"]}'
    exact = line["rewritten"]
    stated = line.get("stated", {})
    for key, value in want.items():
        # The producer's number stays as it was; a missing one is the program's.
        if key in stated:
            if line.get(key) != stated[key]:
                problems.append(f"{where}: /{key} {line.get(key)}, the document's {stated[key]}")
        elif line.get(key) != value:
            problems.append(f"{where}: /{key} {line.get(key)}, fontTools {value}")
    box = line.get("FontBBox")
    if not isinstance(box, list) or len(box) != 4 or None in box:
        problems.append(f"{where}: /FontBBox {box} is not four numbers")
    if exact:
        if "CapHeight" not in stated and cap is not None and line.get("CapHeight") != cap:
            problems.append(f"{where}: /CapHeight {line.get('CapHeight')}, fontTools {cap}")
    return exact


def main():
    args = sys.argv[1:]
    metrics = "--metrics" in args
    liberation = "--liberation" in args
    args = [a for a in args if a not in ("--metrics", "--liberation")]
    tool, outdir, files = args[0], args[1], args[2:]
    if liberation:
        # The fixtures of make_cmap_fixtures.py, made into OUTDIR first.
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import make_cmap_fixtures
        if not make_cmap_fixtures.FACES:
            print("SKIP: fonts-liberation2 is not installed")
            return 77
        fixtures = os.path.join(outdir, "fixtures")
        sys.argv = [sys.argv[0], fixtures]
        make_cmap_fixtures.main()
        files = sorted(os.path.join(fixtures, f) for f in os.listdir(fixtures))
        ORIGINAL_FACES.update({os.path.basename(f)[:-4]: f for f in make_cmap_fixtures.FACES})
    problems, programs, descriptors, exact = [], 0, 0, 0
    for i, pdf in enumerate(files):
        dump = os.path.join(outdir, str(i))
        os.makedirs(dump, exist_ok=True)
        cmd = [tool, pdf, os.path.join(dump, "out.pdf"), dump] + (["metrics"] if metrics else [])
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            problems.append(f"{pdf}: tool failed: {run.stderr.strip()}")
            continue
        for text in run.stdout.splitlines():
            line = json.loads(text)
            line["pdf"] = pdf
            if "step" in line:
                programs += 1
                check_program(line, problems)
            else:
                descriptors += 1
                exact += check_metrics(line, problems)
    for p in problems:
        print(p)
    print(f"{len(files)} files, {programs} rewritten programs, {descriptors} descriptors "
          f"({exact} rewritten, the rest left as the document stated them), {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
