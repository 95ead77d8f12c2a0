#!/usr/bin/python3
"""Whether the simple-font width steps keep the layout of text whose widths
were right: each file goes through "missing_widths", "width_mismatches",
"symbolic_widths" and "width_mismatches" again (pdfa_cid_widths_run); `mutool trace` glyph
positions of the first pages before and after are compared (equal within
0.01 pt) and `pdftoppm` renders them (AE). A file whose positions move is
listed with the number of glyphs that moved and the largest move; those are
the files where a declared width was wrong (the corrections' counts say
which fonts changed).

With --wrong, each file is first copied with every /Widths entry of its
simple fonts moved by +3 (pikepdf; more than 5 units is not trusted in a Type 1 font that is no subset); the steps run on the copy, and its
glyph positions are compared with the original's (within 0.01 pt; an
original whose widths were truncated, as LibreOffice writes 777 for 777.8,
ends at the program's rounded widths instead) and `pdftotext -layout` must
give the original's words in their order.

usage: width_steps_layout.py BUILD_DIR [--pages N] [--wrong] PDF...    exit 0 when every file that kept its positions renders AE 0
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

GLYPH = re.compile(r'<g unicode="[^"]*" glyph="[^"]*" x="([-0-9.e]+)" y="([-0-9.e]+)"')


def positions(path, pages):
    out = subprocess.run(["mutool", "trace", path, f"1-{pages}"], capture_output=True, text=True).stdout
    return [(float(x), float(y)) for x, y in GLYPH.findall(out)]


def ae(a, b, pages, tmp):
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    for name, p in (("a", a), ("b", b)):
        subprocess.run(["pdftoppm", "-r", "50", "-l", str(pages), "-png", p, os.path.join(tmp, name)],
                       capture_output=True)
    worst = 0
    for f in sorted(os.listdir(tmp)):
        if f.startswith("a"):
            r = subprocess.run(["compare", "-metric", "AE", os.path.join(tmp, f), os.path.join(tmp, "b" + f[1:]),
                                "null:"], capture_output=True, text=True)
            try:
                worst = max(worst, int(float(r.stderr.split()[0])))
            except (ValueError, IndexError):
                worst = max(worst, 10**9)
    return worst


def move_widths(src, dst):
    try:
        import pikepdf
    except ImportError:
        print("SKIP: pikepdf is missing")
        sys.exit(77)
    try:
        pdf = pikepdf.open(src)
    except (pikepdf.PdfError, pikepdf.PasswordError):
        return False
    with pdf:
        n = 0
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Subtype") in ("/Type1", "/TrueType", "/MMType1") \
                    and "/Widths" in obj and "/FontDescriptor" in obj and \
                    any(k in obj["/FontDescriptor"] for k in ("/FontFile", "/FontFile2", "/FontFile3")):
                obj["/Widths"] = pikepdf.Array([float(v) + 3 for v in obj["/Widths"]])
                n += 1
        if not n:
            return False
        pdf.save(dst)
    return True


def text_of(path, pages):
    return subprocess.run(["pdftotext", "-layout", "-l", str(pages), path, "-"], capture_output=True,
                          text=True).stdout


def main():
    if not shutil.which("mutool") or not shutil.which("pdftoppm") or not shutil.which("compare"):
        print("SKIP: mutool, pdftoppm or compare is missing")
        return 77
    build, args = sys.argv[1], sys.argv[2:]
    pages, wrong = 3, False
    while args[:1] in (["--pages"], ["--wrong"]):
        if args[0] == "--wrong":
            wrong, args = True, args[1:]
        else:
            pages, args = int(args[1]), args[2:]
    runner = os.path.join(build, "bench", "pdfa_cid_widths_run")
    kept = moved = bad = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in args:
            out = os.path.join(tmp, "out.pdf")
            if wrong:
                moved_copy = os.path.join(tmp, "wrong.pdf")
                if not move_widths(path, moved_copy):
                    continue
                r = subprocess.run([runner, moved_copy, out, "missing_widths", "width_mismatches",
                                    "symbolic_widths", "width_mismatches"], capture_output=True, text=True)
                a, b = positions(path, pages), positions(out, pages)
                w = positions(moved_copy, pages)
                not_back = sum(max(abs(p[0] - q[0]), abs(p[1] - q[1])) > 0.01 for p, q in zip(a, b))
                not_back += abs(len(a) - len(b))
                moved_by_copy = sum(max(abs(p[0] - q[0]), abs(p[1] - q[1])) > 0.01 for p, q in zip(a, w))
                same_words = text_of(path, pages).split() == text_of(out, pages).split()
                print(f"{os.path.basename(path)}: {moved_by_copy} of {len(a)} glyphs moved by the wrong widths; after "
                      f"the steps {not_back} not where the original put them, pdftotext -layout words "
                      f"{'in order' if same_words else 'DIFFER'}")
                bad += 0 if same_words else 1
                kept += 1 if not not_back else 0
                continue
            r = subprocess.run([runner, path, out, "missing_widths", "width_mismatches", "symbolic_widths", "width_mismatches"],
                               capture_output=True, text=True)
            if r.returncode != 0:
                print(f"FAILED {path}: {r.stderr.strip()}")
                bad += 1
                continue
            counts = " ".join(r.stdout.split())
            a, b = positions(path, pages), positions(out, pages)
            diffs = [max(abs(p[0] - q[0]), abs(p[1] - q[1])) for p, q in zip(a, b)]
            n = sum(d > 0.01 for d in diffs) + abs(len(a) - len(b))
            if n == 0:
                kept += 1
                e = ae(path, out, pages, os.path.join(tmp, "r"))
                print(f"{os.path.basename(path)}: {len(a)} glyphs, positions kept, AE {e} [{counts}]")
                bad += 1 if e else 0
            else:
                moved += 1
                print(f"{os.path.basename(path)}: {n} of {len(a)} glyphs moved, largest {max(diffs):.2f} pt [{counts}]")
    print(f"width_steps_layout: {kept} files kept their positions, {moved} moved, {bad} problems")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
