#!/usr/bin/python3
"""JPEG 2000 images with palettes, channel definitions, colour specifications
and alpha, against opj_decompress and, drawn on PDF pages, against mutool
and pdftoppm.

Sources are generated, coded by opj_compress as raw codestreams and wrapped
here into JP2 files with the boxes under test (pclr, cmap, cdef, colr with
EnumCS 12, 13, 14, 16, 17, 18, 20, 21 or an ICC profile of ghostscript's:
grey, RGB, CMYK, Lab).

Image level: `folivane-tool codec jpx FILE --u8 OUT.pam [--palette]` (the
decoder's own data_u8) against `opj_decompress -o REF.pam` brought to 8
bits the same way (round(v x 255 / max)). Reversible 8-bit files must be
equal, deeper ones within 1, irreversible ones within 1 or at 45 dB PSNR.
Where opj_decompress converts colours itself (CMYK, YCCK, CIELab, ICC
profiles) the samples differ by design; those rows say why and compare with
`--device` (the samples the PDF read side gets) where that is the meaningful
pair, and are reported, not judged.

Page level: each file in a one-page PDF drawn 1:1, without /ColorSpace, with
one and with /SMaskInData 1 (alpha files), rendered by `folivane-tool render
--dpi 72`, `mutool draw -r 72` and `pdftoppm -r 72`; img2pdf wraps the plain
JP2 files too, and the three glymur sample files are drawn the same way.

    jpx_color.py --tool build/ci/bin/folivane-tool [--keep DIR] [--no-pages]

Exit status 0 when every judged case agrees, 1 otherwise, 77 when a
reference is missing.
"""
import argparse
import glob
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imgcmp  # noqa: E402
import jpx_matrix as mx  # noqa: E402

W, H = 61, 47
GLYMUR = "/usr/lib/python3/dist-packages/glymur/data"


def run(cmd, timeout=300):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, check=False)


# ---------------------------------------------------------------- boxes


def box(kind, body):
    return struct.pack(">I", len(body) + 8) + kind + body


def jp2(codestream, nc, bits, children):
    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", H, W, nc, bits - 1, 7, 0, 0))
    head = box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 " + struct.pack(">I", 0) + b"jp2 ")
    return head + box(b"jp2h", ihdr + b"".join(children)) + box(b"jp2c", codestream)


def colr_enum(cs):
    return box(b"colr", struct.pack(">BBBI", 1, 0, 0, cs))


def colr_icc(profile):
    return box(b"colr", struct.pack(">BBB", 2, 0, 0) + profile)


def pclr(entries, depths):
    body = struct.pack(">HB", len(entries), len(depths)) + bytes(d - 1 for d in depths)
    for e in entries:
        for v, d in zip(e, depths):
            body += struct.pack(">B" if d <= 8 else ">H", v)
    return box(b"pclr", body)


def cmap(columns):
    return box(b"cmap", b"".join(struct.pack(">HBB", 0, 1, c) for c in range(columns)))


def cdef(defs):
    return box(b"cdef", struct.pack(">H", len(defs)) + b"".join(struct.pack(">HHH", *d) for d in defs))


# ---------------------------------------------------------------- images


def read_pam(path):
    """PAM or PNM as (w, h, depth, maxval, samples)."""
    data = open(path, "rb").read()
    if data[:2] == b"P7":
        end = data.index(b"ENDHDR\n") + 7
        head = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2] if b" " in line)
        w, h, depth, maxval = (int(head[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH", b"MAXVAL"))
        body = data[end:]
    else:
        depth = {b"P5": 1, b"P6": 3}[data[:2]]
        fields, pos = [], 2
        while len(fields) < 3:
            while data[pos:pos + 1].isspace() or data[pos:pos + 1] == b"#":
                if data[pos:pos + 1] == b"#":
                    pos = data.index(b"\n", pos)
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(int(data[start:pos]))
        w, h, maxval = fields
        body = data[pos + 1:]
    n = w * h * depth
    vals = list(struct.unpack(">%dH" % n, body[:2 * n])) if maxval > 255 else list(body[:n])
    return w, h, depth, maxval, vals


def to8(vals, maxval):
    if maxval == 255:
        return vals
    return [min(255, int(v * 255.0 / maxval + 0.5)) for v in vals]


def compare(a, b):
    if len(a) != len(b):
        return None, None
    diff = max((abs(x - y) for x, y in zip(a, b)), default=0)
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / max(1, len(a))
    return diff, (float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse))


# ---------------------------------------------------------------- sources


def source(work, name, nc, bits, opts=()):
    """A raw codestream of nc components at `bits` from the pattern."""
    raw = os.path.join(work, name + ".raw")
    mx.write_raw(raw, W, H, nc, bits, [(1, 1)] * nc)
    out = os.path.join(work, name + ".j2k")
    r = run(["opj_compress", "-i", raw, "-o", out, "-F", "%d,%d,%d,%d,u" % (W, H, nc, bits), "-n", "3"] + list(opts))
    if r.returncode != 0:
        raise RuntimeError("opj_compress %s: %s" % (name, r.stderr.decode(errors="replace")[:200]))
    return open(out, "rb").read()


def index_source(work, name, bits):
    """A one-component codestream of palette indices at `bits`."""
    pgm = os.path.join(work, name + ".pgm")
    maxv = (1 << bits) - 1
    data = bytes(((x // 3) ^ (y // 2)) % (maxv + 1) for y in range(H) for x in range(W))
    with open(pgm, "wb") as f:
        f.write(b"P5\n%d %d\n%d\n" % (W, H, maxv) + data)
    out = os.path.join(work, name + ".j2k")
    r = run(["opj_compress", "-i", pgm, "-o", out, "-n", "3"])
    if r.returncode != 0:
        raise RuntimeError("opj_compress %s" % name)
    return open(out, "rb").read()


def gs_profile(name):
    found = glob.glob("/usr/share/ghostscript/*/iccprofiles/%s.icc" % name)
    return open(found[0], "rb").read() if found else None


# Each case: name, file bytes, components, options for us, how to judge.
# judge: "exact", "within1", "lossy" (within 1 or 45 dB) or a reason text
# (reported only: the reference converts colours differently).


def cases(work):
    out = []
    rgb8 = source(work, "rgb8", 3, 8)
    grey8 = source(work, "grey8", 1, 8)
    grey12 = source(work, "grey12", 1, 12)
    rgb_lossy = source(work, "rgb_lossy", 3, 8, ["-I", "-r", "20"])
    four8 = source(work, "four8", 4, 8)
    two8 = source(work, "two8", 2, 8)
    out.append(("sRGB 8-bit", jp2(rgb8, 3, 8, [colr_enum(16)]), [], "exact", "/DeviceRGB"))
    out.append(("greyscale 8-bit", jp2(grey8, 1, 8, [colr_enum(17)]), [], "exact", "/DeviceGray"))
    out.append(("greyscale 12-bit", jp2(grey12, 1, 12, [colr_enum(17)]), [], "within1", "/DeviceGray"))
    out.append(("sRGB irreversible", jp2(rgb_lossy, 3, 8, [colr_enum(16)]), [], "lossy", "/DeviceRGB"))
    out.append(("e-sRGB (20)", jp2(rgb8, 3, 8, [colr_enum(20)]), [], "exact", "/DeviceRGB"))
    out.append(("sYCC (18)", jp2(rgb8, 3, 8, [colr_enum(18)]), [], "within1", "/DeviceRGB"))
    out.append(("CMYK (12)", jp2(four8, 4, 8, [colr_enum(12)]), [],
                "opj_decompress turns CMYK into RGB for its output; we keep the four inks", "/DeviceCMYK"))
    out.append(("YCCK (13)", jp2(four8, 4, 8, [colr_enum(13)]), [],
                "opj_decompress leaves e-YCC/YCCK samples as coded (no conversion); we give CMYK", "/DeviceCMYK"))
    out.append(("CIELab (14)", jp2(rgb8, 3, 8, [colr_enum(14)]), ["--device"],
                "opj_decompress converts Lab to sRGB with lcms2 under its own defaults; we go through the built-in"
                " Lab profile to sRGB with lcms2", None))
    out.append(("ROMM-RGB (21)", jp2(rgb8, 3, 8, [colr_enum(21)]), ["--device"],
                "opj_decompress does not know EnumCS 21 and gives the samples as coded; we go through the built-in"
                " ROMM-RGB profile to sRGB", None))
    for label, name, nc, cs_pdf in (("grey", "default_gray", 1, "/DeviceGray"), ("RGB", "default_rgb", 3, "/DeviceRGB"),
                                    ("CMYK", "default_cmyk", 4, "/DeviceCMYK"), ("Lab", "lab", 3, None)):
        profile = gs_profile(name)
        if not profile:
            continue
        cs = {1: grey8, 3: rgb8, 4: four8}[nc]
        why = ("opj_decompress applies the profile (to sRGB) for its output; we keep the device samples the PDF"
               " read side paints" if label != "Lab" else
               "opj_decompress leaves the samples of a Lab-space profile as coded; the read side (--device) converts"
               " them through the profile to sRGB")
        out.append(("ICC %s" % label, jp2(cs, nc, 8, [colr_icc(profile)]), ["--device"] if label == "Lab" else [],
                    why, cs_pdf))
    # Palettes: 1-, 2- and 8-bit indices, three 8-bit columns.
    for bits in (1, 2, 8):
        idx = index_source(work, "idx%d" % bits, bits)
        entries = [((37 * i) % 256, (255 - 11 * i) % 256, (i * i) % 256) for i in range(1 << bits)]
        f = jp2(idx, 1, bits, [colr_enum(16), pclr(entries, [8, 8, 8]), cmap(3)])
        out.append(("palette %d-bit, applied" % bits, f, ["--palette"], "exact", None))
        # Kept as indices: against the index codestream itself.
        out.append(("palette %d-bit, indices" % bits, f, [], "exact-indices", "[/Indexed /DeviceRGB %d <%s>]" % (
            len(entries) - 1, "".join("%02X%02X%02X" % e for e in entries))))
    # Channel definitions: colours reversed; opacity (association 0) defined first.
    out.append(("cdef reversed colours", jp2(rgb8, 3, 8, [colr_enum(16), cdef([(0, 0, 3), (1, 0, 2), (2, 0, 1)])]), [],
                "exact", "/DeviceRGB"))
    out.append(("cdef opacity first", jp2(four8, 4, 8, [colr_enum(16),
                                                          cdef([(0, 1, 0), (1, 0, 1), (2, 0, 2), (3, 0, 3)])]), [],
                "exact", "/DeviceRGB"))
    # Alpha: RGB plus a fourth channel (implicit), grey plus a declared one.
    out.append(("RGB + alpha (implicit)", jp2(four8, 4, 8, [colr_enum(16)]), [], "exact", "/DeviceRGB"))
    out.append(("grey + alpha (cdef)", jp2(two8, 2, 8, [colr_enum(17), cdef([(0, 0, 1), (1, 1, 0)])]), [], "exact",
                "/DeviceGray"))
    out.append(("raw codestream RGB", rgb8, [], "exact", "/DeviceRGB"))
    return out


# ---------------------------------------------------------------- image level


def image_level(tool, work, all_cases):
    failures = 0
    print("## Image level: data_u8 against opj_decompress\n")
    print("| file | ours | reference | max diff | PSNR | verdict |")
    print("|---|---|---|---:|---:|---|")
    for name, data, opts, judge, _ in all_cases:
        slug = name.replace(" ", "_").replace("(", "").replace(")", "").replace("+", "p").replace("/", "")
        path = os.path.join(work, slug + (".j2k" if data[:2] == b"\xff\x4f" else ".jp2"))
        with open(path, "wb") as f:
            f.write(data)
        ours = os.path.join(work, slug + "-ours.pam")
        r = run([tool, "codec", "jpx", path] + [o for o in opts] + ["--u8", ours])
        if r.returncode != 0:
            print("| %s | failed: %s | | | | FAIL |" % (name, r.stderr.decode()[:80]))
            failures += 1
            continue
        info = r.stdout.decode().strip()
        ref = os.path.join(work, slug + "-ref.pnm")
        ref_src = path
        if judge == "exact-indices":
            ref_src = os.path.join(work, "idx%s.j2k" % name.split()[1].split("-")[0])
        rr = run(["opj_decompress", "-i", ref_src, "-o", ref])
        if rr.returncode != 0 or not os.path.exists(ref):
            print("| %s | %s | opj_decompress failed | | | %s |" % (name, info, "FAIL" if judge in (
                "exact", "within1", "lossy") else "reported"))
            failures += judge in ("exact", "within1", "lossy")
            continue
        ow, oh, od, _, ov = read_pam(ours)
        rw, rh, rd, rmax, rv = read_pam(ref)
        rv8 = to8(rv, rmax)
        if (ow, oh, od) != (rw, rh, rd):
            verdict = "shape %dx%dx%d against %dx%dx%d" % (ow, oh, od, rw, rh, rd)
            judged = judge in ("exact", "within1", "lossy", "exact-indices")
            print("| %s | %s | %s | | | %s |" % (name, info, "%dx%dx%d" % (rw, rh, rd),
                                               ("FAIL " + verdict) if judged else judge + "; " + verdict))
            failures += judged
            continue
        diff, psnr = compare(ov, rv8)
        if judge in ("exact", "exact-indices"):
            ok = diff == 0
        elif judge == "within1":
            ok = diff <= 1
        elif judge == "lossy":
            ok = diff <= 1 or psnr >= 45
        else:
            ok = None
        verdict = "ok" if ok else ("FAIL" if ok is False else "reported: " + judge)
        failures += ok is False
        print("| %s | %s | %dx%dx%d max %d | %d | %s | %s |" % (name, info, rw, rh, rd, rmax, diff,
                                                               "inf" if psnr == float("inf") else "%.1f" % psnr, verdict))
    return failures


# ---------------------------------------------------------------- page level


def pdf(jpx, w, h, out, extra):
    data = open(jpx, "rb").read()
    d = "/Type /XObject /Subtype /Image /Width %d /Height %d /Filter /JPXDecode /Length %d %s" % (w, h, len(data), extra)
    content = ("q %d 0 0 %d 0 0 cm /Im0 Do Q" % (w, h)).encode()
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 4 0 R >> >>"
             " /Contents 5 0 R >>" % (w, h)).encode(),
            b"<< " + d.encode() + b" >>\nstream\n" + data + b"\nendstream",
            ("<< /Length %d >>\nstream\n" % len(content)).encode() + content + b"\nendstream"]
    buf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(buf))
        buf += ("%d 0 obj\n" % (i + 1)).encode() + o + b"\nendobj\n"
    xref = len(buf)
    buf += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode()
    for o in offsets:
        buf += ("%010d 00000 n \n" % o).encode()
    buf += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)).encode()
    with open(out, "wb") as f:
        f.write(buf)


def draw(tool, doc, stem):
    """Our page, mutool's and pdftoppm's, as PNG paths (None when one failed)."""
    outs = {}
    d = stem + "-ours"
    shutil.rmtree(d, ignore_errors=True)
    r = run([tool, "render", doc, "--dpi", "72", "--out", d])
    outs["ours"] = os.path.join(d, "page-1.png") if r.returncode == 0 else None
    m = stem + "-mutool.png"
    r = run(["mutool", "draw", "-q", "-r", "72", "-o", m, doc])
    outs["mutool"] = m if r.returncode == 0 and os.path.exists(m) else None
    r = run(["pdftoppm", "-r", "72", "-png", "-singlefile", doc, stem + "-pdftoppm"])
    outs["pdftoppm"] = stem + "-pdftoppm.png" if r.returncode == 0 else None
    return outs


def expected_page(pam, smask_in_data):
    """The page our verified samples must give: colour channels, with the
    last channel as alpha over white only under /SMaskInData 1."""
    w, h, depth, _, v = read_pam(pam)
    colours = 1 if depth == 2 else 3
    out = []
    for i in range(w * h):
        px = v[i * depth:(i + 1) * depth]
        rgb = px[:1] * 3 if colours == 1 else px[:3]
        if smask_in_data:
            a = px[-1]
            rgb = [int(c * a / 255.0 + 255 * (1 - a / 255.0) + 0.5) for c in rgb]
        out += rgb
    return w, h, out


def alpha_row(label, outs, pam, smask_in_data, reason):
    w, h, want = expected_page(pam, smask_in_data)
    bad = 0
    if not outs["ours"]:
        print("| %s | ours failed | | FAIL |" % label)
        return 1
    ow, oh, got = imgcmp.read_image(outs["ours"])
    diff = max(abs(a - b) for a, b in zip(got, want)) if (ow, oh) == (w, h) else None
    bad += diff is None or diff > 1
    cells = []
    for peer in ("mutool", "pdftoppm"):
        c = imgcmp.compare(outs["ours"], outs[peer]) if outs[peer] else {}
        cells.append("%s %s / %s dB" % (peer, c.get("psnr"), c.get("psnr_blur")))
    print("| %s | %s | %s | expected page: max diff %s%s; %s |" % (label, cells[0], cells[1], diff,
                                                                  " FAIL" if bad else "", reason))
    return bad


def page_row(label, outs, judge, note=""):
    cells = []
    bad = 0
    for peer in ("mutool", "pdftoppm"):
        if not outs["ours"] or not outs[peer]:
            cells.append("%s: %s" % (peer, "ours failed" if not outs["ours"] else "failed"))
            bad += judge is not None and not outs["ours"]
            continue
        c = imgcmp.compare(outs["ours"], outs[peer])
        p, pb = c.get("psnr"), c.get("psnr_blur")
        cells.append("%s %s / %s dB" % (peer, p, pb))
        if judge is not None and peer == "mutool" and (p is None or p < judge):
            bad += 1
            cells[-1] += " FAIL"
    print("| %s | %s | %s |" % (label, " | ".join(cells), note))
    return bad


PAGE_REASONS = {
    "CMYK": "each renderer turns DeviceCMYK into RGB its own way",
    "ICC CMYK": "each renderer turns CMYK into RGB its own way",
    "YCCK": "the peers draw the coded YCbCr-K samples as CMYK; we convert them to CMYK first",
    "CIELab": "the peers paint the Lab samples as RGB; we convert them to sRGB (within 7 of opj_decompress's own"
              " conversion at image level)",
    "ICC Lab": "the peers paint the Lab samples as RGB; we convert them through the profile",
    "ROMM-RGB": "the peers paint ROMM-RGB samples as sRGB; we convert them through the ROMM profile",
}


def page_level(tool, work, all_cases):
    failures = 0
    print("\n## Page level: 1:1 at 72 dpi (PSNR plain / after the 3 x 3 blur)\n")
    print("Judged against mutool (45 dB plain); alpha pages against the page our verified samples must give.")
    print("pdftoppm is reported: its 1:1 drawing of any image resamples it (poppler's own decode, pdfimages,")
    print("equals our samples), paints JPX alpha channels as colour samples and draws sYCC samples unconverted.\n")
    print("| page | mutool | pdftoppm | note |")
    print("|---|---|---|---|")
    for name, data, opts, judge, cs in all_cases:
        slug = name.replace(" ", "_").replace("(", "").replace(")", "").replace("+", "p").replace("/", "")
        path = os.path.join(work, slug + (".j2k" if data[:2] == b"\xff\x4f" else ".jp2"))
        variants = [("no /ColorSpace", "")]
        if cs:
            variants.append(("with %s" % cs.split()[0], "/ColorSpace %s /BitsPerComponent 8" % cs))
        if "alpha" in name or "opacity" in name:
            variants.append(("/SMaskInData 1", "/SMaskInData 1"))
        for vi, (label, extra) in enumerate(variants):
            if judge == "exact-indices" and not extra:
                continue
            doc = os.path.join(work, "%s-page%d.pdf" % (slug, vi))
            pdf(path, W, H, doc, extra)
            outs = draw(tool, doc, doc[:-4])
            if "alpha" in name or "opacity" in name:
                reason = ("mupdf applies the JPX alpha channel without /SMaskInData too" if "cdef" in name and
                          "grey" in name else "mupdf takes RGB plus a fourth channel as CMYK")
                if extra.startswith("/SMaskInData"):
                    reason += "; poppler draws the alpha bytes as colour samples"
                failures += alpha_row("%s, %s" % (name, label), outs, os.path.join(work, slug + "-ours.pam"),
                                      extra.startswith("/SMaskInData"), reason)
                continue
            # Peers that convert colours themselves are reported, not judged.
            judged = 45 if judge in ("exact", "within1", "lossy", "exact-indices") or "palette" in name else None
            note = "" if judged else "reported: " + PAGE_REASONS.get(name.split(" (")[0], judge)
            failures += page_row("%s, %s" % (name, label), outs, judged, note)
    # img2pdf wraps plain JP2 files itself.
    if shutil.which("img2pdf"):
        for name, data, opts, judge, cs in all_cases:
            if name not in ("sRGB 8-bit", "greyscale 8-bit", "sRGB irreversible", "greyscale 12-bit"):
                continue
            slug = name.replace(" ", "_")
            path = os.path.join(work, slug + ".jp2")
            doc = os.path.join(work, slug + "-img2pdf.pdf")
            # Image size in points = pixels, so that 72 dpi draws it 1:1.
            r = run(["img2pdf", "--imgsize", "%dptx%dpt" % (W, H), path, "-o", doc])
            if r.returncode != 0:
                print("| %s via img2pdf | img2pdf failed | | |" % name)
                continue
            failures += page_row("%s via img2pdf" % name, draw(tool, doc, doc[:-4]), 45)
    # The glymur samples.
    for sample in ("nemo.jp2", "goodstuff.j2k", "heliov.jpx"):
        src = os.path.join(GLYMUR, sample)
        if not os.path.exists(src):
            continue
        r = run([tool, "codec", "jpx", src, "--device", "--u8", os.path.join(work, sample + ".pam")])
        if r.returncode != 0:
            print("| %s | decode failed | | |" % sample)
            failures += 1
            continue
        w, h = read_pam(os.path.join(work, sample + ".pam"))[:2]
        doc = os.path.join(work, sample + ".pdf")
        pdf(src, w, h, doc, "")
        failures += page_row("glymur %s (%dx%d)" % (sample, w, h), draw(tool, doc, doc[:-4]), 45)
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--keep")
    ap.add_argument("--no-pages", action="store_true")
    args = ap.parse_args()
    for cmd in ("opj_compress", "opj_decompress") + (() if args.no_pages else ("mutool", "pdftoppm")):
        if not shutil.which(cmd):
            print("missing %s: skipped" % cmd)
            return 77
    work = args.keep or tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    all_cases = cases(work)
    failures = image_level(args.tool, work, all_cases)
    if not args.no_pages:
        failures += page_level(args.tool, work, all_cases)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print("\nall judged cases agree" if failures == 0 else "\n%d failures" % failures)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
