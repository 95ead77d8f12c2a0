#!/usr/bin/env python3
"""The yardstick of xfa_driver_bench: the same 1,000-field chain (field i is
F<i+1> + F<i+2>, the last two hold data) as a datasets packet, read with
lxml and calculated in three passes over the fields in order, as the driver
does. Prints milliseconds per run. Needs python3-lxml (/usr/bin/python3)."""
import time

from lxml import etree

N = 1000
data = '<data><form1>' + ''.join(
    f'<F{i}>{(i % 7 + 1) if i + 2 >= N else ""}</F{i}>' for i in range(N)) + '</form1></data>'

runs = 20
start = time.perf_counter()
for _ in range(runs):
    root = etree.fromstring(data.encode())
    values = [float(e.text) if e.text else 0.0 for e in root[0]]
    for _pass in range(3):
        changed = False
        for i in range(N - 2):
            v = values[i + 1] + values[i + 2]
            if v != values[i]:
                values[i] = v
                changed = True
        if not changed:
            break
print(f'python+lxml: {(time.perf_counter() - start) / runs * 1000:.2f} ms per run')
