#!/usr/bin/python3
"""JPEG 2000 images in PDFs, drawn by us and by the peers.

Generated grey and RGB sources are encoded with opj_compress (reversible
JP2 and raw codestream, irreversible JP2), each wrapped in a one-page PDF
drawing the image 1:1, with and without a /ColorSpace. Every page is drawn
by `folivane-tool render --dpi 72` and `mutool draw -r 72`, and its image
decoded by `pdfimages -png` (both peers decode with libopenjp2). pdftoppm's
own 1:1 drawing of the same samples differs from both mupdf's and ours (by
about 25 dB after the blur, with pdfimages equal to our page), so its page
is only reported:

- reversible images must agree with each peer within 1 per sample (the
  drawing's own rounding; the decoded samples themselves are exact);
- irreversible images must reach 45 dB PSNR against each peer;
- `folivane-tool images` must write the stream as stored;
- `folivane-tool rewrite` (the writable model's full save) must keep the
  JPX stream's bytes unchanged.

    jpx_pdf.py --tool build/ci/bin/folivane-tool [--keep DIR]

Exit status 0 when every case agrees, 1 otherwise, 77 when a peer is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imgcmp  # noqa: E402


def pnm(path, w, h, channels):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            r = (x * 255) // (w - 1)
            g = (y * 255) // (h - 1)
            b = ((x * y) // 3 + 7 * x) & 0xFF
            data += bytes([r, g, b][:channels]) if channels == 3 else bytes([(r + 2 * g + b) // 4 ^ (x & 8) * 4])
    head = b"P6" if channels == 3 else b"P5"
    with open(path, "wb") as f:
        f.write(head + f"\n{w} {h}\n255\n".encode() + data)


def pdf(jpx, w, h, out, color_space):
    data = open(jpx, "rb").read()
    d = f"/Type /XObject /Subtype /Image /Width {w} /Height {h} /Filter /JPXDecode /Length {len(data)}"
    if color_space:
        d += f" /ColorSpace {color_space} /BitsPerComponent 8"
    content = f"q {w} 0 0 {h} 0 0 cm /Im0 Do Q".encode()
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {w} {h}] /Resources << /XObject << /Im0 4 0 R >> >>"
            f" /Contents 5 0 R >>".encode(),
            b"<< " + d.encode() + b" >>\nstream\n" + data + b"\nendstream",
            f"<< /Length {len(content)} >>\nstream\n".encode() + content + b"\nendstream"]
    buf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(buf))
        buf += f"{i + 1} 0 obj\n".encode() + o + b"\nendobj\n"
    xref = len(buf)
    buf += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
    for o in offsets:
        buf += f"{o:010d} 00000 n \n".encode()
    buf += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(out, "wb") as f:
        f.write(buf)


def max_diff(a, b):
    (wa, ha, pa), (wb, hb, pb) = imgcmp.read_image(a), imgcmp.read_image(b)
    if (wa, ha) != (wb, hb):
        return None
    return max(abs(x - y) for x, y in zip(pa, pb))


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


def damaged(tool, work, w, h):
    """Cut files render what their packets hold; garbage fails alone and the
    page still renders (with the image-decode warning)."""
    failures = 0
    src = os.path.join(work, "rgb.ppm")
    for name, opts, out in (("layers", ["-r", "40,20,10,5,1"], "layers.j2k"), ("layers", ["-r", "40,20,10,5,1"], "layers.jp2")):
        full = os.path.join(work, out)
        run(["opj_compress", "-i", src, "-o", full] + opts)
        data = open(full, "rb").read()
        for keep in (0.5, 0.2):
            cut = os.path.join(work, f"cut-{keep}-{out}")
            open(cut, "wb").write(data[: int(len(data) * keep)])
            doc = os.path.join(work, f"cut-{keep}-{out}.pdf")
            pdf(cut, w, h, doc, None)
            d = os.path.join(work, f"cut-{keep}-{out}-ours")
            shutil.rmtree(d, ignore_errors=True)
            r = run([tool, "render", doc, "--dpi", "72", "--out", d])
            ok = r.returncode == 0 and b"could not be decoded" not in r.stderr
            line = [f"{out} cut to {int(keep * 100)}%: " + ("rendered" if ok else "FAIL " + r.stderr.decode()[:120])]
            failures += 0 if ok else 1
            ref = os.path.join(work, f"cut-{keep}-{out}-full.png")
            pdf(full, w, h, doc + ".full.pdf", None)
            run([tool, "render", doc + ".full.pdf", "--dpi", "72", "--out", d + "-full"])
            if ok:
                c = imgcmp.compare(os.path.join(d, "page-1.png"), os.path.join(d + "-full", "page-1.png"))
                line.append(f"PSNR against the whole file {c.get('psnr')} dB")
                m = os.path.join(work, f"cut-{keep}-{out}-mupdf.png")
                if run(["mutool", "draw", "-q", "-r", "72", "-o", m, doc]).returncode == 0 and os.path.exists(m):
                    c = imgcmp.compare(os.path.join(d, "page-1.png"), m)
                    line.append(f"against mutool {c.get('psnr')} dB (reported)")
            print("; ".join(line))
    garbage = os.path.join(work, "garbage.j2k")
    open(garbage, "wb").write(b"\xff\x4f\xff\x51" + bytes(range(256)) * 4)
    doc = os.path.join(work, "garbage.pdf")
    pdf(garbage, w, h, doc, None)
    d = os.path.join(work, "garbage-ours")
    shutil.rmtree(d, ignore_errors=True)
    r = run([tool, "render", doc, "--dpi", "72", "--out", d])
    ok = r.returncode == 0 and os.path.exists(os.path.join(d, "page-1.png")) and b"could not be decoded" in r.stderr
    print("garbage: " + ("page rendered, image left out with the decode warning" if ok else "FAIL"))
    return failures + (0 if ok else 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--keep")
    args = ap.parse_args()
    for cmd in ("opj_compress", "pdftoppm", "pdfimages", "mutool"):
        if not shutil.which(cmd):
            print(f"missing {cmd}: skipped")
            return 77
    work = args.keep or tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    w, h = 97, 61
    pnm(os.path.join(work, "rgb.ppm"), w, h, 3)
    pnm(os.path.join(work, "grey.pgm"), w, h, 1)
    cases = [  # name, source, opj_compress options, output, /ColorSpace, reversible
        ("rgb-jp2", "rgb.ppm", [], "rgb.jp2", None, True),
        ("rgb-jp2-cs", "rgb.ppm", [], "rgb.jp2", "/DeviceRGB", True),
        ("grey-j2k", "grey.pgm", [], "grey.j2k", None, True),
        ("grey-j2k-cs", "grey.pgm", [], "grey.j2k", "/DeviceGray", True),
        ("rgb-jp2-irreversible", "rgb.ppm", ["-I", "-r", "20"], "rgb_i.jp2", None, False),
        ("grey-tiled-levels", "grey.pgm", ["-t", "32,32", "-n", "3"], "grey_t.jp2", None, True),
    ]
    failures = 0
    for name, src, opts, out, cs, reversible in cases:
        jpx = os.path.join(work, out)
        r = run(["opj_compress", "-i", os.path.join(work, src), "-o", jpx] + opts)
        if r.returncode != 0:
            print(f"{name}: opj_compress failed")
            failures += 1
            continue
        doc = os.path.join(work, f"{name}.pdf")
        pdf(jpx, w, h, doc, cs)
        ours_dir = os.path.join(work, f"{name}-ours")
        shutil.rmtree(ours_dir, ignore_errors=True)
        r = run([args.tool, "render", doc, "--dpi", "72", "--out", ours_dir])
        ours = os.path.join(ours_dir, "page-1.png")
        if r.returncode != 0 or not os.path.exists(ours):
            print(f"{name}: render failed: {r.stderr.decode(errors='replace')[:200]}")
            failures += 1
            continue
        run(["pdftoppm", "-r", "72", "-png", "-singlefile", doc, os.path.join(work, f"{name}-pdftoppm")])
        shutil.rmtree(os.path.join(work, f"{name}-pi"), ignore_errors=True)
        os.makedirs(os.path.join(work, f"{name}-pi"))
        run(["pdfimages", "-png", doc, os.path.join(work, f"{name}-pi", "im")])
        decoded = sorted(os.listdir(os.path.join(work, f"{name}-pi")))
        if decoded:
            shutil.copy(os.path.join(work, f"{name}-pi", decoded[0]), os.path.join(work, f"{name}-poppler.png"))
        run(["mutool", "draw", "-q", "-r", "72", "-o", os.path.join(work, f"{name}-mupdf.png"), doc])
        line = [name]
        for peer in ("poppler", "mupdf"):
            theirs = os.path.join(work, f"{name}-{peer}.png")
            if not os.path.exists(theirs):
                line.append(f"{peer} missing")
                failures += 1
                continue
            if reversible:
                d = max_diff(ours, theirs)
                ok = d is not None and d <= 1
                line.append(f"{peer} max diff {d}")
            else:
                c = imgcmp.compare(ours, theirs)
                ok = c.get("psnr", 0) >= 45
                line.append(f"{peer} psnr {c.get('psnr')}")
            if not ok:
                failures += 1
                line.append("FAIL")
        drawn = imgcmp.compare(ours, os.path.join(work, f"{name}-pdftoppm.png"))
        line.append(f"pdftoppm page psnr_blur {drawn.get('psnr_blur')} (reported)")
        images_dir = os.path.join(work, f"{name}-images")
        shutil.rmtree(images_dir, ignore_errors=True)
        r = run([args.tool, "images", doc, "--out", images_dir])
        written = sorted(os.listdir(images_dir)) if os.path.isdir(images_dir) else []
        stored = r.returncode == 0 and len(written) == 1 and \
            open(os.path.join(images_dir, written[0]), "rb").read() == open(jpx, "rb").read()
        line.append("images stored" if stored else "images FAIL")
        failures += 0 if stored else 1
        rewritten = os.path.join(work, f"{name}-rewrite.pdf")
        r = run([args.tool, "rewrite", doc, rewritten])
        kept = r.returncode == 0 and open(jpx, "rb").read() in open(rewritten, "rb").read()
        line.append("rewrite keeps the stream" if kept else "rewrite FAIL")
        failures += 0 if kept else 1
        print("; ".join(line))
    failures += damaged(args.tool, work, w, h)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print("all agree" if failures == 0 else f"{failures} failures")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
