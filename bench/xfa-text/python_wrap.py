#!/usr/bin/env python3
"""The yardstick of xfa_text_bench: a greedy wrap in Python over the URW AFM
widths of Helvetica's clone, on a 100 KB paragraph of the same shape, at
widths 100 to 500 points. Prints MB/s per width.

    bench/xfa-text/python_wrap.py [AFM]
"""
import random, re, sys, time

afm_path = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm'
afm = {m.group(2): int(m.group(1)) for m in re.finditer(r'^C -?\d+ ; WX (\d+) ; N (\S+) ;',
                                                        open(afm_path, encoding='latin-1').read(), re.M)}
widths = {chr(c): afm[chr(c)] for c in range(97, 123)}
space = afm['space']
rng = random.Random(27102)
words = []
while sum(len(w) + 1 for w in words) < 100 * 1024:
    words.append(''.join(chr(97 + rng.randrange(26)) for _ in range(1 + rng.randrange(12))))
text = ' '.join(words)
size = 10.0


def wrap(text, max_width):
    lines, line, w = [], '', 0.0
    for word in text.split():
        ww = sum(widths[c] for c in word) / 1000 * size
        gap = space / 1000 * size if line else 0
        if line and w + gap + ww > max_width:
            lines.append(line)
            line, w = word, ww
        else:
            line, w = (line + ' ' + word if line else word), w + gap + ww
    lines.append(line)
    return lines


for width in (100, 200, 300, 500):
    runs, start = 0, time.perf_counter()
    while time.perf_counter() - start < 1.0:
        wrap(text, width)
        runs += 1
    seconds = (time.perf_counter() - start) / runs
    print(f'width {width}: {len(text) / seconds / 1e6:.2f} MB/s')
