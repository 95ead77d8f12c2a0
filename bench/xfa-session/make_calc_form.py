#!/usr/bin/env python3
"""Writes an XFA form of N rows, each with Qty, Price and a FormCalc
calculate Total = Qty * Price, bound to N data records, for the commit
benchmark:  make_calc_form.py OUT.pdf N"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xfa-merge"))
from make_form import pdf_of, xdp  # noqa: E402


def calc_form(n):
    rng = random.Random(n)
    cell = '<field name="{}" w="120pt" h="14pt"><ui><numericEdit/></ui>{}</field>'
    row = (cell.format("Qty", "") + cell.format("Price", "") +
           cell.format("Total", '<calculate><script contentType="application/x-formcalc">Qty * Price</script>'
                                '</calculate>'))
    body = ('<subform name="Rows" layout="tb"><subform name="Row" layout="lr-tb" w="500pt">'
            f'<occur min="0" max="-1"/><bind match="dataRef" ref="$.Row[*]"/>{row}</subform></subform>')
    data = ["<Rows>"]
    for _ in range(n):
        q, p = rng.randint(1, 20), rng.randint(1, 500)
        data.append(f"<Row><Qty>{q}</Qty><Price>{p}</Price><Total>{q * p}</Total></Row>")
    data.append("</Rows>")
    return xdp(body, "".join(data))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(pdf_of(calc_form(int(sys.argv[2]))))
