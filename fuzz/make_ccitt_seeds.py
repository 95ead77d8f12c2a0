#!/usr/bin/env python3
"""Writes seed inputs for fuzz_ccitt: real fax strips with their settings.

usage: make_ccitt_seeds.py OUT_DIR

Makes small bilevel images with ImageMagick, codes them with libtiff
(tiffcp: g4, g3:1d, g3:2d, g3:2d:fill) and netpbm (pbmtog3, with and without
-align8), and writes each strip as the 8-byte settings header of
fuzz_ccitt.cpp followed by the coded bytes.
"""
import os
import struct
import subprocess
import sys
import tempfile


def header(k, columns, rows, eob=True, align=False, black_is_1=False):
    mode = 0 if k == 0 else 1 if k > 0 else 2
    flags = mode | (4 if eob else 0) | (16 if align else 0) | (32 if black_is_1 else 0) | 64
    return bytes([flags]) + struct.pack(">I", columns) + struct.pack(">I", rows)[1:]


def tiff_strips(path):
    """(width, rows per strip, compression, group3 options, strips) of a little- or big-endian TIFF."""
    data = open(path, "rb").read()
    end = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(end + "I", data[4:8])
    (count,) = struct.unpack(end + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack(end + "HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        size = {3: 2, 4: 4}.get(typ, 4)
        fmt = end + ("H" if typ == 3 else "I")
        if n * size <= 4:
            raw = data[ifd + 10 + 12 * i:ifd + 10 + 12 * i + n * size]
        else:
            raw = data[value:value + n * size]
        tags[tag] = [struct.unpack(fmt, raw[j * size:(j + 1) * size])[0] for j in range(n)]
    width, height = tags[256][0], tags[257][0]
    rps = tags.get(278, [height])[0]
    strips = [data[o:o + c] for o, c in zip(tags[273], tags[279])]
    return width, min(rps, height), tags[259][0], tags.get(292, [0])[0], strips


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    n = 0
    with tempfile.TemporaryDirectory() as tmp:
        pbm = os.path.join(tmp, "page.pbm")
        subprocess.run(["convert", "-size", "301x120", "xc:white", "-pointsize", "28", "-annotate", "+10+40",
                        "Fax 0123 seeds", "-draw", "rectangle 20,70 280,110", "-monochrome", pbm], check=True)
        base = os.path.join(tmp, "page.tif")
        subprocess.run(["convert", pbm, "-compress", "None", base], check=True)
        for coding in ["g4", "g3:1d", "g3:2d", "g3:2d:fill", "g3:1d:fill"]:
            tif = os.path.join(tmp, "coded.tif")
            subprocess.run(["tiffcp", "-c", coding, "-r", "64", base, tif], check=True)
            width, rows, compression, options, strips = tiff_strips(tif)
            k = -1 if compression == 4 else (1 if options & 1 else 0)
            for strip in strips:
                with open(os.path.join(out, f"seed_{n:03d}"), "wb") as f:
                    f.write(header(k, width, rows, align=bool(options & 4)) + strip)
                n += 1
        for align in [False, True]:
            g3 = subprocess.run(["pbmtog3", "-nofixedwidth"] + (["-align8"] if align else []) + [pbm],
                                check=True, capture_output=True).stdout
            with open(os.path.join(out, f"seed_{n:03d}"), "wb") as f:
                f.write(header(0, 301, 0, align=align) + g3)
            n += 1
    print(f"{n} seeds in {out}")


if __name__ == "__main__":
    main()
