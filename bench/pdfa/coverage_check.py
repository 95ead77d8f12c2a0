#!/usr/bin/python3
"""Compares program_coverage of the font steps with fontTools: for Liberation
Sans, Noto Sans and DejaVu Sans and the characters of each corpus file's
ToUnicode maps, the share of characters the face draws (a cmap glyph other
than 0) as pdfa_type1_dump coverage computes it equals the share computed
from fontTools' getBestCmap().

    coverage_check.py [--dump build/ci/bench/pdfa_type1_dump] [PDF...]

Without files, every PDF of the corpus (FOLIVANE_CORPUS). Exits 77 when
fontTools, pikepdf, the faces or the dump program are missing, 1 on any
difference.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

FACES = [
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
]

try:
    import pikepdf
    from fontTools.ttLib import TTFont
except ImportError:
    print("SKIP: fontTools or pikepdf missing")
    sys.exit(77)

HEX = re.compile(rb"<([0-9A-Fa-f]+)>")


def utf16_chars(hexdigits):
    data = bytes.fromhex(hexdigits.decode() if len(hexdigits) % 2 == 0 else hexdigits.decode() + "0")
    try:
        return set(data.decode("utf-16-be", "ignore"))
    except Exception:  # noqa: BLE001
        return set()


def tounicode_chars(path):
    """The characters of every ToUnicode map's destinations (bfchar and
    bfrange, ranges expanded within their last byte)."""
    chars = set()
    try:
        pdf = pikepdf.open(path)
    except Exception:  # noqa: BLE001 - a file the peer cannot open is left out
        return None
    for obj in pdf.objects:
        if not isinstance(obj, pikepdf.Dictionary) or obj.get("/Type") != "/Font" or "/ToUnicode" not in obj:
            continue
        try:
            text = obj.ToUnicode.read_bytes()
        except Exception:  # noqa: BLE001
            continue
        for block in re.findall(rb"beginbfchar(.*?)endbfchar", text, re.S):
            hexes = HEX.findall(block)
            for dst in hexes[1::2]:
                chars |= utf16_chars(dst)
        for block in re.findall(rb"beginbfrange(.*?)endbfrange", text, re.S):
            for m in re.finditer(rb"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]+>|\[[^\]]*\])", block):
                lo, hi, dst = int(m.group(1), 16), int(m.group(2), 16), m.group(3)
                if dst.startswith(b"["):
                    for d in HEX.findall(dst):
                        chars |= utf16_chars(d)
                    continue
                base = dst[1:-1]
                if len(base) != 4 or hi < lo or hi - lo > 255:
                    chars |= utf16_chars(base)
                    continue
                start = int(base, 16)
                for k in range(hi - lo + 1):
                    if not 0xD800 <= start + k <= 0xDFFF:
                        chars.add(chr(start + k))
    pdf.close()
    return {c for c in chars if not 0xD800 <= ord(c) <= 0xDFFF}


def main():
    ap = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--dump", default=os.path.join(root, "build", "ci", "bench", "pdfa_type1_dump"))
    ap.add_argument("pdfs", nargs="*")
    args = ap.parse_args()
    if not os.path.exists(args.dump) or not all(os.path.exists(f) for f in FACES):
        print("SKIP: dump program or faces missing")
        return 77
    pdfs = args.pdfs or sorted(glob.glob(str(corpus_root() / "**" / "*.pdf"), recursive=True))
    cmaps = {face: TTFont(face).getBestCmap() for face in FACES}
    files = compared = differ = 0
    shares = []
    with tempfile.TemporaryDirectory() as tmp:
        codes = os.path.join(tmp, "codes.txt")
        for pdf in pdfs:
            chars = tounicode_chars(pdf)
            if not chars:
                continue
            files += 1
            with open(codes, "w") as f:
                f.write("".join("%X\n" % ord(c) for c in chars))
            for face in FACES:
                peer = sum(1 for c in chars if cmaps[face].get(ord(c)) not in (None, ".notdef")) / len(chars)
                ours = float(subprocess.run([args.dump, "coverage", face, codes], capture_output=True,
                                            text=True, check=True).stdout)
                compared += 1
                shares.append(ours)
                if abs(ours - peer) > 1e-12:
                    differ += 1
                    print("%s %s: ours %.6f, fontTools %.6f (%d characters)" % (
                        os.path.basename(pdf), os.path.basename(face), ours, peer, len(chars)))
    print("%d files with ToUnicode maps, %d face/file shares compared, %d differ" % (files, compared, differ))
    if shares:
        print("shares: lowest %.4f, median %.4f, highest %.4f, %d below 1" % (
            min(shares), sorted(shares)[len(shares) // 2], max(shares), sum(1 for s in shares if s < 1)))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
