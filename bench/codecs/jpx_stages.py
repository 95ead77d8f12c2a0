#!/usr/bin/python3
"""Where the time of a JPEG 2000 decode goes, at each vector level.

Writes a photo-like RGB picture (jpx_photo, 6000 x 8000 by default), encodes it
with opj_compress losslessly (5-3, default options: one tile, five levels,
64 x 64 code-blocks) and at 1:20 (`-I -r 20`), and runs
`jpx_bench --stages` over both: one thread, every vector level the processor
has, forced in turn; the median time of each
stage (tile-part headers and planes, packets, code-blocks, inverse wavelet
transform, placement, component transform, level shift) over N decodes after
one unmeasured decode.

    bench/codecs/jpx_stages.py [--build build/release] [--size 6000x8000] [--runs 3]
                               [--levels AVX2,SSE4,portable] [--work DIR]

The pictures and codestreams stay in DIR (default /tmp/jpx-stages) and are
reused when present. Exit status 77 when opj_compress is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--size", default="6000x8000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default="/tmp/jpx-stages")
    ap.add_argument("--levels", help="vector level names, comma-separated (default: all the processor has)")
    args = ap.parse_args()
    if not shutil.which("opj_compress"):
        print("opj_compress not installed; skipped")
        return 77
    bench = os.path.join(args.build, "bench", "jpx_bench")
    photo = os.path.join(args.build, "bench", "jpx_photo")
    for exe in (bench, photo):
        if not os.access(exe, os.X_OK):
            print("missing %s: cmake --build %s --target jpx_bench jpx_photo" % (exe, args.build))
            return 1
    w, h = (int(v) for v in args.size.split("x"))
    os.makedirs(args.work, exist_ok=True)
    ppm = os.path.join(args.work, "photo-%dx%d.ppm" % (w, h))
    if not os.path.exists(ppm):
        subprocess.run([photo, str(w), str(h), ppm], check=True)
    files = []
    for name, opts in (("lossless", []), ("r20", ["-I", "-r", "20"])):
        out = os.path.join(args.work, "photo-%dx%d-%s.j2k" % (w, h, name))
        if not os.path.exists(out):
            start = time.monotonic()
            subprocess.run(["opj_compress", "-i", ppm, "-o", out] + opts, check=True, capture_output=True)
            print("encoded %s in %.0f s" % (out, time.monotonic() - start), file=sys.stderr)
        raw = w * h * 3
        print("%s: %d bytes, 1:%.2f" % (os.path.basename(out), os.path.getsize(out), raw / os.path.getsize(out)))
        files.append(out)
    print()
    sys.stdout.flush()
    levels = ["--levels", args.levels] if args.levels else []
    return subprocess.run([bench, "--stages", "--runs", str(args.runs)] + levels + files).returncode


if __name__ == "__main__":
    sys.exit(main())
