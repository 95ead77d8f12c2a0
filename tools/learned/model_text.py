"""What the model files of the learned stages share between their Python writers."""

import math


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
