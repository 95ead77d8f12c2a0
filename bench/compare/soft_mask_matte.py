#!/usr/bin/python3
"""Soft-masked images whose colours were blended with a matte colour, drawn
by folivane-tool, `mutool draw` and `pdftoppm` at 72 dpi (one 64 x 48 image
on a page of its size, so each pixel is one image pixel) against the picture
they stand for, composited over white here.

The colours (RGB and grey) are blended with the matte by an alpha ramp
(c' = m + a (c - m), the columns at the left fully transparent) and stored
Flate (8 and 16 bits), DCT (quality 100) and JPX (lossless, by Pillow), with
a Flate soft mask carrying /Matte, once read through /Decode [1 0]. Without
/Matte the same samples stand for themselves: the picture is the blended
colours composited as they are.

Gate: ours within 2 levels of the picture (6 for DCT) on every page; the
peers are printed beside, not gated. Needs pikepdf, Pillow with OpenJPEG
and numpy (/usr/bin/python3 here); a missing peer prints as "-".

    soft_mask_matte.py --tool build/ci/bin/folivane-tool [--keep DIR]
"""
import argparse
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

import numpy as np
import pikepdf
from PIL import Image

W, H = 64, 48
HERE = os.path.dirname(os.path.abspath(__file__))


def ramp():
    yy, xx = np.mgrid[0:H, 0:W]
    alpha = np.clip((xx * 255) // (W - 1), 0, 255).astype(np.uint8)
    alpha[:, :4] = 0
    rgb = np.stack([xx * 4, yy * 5, np.full_like(xx, 200)], -1).astype(np.float64)
    grey = (xx * 3 + yy).astype(np.float64)
    return alpha, rgb, grey


def blend(colour, matte, alpha):
    a = alpha.astype(np.float64) / 255.0
    if colour.ndim == 3:
        a = a[..., None]
    return np.clip(np.round(matte + a * (colour - matte)), 0, 255).astype(np.uint8)


def over_white(colour, alpha):
    a = alpha.astype(np.float64) / 255.0
    if colour.ndim == 3:
        a = a[..., None]
    return np.clip(np.round(a * colour + (1 - a) * 255), 0, 255).astype(np.uint8)


def encoded(samples, how):
    if how == "jpx":
        out = io.BytesIO()
        Image.fromarray(samples).save(out, "JPEG2000", irreversible=False)
        return out.getvalue(), "/JPXDecode", 8
    if how == "dct":
        out = io.BytesIO()
        Image.fromarray(samples).save(out, "JPEG", quality=100, subsampling=0)
        return out.getvalue(), "/DCTDecode", 8
    if how == "flate16":
        return zlib.compress((samples.astype(np.uint16) * 257).astype(">u2").tobytes()), "/FlateDecode", 16
    return zlib.compress(samples.tobytes()), "/FlateDecode", 8


def write_pdf(path, samples, space, matte, how, alpha, inverted_mask):
    pdf = pikepdf.new()
    mask = pikepdf.Stream(pdf, zlib.compress((255 - alpha if inverted_mask else alpha).tobytes()))
    mask.Type, mask.Subtype = pikepdf.Name.XObject, pikepdf.Name.Image
    mask.Width, mask.Height, mask.BitsPerComponent = W, H, 8
    mask.ColorSpace, mask.Filter = pikepdf.Name.DeviceGray, pikepdf.Name.FlateDecode
    if inverted_mask:
        mask.Decode = pikepdf.Array([1, 0])
    if matte is not None:
        mask.Matte = pikepdf.Array(matte)
    data, filt, bpc = encoded(samples, how)
    image = pikepdf.Stream(pdf, data)
    image.Type, image.Subtype, image.Filter = pikepdf.Name.XObject, pikepdf.Name.Image, pikepdf.Name(filt)
    image.Width, image.Height, image.BitsPerComponent = W, H, bpc
    image.ColorSpace, image.SMask = pikepdf.Name(space), mask
    content = pikepdf.Stream(pdf, f"q {W} 0 0 {H} 0 0 cm /Im0 Do Q".encode())
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, W, H], Contents=content,
                              Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=image)))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def render(kind, tool, pdf, out):
    try:
        if kind == "ours":
            subprocess.run([tool, "render", pdf, "--dpi", "72", "--out", out + ".d"], check=True,
                           capture_output=True)
            shutil.move(out + ".d/page-1.png", out)
        elif kind == "mutool":
            subprocess.run(["mutool", "draw", "-q", "-r", "72", "-o", out, pdf, "1"], check=True,
                           capture_output=True)
        else:
            subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", pdf, out[:-4]], check=True,
                           capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return out if os.path.exists(out) else None


def psnr(a, b):
    r = subprocess.run([sys.executable, os.path.join(HERE, "imgcmp.py"), a, b], capture_output=True, text=True)
    try:
        return json.loads(r.stdout)["psnr"]
    except (ValueError, KeyError):
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--keep")
    args = ap.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="matte-")
    os.makedirs(work, exist_ok=True)
    alpha, rgb, grey = ramp()
    blue, mid = np.array([0, 0, 255.0]), 128.0
    rgb_blend, grey_blend = blend(rgb, blue, alpha), blend(grey, mid, alpha)
    # name, samples, space, matte, storage, inverted mask, picture, gate
    cases = [
        ("rgb-flate", rgb_blend, "/DeviceRGB", [0, 0, 1], "flate", False, over_white(rgb, alpha), 2),
        ("rgb-flate16", rgb_blend, "/DeviceRGB", [0, 0, 1], "flate16", False, over_white(rgb, alpha), 2),
        ("rgb-dct", rgb_blend, "/DeviceRGB", [0, 0, 1], "dct", False, over_white(rgb, alpha), 6),
        ("rgb-jpx", rgb_blend, "/DeviceRGB", [0, 0, 1], "jpx", False, over_white(rgb, alpha), 2),
        ("rgb-inverted-mask", rgb_blend, "/DeviceRGB", [0, 0, 1], "flate", True, over_white(rgb, alpha), 2),
        ("rgb-no-matte", rgb_blend, "/DeviceRGB", None, "flate", False,
         over_white(rgb_blend.astype(np.float64), alpha), 2),
        ("grey-flate", grey_blend, "/DeviceGray", [0.5], "flate", False, over_white(grey, alpha), 2),
        ("grey-jpx", grey_blend, "/DeviceGray", [0.5], "jpx", False, over_white(grey, alpha), 2),
        ("grey-no-matte", grey_blend, "/DeviceGray", None, "flate", False,
         over_white(grey_blend.astype(np.float64), alpha), 2),
    ]
    failed = 0
    print(f"{'page':20} {'ours':>12} {'mutool':>12} {'pdftoppm':>12}   (largest level difference / PSNR dB)")
    for name, samples, space, matte, how, inverted, picture, gate in cases:
        pdf = os.path.join(work, name + ".pdf")
        write_pdf(pdf, samples, space, matte, how, alpha, inverted)
        ref = os.path.join(work, name + "-picture.png")
        Image.fromarray(picture).convert("RGB").save(ref)
        cells = []
        for kind in ("ours", "mutool", "pdftoppm"):
            png = render(kind, args.tool, pdf, os.path.join(work, f"{name}-{kind}.png"))
            if png is None:
                cells.append("-")
                if kind == "ours":
                    failed += 1
                continue
            got = np.asarray(Image.open(png).convert("RGB")).astype(int)
            want = np.asarray(Image.open(ref)).astype(int)
            diff = int(np.abs(got - want).max()) if got.shape == want.shape else 999
            p = psnr(png, ref)
            cells.append(f"{diff}/{p:.1f}" if p is not None else f"{diff}/-")
            if kind == "ours" and diff > gate:
                failed += 1
        print(f"{name:20} {cells[0]:>12} {cells[1]:>12} {cells[2]:>12}")
    if not args.keep:
        shutil.rmtree(work)
    print("FAIL" if failed else "PASS", f"({failed} of our pages off the picture)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
