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
give the original's words in their order. The copy's positions after the
steps are also compared with those of a reference where every /Widths entry
of a code that reaches a glyph is fontTools' width of it, rounded (the
peers of corrections_pdf_check.py): that is where the program's advances put
the glyphs, also in files whose producer declared widths within a unit of
the program but not equal to it after rounding.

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
    out = subprocess.run(["mutool", "trace", path, f"1-{pages}"], capture_output=True, text=True, errors="replace").stdout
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
                                "null:"], capture_output=True, text=True, errors="replace")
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


def font_encoding(font):
    """The base encoding name and the Differences of a simple font, as
    pikepdf reads them."""
    import pikepdf
    enc = font.get("/Encoding")
    base, diffs = "", {}
    if enc is None:
        return base, diffs
    if isinstance(enc, pikepdf.Name):
        return str(enc)[1:], diffs
    if not isinstance(enc, pikepdf.Dictionary):
        return base, diffs
    if "/BaseEncoding" in enc:
        base = str(enc["/BaseEncoding"])[1:]
    code = 0
    for item in enc.get("/Differences", []):
        if isinstance(item, int):
            code = int(item)
        else:
            diffs[code] = str(item)[1:]
            code += 1
    return base, diffs


def program_widths_copy(src, dst):
    """src with each embedded simple font's /Widths entries set to fontTools'
    rounded width of the code's glyph; entries of codes that reach none, and
    fonts whose program fontTools cannot read, stay. Returns the number of
    fonts rewritten."""
    import pikepdf
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from corrections_pdf_check import Type1Peer
    from widths_pdf_check import NO_GLYPH, CffPeer, TrueTypePeer, round_half_away
    n = 0
    with pikepdf.open(src) as pdf:
        for obj in pdf.objects:
            if not (isinstance(obj, pikepdf.Dictionary) and obj.get("/Subtype") in ("/Type1", "/TrueType", "/MMType1")
                    and "/Widths" in obj and "/FirstChar" in obj and "/FontDescriptor" in obj):
                continue
            fd = obj["/FontDescriptor"]
            key = next((k for k in ("/FontFile2", "/FontFile3", "/FontFile") if k in fd), None)
            if key is None:
                continue
            data = fd[key].read_bytes()
            try:
                if key == "/FontFile2":
                    peer = TrueTypePeer(data, bool(int(fd.get("/Flags", 0)) & 4))
                elif key == "/FontFile3":
                    peer = CffPeer(data)
                else:
                    peer = Type1Peer(data)
            except Exception:  # fontTools cannot read the program
                continue
            base, diffs = font_encoding(obj)
            first = int(obj["/FirstChar"])
            widths = []
            for i, v in enumerate(obj["/Widths"]):
                try:
                    w = peer.width(first + i, base, diffs)
                except Exception:
                    w = None
                widths.append(v if w is None or w is NO_GLYPH else round_half_away(w))
            obj["/Widths"] = pikepdf.Array(widths)
            n += 1
        pdf.save(dst)
    return n


def text_of(path, pages):
    return subprocess.run(["pdftotext", "-layout", "-l", str(pages), path, "-"], capture_output=True,
                          text=True, errors="replace").stdout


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
    kept = moved = bad = at_program = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in args:
            out = os.path.join(tmp, "out.pdf")
            if wrong:
                moved_copy = os.path.join(tmp, "wrong.pdf")
                if not move_widths(path, moved_copy):
                    continue
                r = subprocess.run([runner, moved_copy, out, "missing_widths", "width_mismatches",
                                    "symbolic_widths", "width_mismatches"], capture_output=True, text=True, errors="replace")
                a, b = positions(path, pages), positions(out, pages)
                w = positions(moved_copy, pages)
                reference = os.path.join(tmp, "program.pdf")
                program_widths_copy(path, reference)
                p = positions(reference, pages)
                not_at_program = sum(max(abs(x[0] - y[0]), abs(x[1] - y[1])) > 0.01 for x, y in zip(p, b))
                not_at_program += abs(len(p) - len(b))
                not_back = sum(max(abs(p[0] - q[0]), abs(p[1] - q[1])) > 0.01 for p, q in zip(a, b))
                not_back += abs(len(a) - len(b))
                moved_by_copy = sum(max(abs(p[0] - q[0]), abs(p[1] - q[1])) > 0.01 for p, q in zip(a, w))
                same_words = text_of(path, pages).split() == text_of(out, pages).split()
                print(f"{os.path.basename(path)}: {moved_by_copy} of {len(a)} glyphs moved by the wrong widths; after "
                      f"the steps {not_back} not where the original put them, {not_at_program} not where the "
                      f"program's advances put them, pdftotext -layout words "
                      f"{'in order' if same_words else 'DIFFER'}")
                bad += 0 if same_words else 1
                kept += 1 if not not_back else 0
                at_program += 1 if not not_at_program else 0
                continue
            r = subprocess.run([runner, path, out, "missing_widths", "width_mismatches", "symbolic_widths", "width_mismatches"],
                               capture_output=True, text=True, errors="replace")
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
    if wrong:
        print(f"width_steps_layout --wrong: {kept} files back at the original's positions, {at_program} at the "
              f"program's advances, {bad} with words out of order")
    else:
        print(f"width_steps_layout: {kept} files kept their positions, {moved} moved, {bad} problems")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
