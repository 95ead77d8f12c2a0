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
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

from fontTools import subset as ftsubset
from fontTools.ttLib import TTFont

FACES = [
    ("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "The quick brown fox jumps over it."),
    ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Καλημέρα κόσμε, the quick brown fox."),
    ("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", "漢字のテスト，中文測試，한국어 텍스트"),
]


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
            ours_ms = float(subprocess.run([run_program, path, ids, str(runs)], capture_output=True, text=True,
                                           check=True).stdout.split()[0])
            options = ftsubset.Options()
            options.retain_gids = True
            options.glyph_names = True
            options.passthrough_tables = True
            options.layout_closure = False
            names = [order[g] for g in gids]
            total = 0.0
            for _ in range(runs):
                copy = TTFont(io.BytesIO(data))
                copy.ensureDecompiled()
                start = time.perf_counter()
                sub = ftsubset.Subsetter(options)
                sub.populate(glyphs=names)
                sub.subset(copy)
                copy.save(io.BytesIO())
                total += time.perf_counter() - start
            ft_ms = total * 1000 / runs
            hb = ""
            if shutil.which("hb-subset"):
                start = time.perf_counter()
                for _ in range(runs):
                    subprocess.run(["hb-subset", "--retain-gids", "--gids=" + ",".join(map(str, gids)),
                                    "--output-file=" + os.path.join(tmp, "hb.ttf"), path], check=True)
                hb = f", hb-subset {(time.perf_counter() - start) * 1000 / runs:.2f} ms (process)"
            else:
                hb = ", hb-subset not installed"
        print(f"{os.path.basename(path)}: {len(gids)} glyphs of {len(order)}; ours {ours_ms:.2f} ms, "
              f"pyftsubset {ft_ms:.2f} ms ({ft_ms / ours_ms:.1f}x){hb}")


if __name__ == "__main__":
    main()
