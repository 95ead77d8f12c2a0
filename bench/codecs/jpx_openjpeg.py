#!/usr/bin/python3
"""Our JPEG 2000 decoder against OpenJPEG: speed in process, peak memory, and
whole-page rendering of a scanned JPX document against mutool and pdftoppm.

1. Writes the test files into DIR (kept and reused): jpx_photo's 6000 x 8000
   photo coded by opj_compress losslessly (one tile), at 1:20 (-I -r 20) and
   losslessly in 1024 x 1024 tiles; a 2000 x 3000 12-bit grey picture; ten
   A4 pages at 300 dpi (2480 x 3508 RGB, -I -r 20) and a 10-page PDF of them.
2. Runs jpx_openjpeg_bench (Google Benchmark: our decode to 8-bit
   interleaved samples against libopenjp2 with one thread, same bytes in
   memory) pinned to one processor with taskset.
3. Peak RSS (/usr/bin/time -v) of `folivane-tool codec jpx FILE --u8
   /dev/null` against `opj_decompress -threads 1` on the large files.
4. hyperfine: `folivane-tool render` of the 10-page PDF at 72 and 150 dpi
   against `mutool draw` and `pdftoppm`, every command on the same single
   processor (PDF_RENDER_THREADS=1).

    bench/codecs/jpx_openjpeg.py --build build/release [--dir /tmp/jpx-bench] [--cpu 2] [--skip-bench]

Exit status 77 when a reference is missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

GLYMUR = "/usr/lib/python3/dist-packages/glymur/data"


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def write_files(build, d):
    photo = os.path.join(build, "bench", "jpx_photo")
    os.makedirs(d, exist_ok=True)
    p = os.path.join(d, "photo.ppm")
    if not os.path.exists(p):
        sh([photo, "6000", "8000", p])
    for name, opts in (("lossless", []), ("r20", ["-I", "-r", "20"]), ("tiled", ["-t", "1024,1024"])):
        out = os.path.join(d, "photo-%s.j2k" % name)
        if not os.path.exists(out):
            sh(["opj_compress", "-i", p, "-o", out] + opts, stdout=subprocess.DEVNULL)
    grey = os.path.join(d, "grey12.j2k")
    if not os.path.exists(grey):
        g = os.path.join(d, "g.ppm")
        sh([photo, "2000", "3000", g, "3"])
        data = open(g, "rb").read()
        at = 0
        for _ in range(3):
            at = data.index(b"\n", at) + 1
        px = data[at:]
        out = bytearray(b"P5\n2000 3000\n4095\n")
        for k in range(1, len(px), 3):
            v = px[k] * 16 + (k // 3) % 16
            out += bytes((v >> 8, v & 255))
        pgm = os.path.join(d, "grey12.pgm")
        open(pgm, "wb").write(out)
        sh(["opj_compress", "-i", pgm, "-o", grey], stdout=subprocess.DEVNULL)
    scans = []
    for s in range(1, 11):
        jp2 = os.path.join(d, "scan%d.jp2" % s)
        if not os.path.exists(jp2):
            ppm = os.path.join(d, "scan%d.ppm" % s)
            sh([photo, "2480", "3508", ppm, str(s)])
            sh(["opj_compress", "-i", ppm, "-o", jp2, "-I", "-r", "20"], stdout=subprocess.DEVNULL)
            os.remove(ppm)
        scans.append(jp2)
    doc = os.path.join(d, "scans.pdf")
    if not os.path.exists(doc):
        write_pdf(scans, doc)
    return doc


def write_pdf(images, out):
    """One A4 page per JP2 file, the image over the whole page."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    kids = []
    n = 3
    for path in images:
        data = open(path, "rb").read()
        page, content, image = n, n + 1, n + 2
        n += 3
        kids.append("%d 0 R" % page)
        objs[page] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2 841.9] /Resources << /XObject << /Im0 %d 0 R"
                      " >> >> /Contents %d 0 R >>" % (image, content)).encode()
        c = b"q 595.2 0 0 841.9 0 0 cm /Im0 Do Q"
        objs[content] = b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream"
        objs[image] = (b"<< /Type /XObject /Subtype /Image /Width 2480 /Height 3508 /Filter /JPXDecode /Length %d >>"
                       b"\nstream\n" % len(data)) + data + b"\nendstream"
    objs[2] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))).encode()
    buf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for k in sorted(objs):
        offsets[k] = len(buf)
        buf += b"%d 0 obj\n" % k + objs[k] + b"\nendobj\n"
    xref = len(buf)
    buf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for k in sorted(objs):
        buf += b"%010d 00000 n \n" % offsets[k]
    buf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(out, "wb").write(buf)


def peak_rss_mb(cmd):
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    return (int(m.group(1)) / 1024.0 if m else None), r.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--dir", default="/tmp/jpx-bench")
    ap.add_argument("--cpu", default="2")
    ap.add_argument("--skip-bench", action="store_true")
    args = ap.parse_args()
    for cmd in ("opj_compress", "opj_decompress", "mutool", "pdftoppm", "hyperfine", "taskset"):
        if not shutil.which(cmd):
            print("missing %s: skipped" % cmd)
            return 77
    tool = os.path.join(args.build, "bin", "folivane-tool")
    doc = write_files(args.build, args.dir)
    env = dict(os.environ, JPX_BENCH_DIR=args.dir, PDF_RENDER_THREADS="1")

    if not args.skip_bench:
        print("## In process, one thread (taskset -c %s)\n" % args.cpu, flush=True)
        subprocess.run(["taskset", "-c", args.cpu, os.path.join(args.build, "bench", "jpx_openjpeg_bench"),
                        "--benchmark_counters_tabular=true"], env=env, check=False)

    print("\n## Peak RSS (MB)\n")
    print("| file | ours | opj_decompress | ratio |")
    print("|---|---:|---:|---:|")
    for name in ("photo-lossless.j2k", "photo-r20.j2k", "photo-tiled.j2k", "grey12.j2k"):
        path = os.path.join(args.dir, name)
        ours, rc1 = peak_rss_mb([tool, "codec", "jpx", path, "--u8", "/dev/null"])
        ext = ".pgm" if "grey" in name else ".ppm"
        theirs, rc2 = peak_rss_mb(["opj_decompress", "-threads", "1", "-i", path, "-o",
                                   os.path.join(args.dir, "rss-out" + ext)])
        ratio = "%.2f" % (ours / theirs) if ours and theirs and rc1 == 0 and rc2 == 0 else "-"
        print("| %s | %s | %s | %s |" % (name, "%.0f" % ours if ours else rc1, "%.0f" % theirs if theirs else rc2,
                                         ratio), flush=True)

    print("\n## Rendering the 10-page scan PDF (one processor)\n", flush=True)
    out = os.path.join(args.dir, "render-out")
    os.makedirs(out, exist_ok=True)
    for dpi in ("72", "150"):
        cmds = [
            "taskset -c %s %s render %s --dpi %s --out %s/ours" % (args.cpu, tool, doc, dpi, out),
            "taskset -c %s mutool draw -q -r %s -o %s/mu%%d.png %s" % (args.cpu, dpi, out, doc),
            "taskset -c %s pdftoppm -r %s -png %s %s/pp" % (args.cpu, dpi, doc, out),
        ]
        subprocess.run(["hyperfine", "--warmup", "1", "--runs", "3", "--export-markdown",
                        os.path.join(args.dir, "render-%s.md" % dpi)] + cmds, env=env, check=False)
        print(open(os.path.join(args.dir, "render-%s.md" % dpi)).read(), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
