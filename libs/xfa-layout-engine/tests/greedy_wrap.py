#!/usr/bin/env python3
"""A greedy word wrap over the widths of an AFM file, for comparison:
greedy_wrap.py AFM CASES; each case line is size, width, indent and the text
(\\n for a line feed) separated by tabs. Prints per case its lines as
"<paragraph start>|<text>", then "--"."""
import re, sys

afm = {m.group(2): int(m.group(1)) for m in re.finditer(r'^C -?\d+ ; WX (\d+) ; N (\S+) ;',
                                                        open(sys.argv[1], encoding='latin-1').read(), re.M)}
# WinAnsiEncoding's glyph names of the codes 32 to 126.
names = ('space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright asterisk plus '
         'comma hyphen period slash zero one two three four five six seven eight nine colon semicolon less equal '
         'greater question at').split() + [chr(c) for c in range(65, 91)] + \
        'bracketleft backslash bracketright asciicircum underscore grave'.split() + [chr(c) for c in range(97, 123)] + \
        'braceleft bar braceright asciitilde'.split()
by_code = {32 + i: afm[n] for i, n in enumerate(names)}


def width(word, size):
    return sum(by_code.get(ord(c), by_code[110]) for c in word) / 1000 * size


for case in open(sys.argv[2], encoding='utf-8').read().splitlines():
    size, max_width, indent, text = case.split('\t', 3)
    size, max_width, indent = float(size), float(max_width), float(indent)
    for hard in text.replace('\\n', '\n').split('\n'):
        words, line, w, first = hard.split(), '', 0.0, True
        for word in words:
            avail = max(max_width - indent, 0) if first else max_width
            ww, gap = width(word, size), (by_code[32] / 1000 * size if line else 0)
            if line and w + gap + ww > avail:
                print(f'{int(first)}|{line}')
                line, w, first = word, ww, False
            else:
                line, w = (line + ' ' + word if line else word), w + gap + ww
        print(f'{int(first)}|{line}')
    print('--')
