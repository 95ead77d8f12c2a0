#!/usr/bin/python3
"""fontTools' parse of NotoSans-Regular.ttf's (3,1) subtable, in-process
(the interpreter's start-up and the file read excluded), for sfnt_bench's
BM_WindowsCmap. Exit 77 without fontTools or the font."""
import sys
import timeit

try:
    from fontTools.ttLib import TTFont
except ImportError:
    print("SKIP: no python3-fonttools")
    sys.exit(77)

PATH = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"
try:
    data = open(PATH, "rb").read()
except OSError:
    print(f"SKIP: {PATH} missing")
    sys.exit(77)

import io


def parse():
    font = TTFont(io.BytesIO(data), lazy=True)
    return len(font["cmap"].getcmap(3, 1).cmap)


n = 20
best = min(timeit.repeat(parse, number=n, repeat=5)) / n
print(f"fontTools getcmap(3,1): {parse()} codes, {best * 1e6:.0f} us per parse")
