#!/usr/bin/env python3
"""Writes a datasets packet of about SIZE bytes (default 50 MB) to OUT: one
record per invoice line, indented as design tools save data, with an entity
here and there and an empty element per record.

    make_datasets.py OUT [SIZE]
"""
import random
import sys

out = sys.argv[1]
size = int(sys.argv[2]) if len(sys.argv) > 2 else 50_000_000
rng = random.Random(117)
words = 'alpha beta gamma delta invoice item order paid net gross tax & total'.split()
with open(out, 'w', encoding='utf-8') as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
    f.write('<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">\n<xfa:data>\n<form1>\n')
    written = 0
    n = 0
    while written < size:
        n += 1
        note = ' '.join(rng.choice(words) for _ in range(rng.randint(2, 9))).replace('&', '&amp;')
        row = (f'  <line id="{n}">\n'
               f'    <item>Item {n:07d}</item>\n'
               f'    <qty>{rng.randint(1, 500)}</qty>\n'
               f'    <price>{rng.randint(1, 99999) / 100:.2f}</price>\n'
               f'    <note>{note}</note>\n'
               f'    <discount/>\n'
               f'  </line>\n')
        f.write(row)
        written += len(row)
    f.write('</form1>\n</xfa:data>\n</xfa:datasets>\n')
