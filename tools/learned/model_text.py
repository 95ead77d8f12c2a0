"""What the model files of the learned stages share between their Python writers."""

import math

import numpy as np

# The ordinary values every input of the check vectors may take besides its thresholds.
ORDINARY = [-2.0, -0.7, 0.3, 1.1, 2.5]


def hex_double(value):
    """The text C's %a prints for a double."""
    value = float(value)
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    text = value.hex()
    sign = "-" if text.startswith("-") else ""
    mantissa, exponent = text.lstrip("-")[2:].split("p")
    whole, _, fraction = mantissa.partition(".")
    fraction = fraction.rstrip("0")
    if whole == "0" and not fraction:
        exponent = "+0"
    return f"{sign}0x{whole}{'.' + fraction if fraction else ''}p{exponent}"


def value_table(thresholds):
    """The values one input of the check vectors takes: each threshold, the
    doubles just above and below it, NaN, both zeros, both infinities and a
    few ordinary values (the C++ tests build the same table)."""
    table = []
    for t in sorted(thresholds):
        table += [t, np.nextafter(t, math.inf), np.nextafter(t, -math.inf)]
    return table + [math.nan, 0.0, -0.0, math.inf, -math.inf] + ORDINARY


def vectors(tables, rows):
    """`rows` check vectors, each element picked from its input's table by a 64-bit LCG from 262."""
    state = 262
    out = np.empty((rows, len(tables)))
    for r in range(rows):
        for f in range(len(tables)):
            state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
            out[r, f] = tables[f][(state >> 33) % len(tables[f])]
    return out
