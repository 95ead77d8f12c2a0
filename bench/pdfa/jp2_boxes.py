"""Edits of a JP2 file's colour box, for the JPEG 2000 checks' fixtures.

The encoders at hand (opj_compress, glymur) write an enumerated sRGB or grey
colour box; the checks also need files labelled CMYK or sYCC and files
carrying an ICC profile, which they get by rewriting that box.
"""
import struct


def set_enum_cs(source, value, target=None):
    """Labels the file's colour box with EnumCS `value` (12 CMYK, 18 sYCC)."""
    d = bytearray(open(source, "rb").read())
    i = d.find(b"colr")
    d[i + 7:i + 11] = value.to_bytes(4, "big")
    open(target or source, "wb").write(d)


def with_icc_profile(source, profile, target):
    """Writes `source` to `target` with its colour box replaced by METH 2
    and the ICC `profile` (bytes); the enclosing jp2h box grows with it."""
    d = bytearray(open(source, "rb").read())
    i = d.find(b"colr") - 4
    n = struct.unpack(">I", d[i:i + 4])[0]
    box = struct.pack(">I", 11 + len(profile)) + b"colr" + bytes([2, 0, 0]) + profile
    d = d[:i] + box + d[i + n:]
    j = d.find(b"jp2h") - 4
    struct.pack_into(">I", d, j, struct.unpack(">I", d[j:j + 4])[0] + len(box) - n)
    open(target, "wb").write(d)
