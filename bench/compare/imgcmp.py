#!/usr/bin/env python3
"""Compares two page images (PNG or binary PPM, 8-bit RGB/RGBA/gray) and
prints one line of JSON: PSNR of the plain images and after a 3 x 3 box blur
of both (which evens out the anti-aliasing of two rasterisers), the share of
pixels whose largest channel difference after the blur exceeds 32, and the
mean absolute difference after the blur. The images are compared over their
common top-left area; a size difference is reported.

Python standard library only, so that the comparison runs wherever the
peers do.

    imgcmp.py A B            one pair
    imgcmp.py --pairs FILE   pairs "A<TAB>B<TAB>LABEL" per line, compared
                             in parallel; one JSON line per pair with LABEL
"""
import json
import math
import os
import struct
import sys
import zlib


def read_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos = 8
    idat = []
    width = height = depth = ctype = None
    palette = None
    while pos + 8 <= len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace != 0:
                raise ValueError("only 8-bit non-interlaced PNG")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    out = bytearray(stride * height)
    prev = bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif f == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif f == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif f == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return width, height, to_rgb(out, channels, ctype, palette)


def to_rgb(pixels, channels, ctype, palette):
    if ctype == 2:
        return bytes(pixels)
    rgb = bytearray()
    if ctype == 3:
        for i in pixels:
            rgb += palette[3 * i:3 * i + 3]
        return bytes(rgb)
    if ctype in (0, 4):
        gray = pixels[::channels]
        if ctype == 4:
            alpha = pixels[1::2]
            gray = bytes((g * a + 255 * (255 - a)) // 255 for g, a in zip(gray, alpha))
        out = bytearray(len(gray) * 3)
        out[0::3] = gray
        out[1::3] = gray
        out[2::3] = gray
        return bytes(out)
    # RGBA over white.
    out = bytearray(len(pixels) // 4 * 3)
    for c in range(3):
        out[c::3] = bytes((v * a + 255 * (255 - a)) // 255 for v, a in zip(pixels[c::4], pixels[3::4]))
    return bytes(out)


def read_pnm(data):
    fields = []
    pos = 2
    magic = data[:2]
    while len(fields) < (2 if magic == b"P4" else 3):
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(int(data[start:pos]))
    pos += 1
    width, height = fields[0], fields[1]
    body = data[pos:]
    if magic == b"P6":
        return width, height, bytes(body[:width * height * 3])
    if magic == b"P5":
        gray = body[:width * height]
        out = bytearray(len(gray) * 3)
        out[0::3] = gray
        out[1::3] = gray
        out[2::3] = gray
        return width, height, bytes(out)
    raise ValueError("unsupported PNM " + magic.decode(errors="replace"))


def read_image(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return read_png(data)
    if data[:1] == b"P":
        return read_pnm(data)
    raise ValueError("unknown image format: " + path)


def crop(img, w, h):
    width, _, rgb = img
    if width == w:
        return rgb[:w * h * 3]
    return b"".join(rgb[y * width * 3:y * width * 3 + w * 3] for y in range(h))


def blur(rgb, w, h):
    """3 x 3 box blur with clamped edges; sums of nine (divided later)."""
    row = w * 3
    # Horizontal sums of three, per row, edges clamped.
    hs = []
    for y in range(h):
        r = rgb[y * row:(y + 1) * row]
        padded = r[:3] + r + r[-3:]
        hs.append([a + b + c for a, b, c in zip(padded, padded[3:], padded[6:])])
    out = []
    for y in range(h):
        up = hs[y - 1] if y > 0 else hs[0]
        down = hs[y + 1] if y + 1 < h else hs[h - 1]
        out.append([a + b + c for a, b, c in zip(up, hs[y], down)])
    return out


def psnr(sq_sum, count):
    if sq_sum == 0:
        return 99.0
    mse = sq_sum / count
    return 10 * math.log10(255.0 * 255.0 / mse)


def compare(path_a, path_b):
    a = read_image(path_a)
    b = read_image(path_b)
    w = min(a[0], b[0])
    h = min(a[1], b[1])
    ra = crop(a, w, h)
    rb = crop(b, w, h)
    values = w * h * 3
    plain_sq = sum((x - y) * (x - y) for x, y in zip(ra, rb))
    ba = blur(ra, w, h)
    bb = blur(rb, w, h)
    sq = 0
    absolute = 0
    far = 0
    threshold = 32 * 9
    for ya, yb in zip(ba, bb):
        d = [x - y for x, y in zip(ya, yb)]
        sq += sum(v * v for v in d)
        absolute += sum(map(abs, d))
        for i in range(0, len(d), 3):
            if abs(d[i]) > threshold or abs(d[i + 1]) > threshold or abs(d[i + 2]) > threshold:
                far += 1
    return {
        "size_a": [a[0], a[1]],
        "size_b": [b[0], b[1]],
        "psnr": round(psnr(plain_sq, values), 2),
        "psnr_blur": round(psnr(sq / 81.0, values), 2),
        "far": round(far / (w * h), 6),
        "mad": round(absolute / 9.0 / values, 3),
    }


def compare_pair(line):
    path_a, path_b, label = line.split("\t", 2)
    try:
        result = compare(path_a, path_b)
    except (OSError, ValueError, zlib.error, IndexError) as e:
        result = {"error": str(e)}
    result["label"] = label
    return json.dumps(result)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--pairs":
        with open(sys.argv[2]) as f:
            lines = [l.rstrip("\n") for l in f if l.strip()]
        jobs = int(os.environ.get("IMGCMP_JOBS", "4"))
        if jobs > 1 and len(lines) > 1:
            import multiprocessing
            with multiprocessing.Pool(jobs) as pool:
                for out in pool.imap(compare_pair, lines):
                    print(out, flush=True)
        else:
            for line in lines:
                print(compare_pair(line), flush=True)
        return 0
    if len(sys.argv) == 3:
        print(json.dumps(compare(sys.argv[1], sys.argv[2])))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
