#!/usr/bin/python3
"""The TrueType subsetter against pyftsubset (in-process, start-up
excluded) and hb-subset on the same glyph sets.

  subset_bench.py RUN_PROGRAM [RUNS]

RUN_PROGRAM is build/<preset>/bench/pdfa_subset_retain_run. For each face
(Liberation Serif, DejaVu Sans, Droid Sans Fallback Full) the kept set is the
glyphs of a short text plus glyph 0; ours is timed over RUNS runs inside one
process, pyftsubset (--retain-gids --glyph-names --passthrough-tables, no
layout closure) over the same number of runs in this one, each on a fresh
copy of the parsed face (parsing excluded), hb-subset once per run as a
process. Prints ms per run and the ratio; goal: ours at least 3x faster.

Then the sizes (zlib-9) of ours, pyftsubset's and hb-subset's programs, and
where they differ, table by table in three groups: the tables ours keeps byte
for byte by design (cmap, hmtx, vmtx, name, OS/2: their glyph count and codes
stay the document's), the tables ours rewrites (glyf, loca, post, hdmx) and
the rest. Both peers cut the glyph count to the last kept id + 1 under
--retain-gids, zero the advances of dropped glyphs and trim cmap and name,
which ours may not do.
"""
import io
import os
import struct
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

from fontTools import subset as ftsubset
from fontTools.ttLib import TTFont

FACES = [
    ("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "The quick brown fox jumps over it."),
    ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Καλημέρα κόσμε, the quick brown fox."),
    ("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", "漢字のテスト，中文測試，한국어 텍스트"),
]


KEPT_WHOLE = ("cmap", "hmtx", "vmtx", "name", "OS/2")
REWRITTEN = ("glyf", "loca", "post", "hdmx")


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        out[tag.decode("latin-1").rstrip()] = data[offset:offset + length]
    return out


def z(data):
    return len(zlib.compress(data, 9))


def size_line(name, program, ours):
    """One peer's zlib-9 size and its glyph count, grouped table by table."""
    t, o = tables(program), tables(ours)
    groups = []
    for label, tags in (("kept whole", KEPT_WHOLE), ("rewritten", REWRITTEN)):
        mine = sum(z(o[tag]) for tag in tags if tag in o)
        theirs = sum(z(t[tag]) for tag in tags if tag in t)
        groups.append(f"{label} {mine} vs {theirs}")
    rest = [tag for tag in set(o) | set(t) if tag not in KEPT_WHOLE + REWRITTEN]
    groups.append(f"rest {sum(z(o[g]) for g in rest if g in o)} vs {sum(z(t[g]) for g in rest if g in t)}")
    glyphs = struct.unpack(">H", t["maxp"][4:6])[0]
    return (f"  {name}: {z(program)} bytes, {glyphs} glyphs; ours {z(ours) / z(program):.2f}x; "
            f"per table group (ours vs peer): " + ", ".join(groups))


def main():
    run_program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    for path, text in FACES:
        if not os.path.exists(path):
            print(f"{os.path.basename(path)}: not installed, skipped")
            continue
        data = open(path, "rb").read()
        font = TTFont(io.BytesIO(data))
        order = font.getGlyphOrder()
        cmap = font.getBestCmap()
        gids = sorted({0} | {order.index(cmap[ord(c)]) for c in text if ord(c) in cmap})
        with tempfile.TemporaryDirectory() as tmp:
            ids = os.path.join(tmp, "ids.txt")
            with open(ids, "w") as f:
                f.write("\n".join(map(str, gids)))
            out_path = os.path.join(tmp, "ours.ttf")
            ours_ms = float(subprocess.run([run_program, path, ids, str(runs), out_path], capture_output=True,
                                           text=True, check=True).stdout.split()[0])
            ours = open(out_path, "rb").read()
            options = ftsubset.Options()
            options.retain_gids = True
            options.glyph_names = True
            options.passthrough_tables = True
            options.layout_closure = False
            options.notdef_outline = True
            names = [order[g] for g in gids]
            total = 0.0
            peer = b""
            for _ in range(runs):
                copy = TTFont(io.BytesIO(data))
                copy.ensureDecompiled()
                start = time.perf_counter()
                sub = ftsubset.Subsetter(options)
                sub.populate(glyphs=names)
                sub.subset(copy)
                buf = io.BytesIO()
                copy.save(buf)
                total += time.perf_counter() - start
                peer = buf.getvalue()
            ft_ms = total * 1000 / runs
            hb = ""
            hb_program = None
            if shutil.which("hb-subset"):
                start = time.perf_counter()
                for _ in range(runs):
                    subprocess.run(["hb-subset", "--retain-gids", "--glyph-names", "--passthrough-tables",
                                    "--notdef-outline", "--gids=" + ",".join(map(str, gids)),
                                    "--output-file=" + os.path.join(tmp, "hb.ttf"), path], check=True)
                hb = f", hb-subset {(time.perf_counter() - start) * 1000 / runs:.2f} ms (process)"
                hb_program = open(os.path.join(tmp, "hb.ttf"), "rb").read()
            else:
                hb = ", hb-subset not installed"
        print(f"{os.path.basename(path)}: {len(gids)} glyphs of {len(order)}; ours {ours_ms:.2f} ms, "
              f"pyftsubset {ft_ms:.2f} ms ({ft_ms / ours_ms:.1f}x){hb}")
        print(f"  ours: {z(ours)} bytes (zlib-9), {len(order)} glyphs")
        print(size_line("pyftsubset", peer, ours))
        if hb_program:
            print(size_line("hb-subset", hb_program, ours))


if __name__ == "__main__":
    main()
