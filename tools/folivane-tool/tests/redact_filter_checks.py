#!/usr/bin/python3
"""The area content filter (folivane-tool redact-filter) checked by
independent readers on fixtures made here: mutool trace lists the glyphs
left, pdftotext -bbox the words and their boxes, pdftoppm renders the
pages, pdfimages takes the images out, tesseract reads a soft mask;
pikepdf, qpdf's acroform JSON and mutool's structured text read the
annotations back (--annotations).

usage: redact_filter_checks.py FOLIVANE_TOOL [JBIG2_ENCODER]
Exit 77 (skipped) when a peer is missing.
"""
import io
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redact_peers as rp  # noqa: E402
from PIL import Image, ImageChops, ImageDraw, ImageFont  # noqa: E402

TOOL = sys.argv[1]
JBIG2_ENCODER = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def redact(src, dst, areas):
    args = [TOOL, "redact-filter", src, dst]
    for page, rect in areas:
        args += ["--area", "%d:%s" % (page, ",".join("%.4f" % v for v in rect))]
    return rp.run(*args)


def area_of(word, height, grow=0.0):
    x0, y0, x1, y1 = rp.to_pdf_rect(word, height)
    return (x0 - grow, y0 - grow, x1 + grow, y1 + grow)


def check_glyph_page(src, page, chosen, work, label):
    """Areas over the chosen words; the three glyph checks."""
    box, _ = rp.page_size(src, page)
    height = box[3]
    before_words = rp.words(src, page)
    areas = [area_of(w, height) for w in before_words if w[0] in chosen]
    check(len(areas) == len(chosen), f"{label}: words {chosen} found by pdftotext")
    dst = os.path.join(work, label + "-out.pdf")
    res = redact(src, dst, [(page, a) for a in areas])
    check(res.returncode == 0, f"{label}: redact-filter succeeds ({res.stderr.strip()})")
    if res.returncode != 0:
        return
    left = [g for g in rp.glyphs(dst, page, height) if any(rp.inside(rp.glyph_centre(g), a) for a in areas)]
    check(not left, f"{label}: no glyph centre of mutool trace inside an area (left: {left[:5]})")
    after_words = rp.words(dst, page)
    moved = []
    for w in before_words:
        r = rp.to_pdf_rect(w, height)
        if any(rp.overlaps(r, a) for a in areas):
            continue
        same = [v for v in after_words if v[0] == w[0] and all(abs(v[i] - w[i]) <= 0.01 for i in range(1, 5))]
        if not same:
            moved.append(w)
    check(not moved, f"{label}: words outside the areas keep their boxes within 0.01 pt (moved: {moved[:5]})")
    text_after = rp.run("pdftotext", "-f", page, "-l", page, dst, "-").stdout
    for word in chosen:
        check(word not in text_after.split(), f"{label}: '{word}' is gone from pdftotext")
    touched = [rp.glyph_box(g) for g in rp.glyphs(src, page, height)
               if any(rp.overlaps(rp.glyph_box(g), a) for a in areas)]
    outside = rp.diff_outside(rp.render_gray(src, page), rp.render_gray(dst, page), areas + touched, height)
    check(outside == 0, f"{label}: renders differ only inside the areas and the removed glyphs' boxes ({outside} px)")


def text_fixture(work):
    pdf = rp.Pdf()
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    times = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")
    content = b"""BT /F1 12 Tf 72 700 Td (Alpha Bravo Charlie Delta) Tj ET
BT /F1 12 Tf 150 Tz 1 Tc 3 Ts 72 650 Td (Echo Foxtrot Golf) Tj ET
q 0.8660254 0.5 -0.5 0.8660254 100 400 cm BT /F1 14 Tf 0 0 Td (Hotel India Juliet) Tj ET Q
BT /F2 11 Tf 72 600 Td [(Kilo) -250 (Lima) -250 (Mike)] TJ ET
BT /F1 10 Tf 72 560 Td 14 TL (November Oscar) ' (Papa Quebec) ' ET
"""
    root = pdf.page_doc(content, "/Font << /F1 %d 0 R /F2 %d 0 R >>" % (font, times))
    path = os.path.join(work, "text.pdf")
    pdf.write(path, root)
    return path


def check_turned_area(src, work):
    """An area given with an angle (PAGE:x0,y0,x1,y1@DEG) is upright in the
    page turned by it: over "India" on the 30 degree line it takes that word
    alone, where its upright bounds would take most of "Hotel" and "Juliet"."""
    import math
    height = rp.page_size(src, 1)[0][3]
    c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
    to_frame = lambda x, y: (x * c + y * s, -x * s + y * c)  # noqa: E731
    # The line starts at (100, 400), set 150 % wide with 1 pt between letters and raised 3 pt (the
    # state of the line before it): "India" runs from 63.9 to 115.4 pt along it, "Juliet" from 124.2.
    ox, oy = to_frame(100, 400)
    area = (ox + 62.0, oy, ox + 117.0, oy + 17.0)
    dst = os.path.join(work, "turned-out.pdf")
    res = rp.run(TOOL, "redact-filter", src, dst, "--area", "1:%s@30" % ",".join("%.4f" % v for v in area))
    check(res.returncode == 0, f"turned area: redact-filter succeeds ({res.stderr.strip()})")
    if res.returncode != 0:
        return

    def centre(g):
        x, y, adv, size, _ = g
        fx, fy = to_frame(x, y)
        return (fx + adv * size / 2, fy + size / 3)

    before = [g for g in rp.glyphs(src, 1, height) if abs(to_frame(g[0], g[1])[1] - oy - 3) < 1]
    after = [g for g in rp.glyphs(dst, 1, height) if abs(to_frame(g[0], g[1])[1] - oy - 3) < 1]
    gone = sorted(set((g[4], round(g[0], 2)) for g in before) - set((g[4], round(g[0], 2)) for g in after))
    check("".join(ch for ch, _ in sorted(gone, key=lambda t: t[1])) == "India",
          f"turned area: mutool trace loses exactly the glyphs of 'India' (lost: {gone})")
    check(not [g for g in after if rp.inside(centre(g), area)], "turned area: no glyph centre left in the area")
    # mutool reads a slanted line whole, where pdftotext breaks it at every letter or two.
    text = rp.run("mutool", "draw", "-F", "txt", "-o", "-", dst, "1").stdout
    check("India" not in text and "Hotel" in text and "Juliet" in text and "Echo" in text,
          f"turned area: mutool's text reads Hotel and Juliet, not India ({text.split()[:20]})")
    bad = rp.run(TOOL, "redact-filter", src, dst + "x", "--area", "1:0,0,10,10@thirty")
    check(bad.returncode != 0 and "PAGE:x0,y0,x1,y1[@DEG]" in bad.stderr and not os.path.exists(dst + "x"),
          f"turned area: an angle that is no number is a usage error ({bad.stderr.strip()[:120]})")


def type3_fixture(work, bbox):
    """Words in a Type 3 font of block letters: each glyph a filled box in a
    glyph space of hundredths, 60 wide and 70 high, declared by its d1."""
    pdf = rp.Pdf()
    letters = "abcdefghijklmnopqrstuvwxyz"
    procs = {"space": pdf.add("<< >>", b"30 0 0 0 0 0 d1")}
    for ch in letters:
        procs[ch] = pdf.add("<< >>", b"60 0 5 0 55 70 d1 5 0 50 70 re f")
    font = pdf.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox %s "
                   "/CharProcs << %s >> /Encoding << /Type /Encoding /Differences [32 /space 97 %s] >> "
                   "/FirstChar 32 /LastChar 122 /Widths [30 %s %s] /Resources << >> >>"
                   % (bbox, " ".join("/%s %d 0 R" % (k, v) for k, v in procs.items()),
                      " ".join("/" + ch for ch in letters), " ".join(["0"] * 64), " ".join(["60"] * 26)))
    # Off the pixel grid: a glyph on a pixel's edge is drawn a pixel apart
    # in pdftoppm when float noise in its place crosses it.
    content = b"""BT /T3 11 Tf 72.3 700 Td (alpha bravo charlie delta) Tj ET
BT /T3 11 Tf 72.3 650 Td [(echo) -500 (foxtrot golf)] TJ ET
"""
    root = pdf.page_doc(content, "/Font << /T3 %d 0 R >>" % font)
    path = os.path.join(work, "type3-%s.pdf" % ("bbox" if bbox != "[0 0 0 0]" else "d1"))
    pdf.write(path, root)
    return path


def paths_fixture(work, body):
    pdf = rp.Pdf()
    root = pdf.page_doc(body)
    path = os.path.join(work, "paths-%d.pdf" % (abs(hash(body)) % 100000))
    pdf.write(path, root)
    return path


def check_paths(work):
    grid = (b"0.8 g 0 0 612 792 re f 0 G 1 w "
            b"100 500 m 400 500 l 100 550 m 400 550 l 100 600 m 400 600 l "
            b"100 500 m 100 600 l 250 500 m 250 600 l 400 500 m 400 600 l S")
    src = paths_fixture(work, grid)
    for label, area, grow in (("cell", (110, 510, 240, 540), 0), ("line", (240, 510, 260, 540), 2.5)):
        dst = os.path.join(work, "grid-%s.pdf" % label)
        res = redact(src, dst, [(1, area)])
        check(res.returncode == 0, f"grid {label}: redact-filter succeeds ({res.stderr.strip()})")
        if res.returncode:
            continue
        before, after = rp.render_gray(src, 1), rp.render_gray(dst, 1)
        allowed = [(area[0] - grow, area[1] - grow, area[2] + grow, area[3] + grow)]
        outside = rp.diff_outside(before, after, allowed, 792)
        check(outside == 0, f"grid {label}: background and grid keep every pixel outside the area ({outside} px)")
        # Inside the area the background is gone (white in the render).
        scale = 100 / 72
        cx, cy = (area[0] + area[2]) / 2 * scale, (792 - (area[1] + area[3]) / 2) * scale
        check(after.getpixel((int(cx), int(cy))) == 255, f"grid {label}: nothing painted under the area")
        trace = rp.run("mutool", "trace", dst, "1").stdout
        check(trace.count("<stroke_path") == 1, f"grid {label}: the grid stays one stroked path")
    # The Part's edge case: width 4 widens the stroke by 3, so a line 2.9
    # below the area loses the piece under it; the same path filled stays.
    for op, kept in ((b"S", False), (b"f", True)):
        src = paths_fixture(work, b"4 w 100 300 m 500 300 l " + op)
        dst = os.path.join(work, "line-%s.pdf" % op.decode())
        res = redact(src, dst, [(1, (250, 302.9, 300, 330))])
        check(res.returncode == 0, f"line {op}: redact-filter succeeds")
        counts = json.loads(res.stdout or "{}") if res.returncode == 0 else {}
        check((counts.get("removed", 0) == 0) == kept, f"line {op}: removed {counts.get('removed')}")
        trace = rp.run("mutool", "trace", dst, "1").stdout
        if not kept:
            check('<lineto x="247"' in trace and '<moveto x="303"' in trace,
                  "stroked line: the pieces outside the grown area stay (100-247, 303-500)")


def check_curves(work):
    """A rounded frame stroked across an area's edge and a filled disc half under an area lose only what
    lies under the area (the stroke within its half width and a point): every pixel outside stays (the
    frame exactly; the disc's edge, whose cut curves become chords within 0.05 pt, within a grey level
    of 8), and nothing is painted under the area."""
    frame = (b"0 G 2 w 110 200 m 290 200 l 297 200 300 203 300 210 c 300 290 l 300 297 297 300 290 300 c "
             b"110 300 l 103 300 100 297 100 290 c 100 210 l 100 203 103 200 110 200 c h S ")
    disc = (b"0.2 g 450 300 m 477.6 300 500 277.6 500 250 c 500 222.4 477.6 200 450 200 c "
            b"422.4 200 400 222.4 400 250 c 400 277.6 422.4 300 450 300 c f")
    src = paths_fixture(work, frame + disc)
    areas = [(280, 240, 320, 260), (470, 230, 520, 270)]
    dst = os.path.join(work, "curves.pdf")
    res = redact(src, dst, [(1, a) for a in areas])
    check(res.returncode == 0, f"curves: redact-filter succeeds ({res.stderr.strip()})")
    if res.returncode:
        return
    before, after = rp.render_gray(src, 1), rp.render_gray(dst, 1)
    scale = 100 / 72
    diff = ImageChops.difference(before, after)
    mask = Image.new("L", diff.size, 0)
    draw = ImageDraw.Draw(mask)
    for a in areas:
        draw.rectangle([(a[0] - 2.5) * scale - 1, (792 - a[3] - 2.5) * scale - 1, (a[2] + 2.5) * scale + 1,
                        (792 - a[1] + 2.5) * scale + 1], fill=255)
    outside = ImageChops.subtract(diff, mask)

    def worst(x0, y0, x1, y1):  # PDF space
        return outside.crop((int(x0 * scale), int((792 - y1) * scale), int(x1 * scale), int((792 - y0) * scale))
                            ).getextrema()[1]

    frame_worst, disc_worst = worst(95, 195, 305, 305), worst(395, 195, 505, 305)
    check(frame_worst == 0, f"curves: the frame keeps every pixel outside the area (worst difference {frame_worst})")
    check(disc_worst <= 8, f"curves: the disc keeps its pixels outside the area (worst difference {disc_worst})")
    for a in areas:
        cx, cy = (a[0] + a[2]) / 2 * scale, (792 - (a[1] + a[3]) / 2) * scale
        check(after.getpixel((int(cx), int(cy))) == 255, f"curves: nothing painted under the area {a}")
    trace = rp.run("mutool", "trace", dst, "1").stdout
    check("<stroke_path" in trace and "<fill_path" in trace, "curves: the frame and the disc are still drawn")


def image_pdf(work, name, image_dict, data, rect=(0, 0, 612, 792), size=(612, 792), extra=None):
    pdf = rp.Pdf()
    extra_ids = []
    for body, stream in extra or []:
        extra_ids.append(pdf.add(body, stream))
    image = pdf.add(image_dict.format(*extra_ids), data)
    x0, y0, x1, y1 = rect
    content = b"q %g 0 0 %g %g %g cm /Im0 Do Q" % (x1 - x0, y1 - y0, x0, y0)
    root = pdf.page_doc(content, "/XObject << /Im0 %d 0 R >>" % image, size)
    path = os.path.join(work, name + ".pdf")
    pdf.write(path, root)
    return path


def extracted(pdf, work, label):
    d = os.path.join(work, label)
    os.makedirs(d, exist_ok=True)
    return [Image.open(f).copy() for f in rp.pdfimages(pdf, 1, d)]


def under_mask(img, rect, area, height):
    """Which pixels of an image drawn over `rect` have their centre in the area."""
    w, h = img.size
    x0, y0, x1, y1 = rect
    out = set()
    for j in range(h):
        py = y1 - (j + 0.5) / h * (y1 - y0)
        if not (area[1] <= py <= area[3]):
            continue
        for i in range(w):
            px = x0 + (i + 0.5) / w * (x1 - x0)
            if area[0] <= px <= area[2]:
                out.add((i, j))
    return out


def compare_exact(before, after, mask, label, black):
    before, after = before.convert("RGB"), after.convert("RGB")
    check(before.size == after.size, f"{label}: same size ({before.size} {after.size})")
    if before.size != after.size:
        return
    bad_in = bad_out = 0
    pa, pb = after.load(), before.load()
    for j in range(before.size[1]):
        for i in range(before.size[0]):
            if (i, j) in mask:
                bad_in += pa[i, j] != black
            else:
                bad_out += pa[i, j] != pb[i, j]
    check(bad_in == 0, f"{label}: every pixel under the area is black ({bad_in} not)")
    check(bad_out == 0, f"{label}: every other pixel equals the input's ({bad_out} differ)")


def psnr_outside(before, after, mask, label, work):
    """The pixels under the area blackened in the input's decoding too, then
    bench/compare/imgcmp.py over the whole image."""
    before = before.convert("RGB")
    pix = before.load()
    for i, j in mask:
        pix[i, j] = (0, 0, 0)
    a, b = os.path.join(work, label + "-a.png"), os.path.join(work, label + "-b.png")
    before.save(a)
    after.convert("RGB").save(b)
    res = rp.run(sys.executable, os.path.join(ROOT, "bench", "compare", "imgcmp.py"), a, b)
    try:
        psnr = float(json.loads(res.stdout.replace("Infinity", "1e999"))["psnr"])
    except (ValueError, KeyError, TypeError):
        psnr = None
    print(f"{label}: pixels outside the area at {psnr} dB against poppler's decoding of the input")
    check(psnr is not None and psnr >= 40, f"{label}: pixels outside the area at {psnr} dB (40 or more)")


def pattern(w, h, mode="L"):
    img = Image.new(mode, (w, h))
    px = img.load()
    for j in range(h):
        for i in range(w):
            v = (i * 7 + j * 13) % 256
            px[i, j] = v if mode == "L" else (v, (i * 3) % 256, (j * 5) % 256)
    return img


def check_images(work):
    area = (200, 300, 260, 340)
    # A scanned page: one full-page Flate image.
    scan = pattern(306, 396)
    src = image_pdf(work, "scan", "<< /Type /XObject /Subtype /Image /Width 306 /Height 396 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Filter /FlateDecode >>", zlib.compress(scan.tobytes()))
    dst = os.path.join(work, "scan-out.pdf")
    res = redact(src, dst, [(1, area)])
    check(res.returncode == 0, f"flate scan: redact-filter succeeds ({res.stderr.strip()})")
    if res.returncode == 0:
        [after] = extracted(dst, work, "scan-out")
        compare_exact(scan, after, under_mask(scan, (0, 0, 612, 792), area, 792), "flate scan", (0, 0, 0))
    # A DCT scan: the other pixels as poppler decodes the input.
    rgb = pattern(306, 396, "RGB")
    buf = io.BytesIO()
    rgb.save(buf, "JPEG", quality=92)
    src = image_pdf(work, "dct", "<< /Type /XObject /Subtype /Image /Width 306 /Height 396 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Filter /DCTDecode >>", buf.getvalue())
    dst = os.path.join(work, "dct-out.pdf")
    res = redact(src, dst, [(1, area)])
    check(res.returncode == 0, f"dct scan: redact-filter succeeds ({res.stderr.strip()})")
    if res.returncode == 0:
        [before] = extracted(src, work, "dct-in")
        [after] = extracted(dst, work, "dct-out")
        mask = under_mask(before, (0, 0, 612, 792), area, 792)
        black = sum(1 for p in mask if after.convert("RGB").getpixel(p) == (0, 0, 0))
        check(black == len(mask), f"dct scan: every pixel under the area is black ({black} of {len(mask)})")
        psnr_outside(before, after, mask, "dct scan", work)
    # JPEG 2000 by opj_compress, wrapped by img2pdf.
    if shutil.which("opj_compress") and shutil.which("img2pdf"):
        png = os.path.join(work, "jpx.png")
        rgb.save(png)
        jp2 = os.path.join(work, "jpx.jp2")
        rp.run("opj_compress", "-i", png, "-o", jp2)
        src = os.path.join(work, "jpx.pdf")
        rp.run("img2pdf", jp2, "-o", src)
        box, _ = rp.page_size(src, 1)
        jarea = (box[2] * 0.3, box[3] * 0.4, box[2] * 0.45, box[3] * 0.5)
        dst = os.path.join(work, "jpx-out.pdf")
        res = redact(src, dst, [(1, jarea)])
        check(res.returncode == 0, f"jpx scan: redact-filter succeeds ({res.stderr.strip()})")
        if res.returncode == 0:
            [before] = extracted(src, work, "jpx-in")
            [after] = extracted(dst, work, "jpx-out")
            mask = under_mask(before, (0, 0, box[2], box[3]), jarea, box[3])
            compare_exact(before, after, mask, "jpx scan", (0, 0, 0))
    # JBIG2 by the test encoder.
    if JBIG2_ENCODER and os.path.exists(JBIG2_ENCODER):
        bits = Image.new("1", (400, 500), 1)
        draw = ImageDraw.Draw(bits)
        for k in range(0, 500, 20):
            draw.rectangle([10 + k % 90, k, 390 - k % 70, k + 8], fill=0)
        pbm = os.path.join(work, "scan.pbm")
        bits.save(pbm)
        jb2 = os.path.join(work, "scan.jb2")
        rp.run(JBIG2_ENCODER, pbm, jb2, "--template", "0")
        with open(jb2, "rb") as f:
            data = f.read()
        src = image_pdf(work, "jbig2", "<< /Type /XObject /Subtype /Image /Width 400 /Height 500 /ColorSpace "
                        "/DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>", data, (0, 0, 400, 500), (400, 500))
        barea = (100, 200, 180, 260)
        dst = os.path.join(work, "jbig2-out.pdf")
        res = redact(src, dst, [(1, barea)])
        check(res.returncode == 0, f"jbig2 scan: redact-filter succeeds ({res.stderr.strip()})")
        if res.returncode == 0:
            [before] = extracted(src, work, "jbig2-in")
            [after] = extracted(dst, work, "jbig2-out")
            compare_exact(before, after, under_mask(before, (0, 0, 400, 500), barea, 500), "jbig2 scan", (0, 0, 0))
    else:
        print("jbig2 scan: no encoder given, skipped")
    # An RGBA image whose alpha draws the token.
    font = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"
    if os.path.exists(font) and shutil.which("tesseract"):
        alpha = Image.new("L", (600, 150), 0)
        ImageDraw.Draw(alpha).text((20, 20), "TOKEN", fill=255, font=ImageFont.truetype(font, 100))
        color = Image.new("L", (600, 150), 40)
        rect = (50, 400, 350, 475)
        src = image_pdf(work, "rgba", "<< /Type /XObject /Subtype /Image /Width 600 /Height 150 /ColorSpace "
                        "/DeviceGray /BitsPerComponent 8 /SMask {} 0 R >>", color.tobytes(), rect,
                        extra=[("<< /Type /XObject /Subtype /Image /Width 600 /Height 150 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8 >>", alpha.tobytes())])
        tarea = (50, 400, 350, 475)
        dst = os.path.join(work, "rgba-out.pdf")
        res = redact(src, dst, [(1, tarea)])
        check(res.returncode == 0, f"rgba: redact-filter succeeds ({res.stderr.strip()})")
        if res.returncode == 0:
            images_before = extracted(src, work, "rgba-in")
            images_after = extracted(dst, work, "rgba-out")
            check(len(images_after) == 2, "rgba: the image keeps a soft mask")
            mask_before, mask_after = images_before[-1].convert("L"), images_after[-1].convert("L")
            def ocr(img):
                p = os.path.join(work, "ocr.png")
                img.save(p)
                # Page segmentation 6 (one block): a blank image reads as nothing.
                # One thread: OpenMP's spinning threads cost several times the processor time.
                return rp.run("tesseract", p, "-", "--psm", "6", env={**os.environ, "OMP_THREAD_LIMIT": "1"}).stdout.strip()
            check("TOKEN" in ocr(mask_before), "rgba: tesseract reads the token in the input's soft mask")
            check(set(mask_after.getdata()) == {255}, "rgba: the soft mask is uniformly opaque under the area")
            read = ocr(mask_after)
            check(not any(c.isalnum() for c in read), f"rgba: tesseract reads nothing in the soft mask ({read!r})")
    # An image that only touches an area keeps everything outside it.
    small = pattern(100, 100)
    src = image_pdf(work, "touch", "<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 >>", small.tobytes(), (100, 100, 200, 200))
    tarea = (190, 150, 300, 160)
    dst = os.path.join(work, "touch-out.pdf")
    res = redact(src, dst, [(1, tarea)])
    check(res.returncode == 0, "touching image: redact-filter succeeds")
    if res.returncode == 0:
        [after] = extracted(dst, work, "touch-out")
        compare_exact(small, after, under_mask(small, (100, 100, 200, 200), tarea, 792), "touching image", (0, 0, 0))


def check_same_bytes(work):
    # Eight images in a row, each crossed by the area, so each is redirected
    # to a redacted copy: the same redaction run in three processes writes
    # the same bytes (the names of the images left behind once went in
    # an order that changed with every process).
    pdf = rp.Pdf()
    names, draws = [], []
    for i in range(8):
        tile = pattern(40, 40)
        image = pdf.add("<< /Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8 /Filter /FlateDecode >>", zlib.compress(tile.tobytes()))
        names.append("/Im%d %d 0 R" % (i, image))
        draws.append(b"q 50 0 0 50 %d 300 cm /Im%d Do Q" % (50 + 60 * i, i))
    root = pdf.page_doc(b" ".join(draws), "/XObject << %s >>" % " ".join(names), (612, 792))
    src = os.path.join(work, "row.pdf")
    pdf.write(src, root)
    outputs = []
    for run in range(3):
        dst = os.path.join(work, "row-out-%d.pdf" % run)
        res = redact(src, dst, [(1, (0, 310, 612, 330))])
        check(res.returncode == 0, f"image row: redact-filter succeeds ({res.stderr.strip()})")
        if res.returncode != 0:
            return
        with open(dst, "rb") as f:
            outputs.append(f.read())
    check(outputs[0] == outputs[1] == outputs[2], "image row: three runs write the same bytes")
    check(rp.run("qpdf", "--check", os.path.join(work, "row-out-0.pdf")).returncode == 0,
          "image row: qpdf --check is clean")


def check_refusals(work):
    def doc(name, content, resources="", extra=()):
        pdf = rp.Pdf()
        for body, stream in extra:
            pdf.add(body, stream)
        root = pdf.page_doc(content, resources)
        path = os.path.join(work, name + ".pdf")
        pdf.write(path, root)
        return path

    bomb = zlib.compressobj()
    packed = b"".join(bomb.compress(b"\0" * (1 << 20)) for _ in range(300)) + bomb.flush()
    nested = [("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /N %d 0 R >> >> >>"
               % (k + 2), b"/N Do") for k in range(33)]
    nested.append(("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", b"0 0 5 5 re f"))
    cases = [
        ("crypt", b"q 100 0 0 100 0 0 cm /Im0 Do Q", "/XObject << /Im0 1 0 R >>",
         [("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
           "/Filter /Crypt >>", b"x")],
         "unsupported image filter: Crypt"),
        ("nested", b"/N Do", "/XObject << /N 1 0 R >>", nested, "Form XObjects nested deeper than 32 levels"),
        ("self", b"/A Do", "/XObject << /A 1 0 R >>",
         [("<< /Type /XObject /Subtype /Form /Resources << /XObject << /A 1 0 R >> >> >>", b"/A Do")],
         "Form XObject 1 0 R draws itself"),
        ("type3", b"BT /F1 10 Tf 300 300 Td (a) Tj ET", "/Font << /F1 1 0 R >>",
         [("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 0 0] "
           "/CharProcs << /a 2 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
           "/Widths [1000] >>", None), ("<< >>", b"1000 0 d0 0 0 1000 1000 re f")],
         "text in a Type3 font without /FontBBox whose glyph /a declares no box (d1): it cannot be bounded"),
        ("vertical", b"BT /F1 10 Tf 300 300 Td <0001> Tj ET", "/Font << /F1 1 0 R >>",
         [("<< /Type /Font /Subtype /Type0 /BaseFont /Vert /Encoding /Identity-V /DescendantFonts [2 0 R] >>", None),
          ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Vert /CIDSystemInfo << /Registry (Adobe) /Ordering "
           "(Identity) /Supplement 0 >> >>", None)],
         "vertical writing (CMap Identity-V) is not supported"),
        ("cm5", b"1 0 0 1 0 cm", "", [], "a cm operator without six numbers"),
        ("matrix5", b"/Fm0 Do", "/XObject << /Fm0 1 0 R >>",
         [("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 0] >>", b"0 0 5 5 re f")],
         "a Form XObject /Matrix that is not six numbers"),
    ]
    for name, content, resources, extra, message in cases:
        src = doc(name, content, resources, extra)
        dst = os.path.join(work, name + "-out.pdf")
        res = redact(src, dst, [(1, (0, 0, 612, 792))])
        check(res.returncode == 1 and message in res.stderr, f"refusal {name}: '{message}' ({res.stderr.strip()})")
        check(not os.path.exists(dst), f"refusal {name}: nothing written")
    # A content stream that inflates past the cap.
    pdf = rp.Pdf()
    catalog, pages = pdf.reserve(), pdf.reserve()
    contents = pdf.add("<< /Filter /FlateDecode >>", packed)
    page = pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>" % (pages, contents))
    pdf.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    pdf.set(catalog, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
    src = os.path.join(work, "bomb.pdf")
    pdf.write(src, catalog)
    dst = os.path.join(work, "bomb-out.pdf")
    res = redact(src, dst, [(1, (0, 0, 10, 10))])
    check(res.returncode == 1 and "cannot be decoded" in res.stderr and "268435456" in res.stderr,
          f"refusal bomb: the content stream is refused while decoding ({res.stderr.strip()[:200]})")
    check(not os.path.exists(dst), "refusal bomb: nothing written")


def check_annotations(work):
    try:
        import pikepdf
    except ImportError:
        print("pikepdf is not installed: annotation checks skipped")
        return
    pdf = rp.Pdf()
    catalog, pages, page = pdf.reserve(), pdf.reserve(), pdf.reserve()
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    note = pdf.reserve()
    popup = pdf.add("<< /Type /Annot /Subtype /Popup /Rect [120 600 220 650] /Parent %d 0 R >>" % note)
    pdf.set(note, "<< /Type /Annot /Subtype /Text /Rect [110 610 130 630] /Contents (secret note) /T (Author) "
                  "/Popup %d 0 R >>" % popup)
    square = pdf.add("<< /Type /Annot /Subtype /Square /Rect [280 600 400 700] /Contents (meets) /T (Someone) "
                     "/Subj (Subject) /RC (<p>rich</p>) >>")
    top = pdf.reserve()
    child = pdf.add("<< /T (child) /V (child value) /DV (child default) /Parent %d 0 R /Kids [] >>" % top)
    pdf.set(top, "<< /T (top) /FT /Tx /V (top value) /DV (top default) /Kids [%d 0 R] >>" % child)
    widget = pdf.add("<< /Type /Annot /Subtype /Widget /Rect [110 500 200 520] /V (widget value) /Parent %d 0 R >>"
                     % child)
    token_ap = pdf.add("<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /F1 %d 0 R >> >> >>"
                       % font, b"BT /F1 24 Tf 4 6 Td (TOKEN) Tj ET")
    freetext = pdf.add("<< /Type /Annot /Subtype /FreeText /Rect [100 300 300 330] /Contents (TOKEN) /DA (/F1 24 Tf) "
                       "/AP << /N %d 0 R >> >>" % token_ap)
    contents = pdf.add("<< >>", b"")
    pdf.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Annots [%d 0 R %d 0 R "
                  "%d 0 R %d 0 R %d 0 R] >>" % (pages, contents, note, popup, square, widget, freetext))
    pdf.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    pdf.set(catalog, "<< /Type /Catalog /Pages %d 0 R /AcroForm << /Fields [%d 0 R] >> >>" % (pages, top))
    src = os.path.join(work, "annots.pdf")
    pdf.write(src, catalog)
    dst = os.path.join(work, "annots-out.pdf")
    areas = [(1, (100, 490, 300, 660)), (1, (90, 290, 310, 340))]
    args = [TOOL, "redact-filter", src, dst, "--annotations"]
    for p_, r in areas:
        args += ["--area", "%d:%s" % (p_, ",".join(str(v) for v in r))]
    res = rp.run(*args)
    check(res.returncode == 0, f"annotations: redact-filter --annotations succeeds ({res.stderr.strip()})")
    if res.returncode:
        return
    with pikepdf.open(dst) as out:
        annots = list(out.pages[0].Annots)
        subtypes = [str(a.Subtype) for a in annots]
        check("/Text" not in subtypes and "/Popup" not in subtypes,
              f"annotations: the note and its pop-up inside the area are gone from /Annots ({subtypes})")
        for a in annots:
            for key in ("/Contents", "/RC", "/T", "/Subj"):
                check(key not in a, f"annotations: {a.Subtype} has no {key}")
        widgets = [a for a in annots if a.Subtype == "/Widget"]
        check(len(widgets) == 1, "annotations: the widget keeps its place")
        node, level = widgets[0] if widgets else None, 0
        while node is not None and level < 5:
            for key in ("/V", "/DV", "/RV"):
                check(key not in node, f"annotations: field level {level} has no {key}")
            node = node.get("/Parent")
            level += 1
    acro = rp.run("qpdf", "--json", "--json-key=acroform", dst).stdout
    try:
        fields = json.loads(acro)["acroform"]["fields"]
    except (ValueError, KeyError):
        fields = None
    check(bool(fields) and all(f.get("value") in (None, "", []) for f in fields),
          f"annotations: qpdf's acroform shows no value ({[f.get('value') for f in fields or []]})")
    stext = rp.run("mutool", "draw", "-F", "stext", "-o", "-", dst, "1").stdout
    check("TOKEN" not in stext, "annotations: mutool's structured text of the page has no token")
    render = rp.render_gray(dst, 1)
    scale = 100 / 72
    crop = render.crop((int(100 * scale), int((792 - 330) * scale), int(300 * scale), int((792 - 300) * scale)))
    check(min(crop.getdata()) > 128, "annotations: no token pixels where the FreeText drew it")
    # An appearance /Matrix of five numbers refuses.
    pdf = rp.Pdf()
    catalog, pages, page = pdf.reserve(), pdf.reserve(), pdf.reserve()
    ap = pdf.add("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 0] >>", b"0 0 5 5 re f")
    annot = pdf.add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N %d 0 R >> >>" % ap)
    pdf.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Annots [%d 0 R] >>" % (pages, annot))
    pdf.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    pdf.set(catalog, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
    src = os.path.join(work, "ap-matrix.pdf")
    pdf.write(src, catalog)
    dst = os.path.join(work, "ap-matrix-out.pdf")
    res = rp.run(TOOL, "redact-filter", src, dst, "--annotations", "--area", "1:0,0,5,5")
    check(res.returncode == 1 and "an appearance /Matrix that is not six numbers" in res.stderr and not os.path.exists(dst),
          f"annotations: a five-number appearance /Matrix refuses ({res.stderr.strip()})")


def check_tounicode(work):
    try:
        import pikepdf  # noqa: F401
    except ImportError:
        print("pikepdf is not installed: stub checks skipped")
        return
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
            b"endcodespacerange 1 beginbfrange <20> <7E> <0020> endbfrange 1 beginbfchar <41> /A endbfchar endcmap")
    pdf = rp.Pdf()
    catalog, pages, first, second = pdf.reserve(), pdf.reserve(), pdf.reserve(), pdf.reserve()
    tu = pdf.add("<< >>", cmap)
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode %d 0 R >>" % tu)
    form = pdf.add("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F2 %d 0 R >> >> >>"
                   % font, b"BT /F2 12 Tf 72 600 Td (Inside a form) Tj ET")
    c1 = pdf.add("<< >>", b"BT /F1 12 Tf 72 700 Td (Shared font text) Tj ET /Fm0 Do")
    c2 = pdf.add("<< >>", b"BT /F1 12 Tf 72 700 Td (Other page keeps its text) Tj ET")
    res = "<< /Font << /F1 %d 0 R >> /XObject << /Fm0 %d 0 R >> >>" % (font, form)
    pdf.set(first, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %s >>"
            % (pages, c1, res))
    pdf.set(second, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %s >>"
            % (pages, c2, res))
    pdf.set(pages, "<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count 2 >>" % (first, second))
    pdf.set(catalog, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
    src = os.path.join(work, "tounicode.pdf")
    pdf.write(src, catalog)
    dst = os.path.join(work, "tounicode-out.pdf")
    res = rp.run(TOOL, "redact-filter", src, dst, "--tounicode", "--area", "1:0,0,1,1")
    check(res.returncode == 0 and '"stubbed_fonts":2' in res.stdout,
          f"stubs: the page's font and the form's get maps of their own ({res.stdout.strip()} {res.stderr.strip()})")
    if res.returncode:
        return
    # Each map names exactly the codes its container still draws; the text stays.
    fonts = {f[0]: f for f in rp.fonts_reachable(dst, 1)}
    drawn = {"/F1": set(b"Shared font text"), "/F2": set(b"Inside a form")}
    check(sorted(fonts) == ["/F1", "/F2"] and all(
        fonts[n][2] and fonts[n][3] == {f"{c:02X}" for c in drawn[n]} for n in drawn),
        f"stubs: pikepdf finds marked maps of the codes drawn only ({fonts})")
    text = rp.run("pdftotext", "-f", "1", "-l", "1", dst, "-").stdout
    check(text == rp.run("pdftotext", "-f", "1", "-l", "1", src, "-").stdout and "Inside a form" in text,
          f"stubs: page 1 reads as before ({text!r})")
    other = lambda f: rp.run("pdftotext", "-f", "2", "-l", "2", f, "-").stdout  # noqa: E731
    check(other(src) == other(dst) and "Other page" in other(dst), "stubs: page 2 keeps its text")
    check(rp.render_gray(src, 1).tobytes() == rp.render_gray(dst, 1).tobytes(), "stubs: page 1 renders the same")
    check(rp.run("qpdf", "--check", dst).returncode == 0, "stubs: qpdf --check is clean")


def check_search_code_spaces(work):
    """Search redaction over simple fonts whose maps real producers write
    loosely: one-byte codes under a two-byte code space (Adobe's PDF
    Library) and a map of no code at all. Both were refused; the searched
    number must go and every other word stay where pdftotext read it."""
    loose = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
             b"endcodespacerange 1 beginbfrange <20> <7E> <0020> endbfrange endcmap")
    empty = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
             b"endcodespacerange endcmap")
    pdf = rp.Pdf()
    catalog, pages, page = pdf.reserve(), pdf.reserve(), pdf.reserve()
    fonts = [pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                     "/ToUnicode %d 0 R >>" % pdf.add("<< >>", cmap)) for cmap in (loose, empty)]
    content = pdf.add("<< >>", b"BT /F1 12 Tf 72 700 Td (Card 1234-5678 of Zulu) Tj ET "
                               b"BT /F2 12 Tf 72 650 Td (Quartz line) Tj ET")
    pdf.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
            "/Resources << /Font << /F1 %d 0 R /F2 %d 0 R >> >> >>" % (pages, content, fonts[0], fonts[1]))
    pdf.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    pdf.set(catalog, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
    src = os.path.join(work, "code-spaces.pdf")
    pdf.write(src, catalog)
    before = rp.words(src, 1)
    check([w[0] for w in before] == ["Card", "1234-5678", "of", "Zulu", "Quartz", "line"],
          f"code spaces: pdftotext reads the fixture ({[w[0] for w in before]})")
    dst = os.path.join(work, "code-spaces-out.pdf")
    res = rp.run(TOOL, "redact-search", src, dst, "--search", "1234-5678")
    check(res.returncode == 0, f"code spaces: the search redaction is done ({res.stdout.strip()} {res.stderr.strip()})")
    if res.returncode:
        return
    after = rp.words(dst, 1)
    # The cut line is two shows, which pdftotext may read in another order.
    kept = sorted(w for w in before if w[0] != "1234-5678")
    check(len(kept) == len(after) and all(a[0] == b[0] and all(abs(x - y) < 0.01 for x, y in zip(a[1:], b[1:]))
                                          for a, b in zip(kept, sorted(after))),
          f"code spaces: the number goes, every other word stays in its box ({sorted(after)})")
    check(rp.run("qpdf", "--check", dst).returncode == 0, "code spaces: qpdf --check is clean")


MASK_CONTENT = (b"BT /F1 24 Tf 100.3 700.3 Td (SECRET) Tj ET "
                b"q /M gs q 300 0 0 100 80 480 cm /Im0 Do Q Q")


def soft_mask_fixture(work, content=MASK_CONTENT, name="soft-mask.pdf", subtype="/Subtype /Form ",
                      bbox="[0 0 612 792]"):
    """"SECRET" drawn only as the shape of a luminosity mask: its group paints
    the word white, and a grey image painted through the mask shows it. The
    same word stands above as plain text."""
    pdf = rp.Pdf()
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    group = pdf.add("<< /Type /XObject " + subtype + "/BBox " + bbox + " "
                    "/Group << /S /Transparency /CS /DeviceGray >> /Resources << /Font << /F1 %d 0 R >> >> >>" % font,
                    b"1 g BT /F1 48 Tf 100.3 500.3 Td (SECRET) Tj ET")
    state = pdf.add("<< /Type /ExtGState /SMask << /S /Luminosity /G %d 0 R >> >>" % group)
    image = pdf.add("<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 >>", bytes([0x40]) * 64)
    root = pdf.page_doc(content, "/Font << /F1 %d 0 R >> /ExtGState << /M %d 0 R >> /XObject << /Im0 %d 0 R >>"
                        % (font, state, image))
    path = os.path.join(work, name)
    pdf.write(path, root)
    return path


def renders(pdf, work, label):
    """The page in grey at 100 dpi by pdftoppm, mutool and our renderer."""
    out = {"pdftoppm": rp.render_gray(pdf, 1)}
    mu = os.path.join(work, label + "-mu.png")
    rp.run("mutool", "draw", "-r", "100", "-c", "gray", "-o", mu, pdf, "1")
    out["mutool"] = Image.open(mu).convert("L").copy()
    ours = os.path.join(work, label + "-ours")
    rp.run(TOOL, "render", pdf, "--dpi", "100", "--out", ours)
    out["folivane"] = Image.open(os.path.join(ours, "page-1.png")).convert("L").copy()
    return out


def marked_pixels(img, area, height, dpi=100):
    """The pixels wholly inside the area, one pixel in from its edges."""
    scale = dpi / 72.0
    box = (int(area[0] * scale) + 2, int((height - area[3]) * scale) + 2,
           int(area[2] * scale) - 1, int((height - area[1]) * scale) - 1)
    return list(img.crop(box).getdata())


def check_soft_mask(work):
    """An area over a word drawn as a mask's shape takes it from the mask:
    nothing of it is seen in the area by three renderers, and neither
    pdftotext nor mutool's structured text reads it; the plain word stays."""
    src = soft_mask_fixture(work)
    height = rp.page_size(src, 1)[0][3]
    area = (95, 490, 305, 545)
    text_before = rp.run("pdftotext", src, "-").stdout.split()
    check(text_before.count("SECRET") == 2, f"soft mask: pdftotext reads both words before ({text_before})")
    before = renders(src, work, "mask-before")
    for name, img in before.items():
        shown = sum(1 for v in marked_pixels(img, area, height) if v < 250)
        check(shown > 200, f"soft mask: {name} shows the masked word before ({shown} px)")
    dst = os.path.join(work, "soft-mask-out.pdf")
    res = redact(src, dst, [(1, area)])
    check(res.returncode == 0, f"soft mask: redact-filter succeeds ({res.stderr.strip()})")
    if res.returncode != 0:
        return
    after = renders(dst, work, "mask-after")
    for name, img in after.items():
        inside = marked_pixels(img, area, height)
        check(len(set(inside)) == 1, f"soft mask: {name} shows one value in the area ({len(set(inside))} values)")
    outside = rp.diff_outside(before["pdftoppm"], after["pdftoppm"], [area], height)
    check(outside == 0, f"soft mask: the render changes only in the area ({outside} px)")
    text_after = rp.run("pdftotext", dst, "-").stdout.split()
    check(text_after == ["SECRET"], f"soft mask: pdftotext reads the plain word alone ({text_after})")
    stext = rp.run("mutool", "draw", "-F", "stext", "-o", "-", dst, "1").stdout
    chars = "".join(re.findall(r'c="(.)"', stext))
    check(chars == "SECRET", f"soft mask: mutool's structured text holds the plain word alone ({chars!r})")


def check_search_soft_mask(work):
    """Search redaction finds the word drawn as a mask's shape as well as the
    plain one, and neither pdftotext nor mutool reads it afterwards. pdftotext
    reads a mask's glyphs even when nothing is painted through the mask, so
    that placement must go too."""
    form, whole = "/Subtype /Form ", "[0 0 612 792]"
    cases = [
        ("image through the mask", MASK_CONTENT, form, whole),
        ("nothing painted through it", b"BT /F1 24 Tf 100.3 700.3 Td (SECRET) Tj ET q /M gs Q", form, whole),
        ("placed by the CTM", b"BT /F1 24 Tf 100.3 700.3 Td (SECRET) Tj ET "
                              b"q 0.5 0 0 0.5 50 100 cm /M gs q 300 0 0 100 80 480 cm /Im0 Do Q Q", form, whole),
        # pdftotext draws a group that leaves its /Subtype out, and reads
        # glyphs that the group's /BBox clips away.
        ("a group without /Subtype", MASK_CONTENT, "", whole),
        ("clipped by the group's /BBox", MASK_CONTENT, form, "[0 0 50 50]"),
    ]
    for i, (label, content, subtype, bbox) in enumerate(cases):
        src = soft_mask_fixture(work, content, "search-mask-%d.pdf" % i, subtype, bbox)
        before = rp.run("pdftotext", src, "-").stdout.split()
        check(before.count("SECRET") == 2, f"search mask, {label}: pdftotext reads both words before ({before})")
        dst = os.path.join(work, "search-mask-%d-out.pdf" % i)
        res = rp.run(TOOL, "redact-search", src, dst, "--search", "SECRET")
        check(res.returncode == 0, f"search mask, {label}: redact-search succeeds ({res.stderr.strip()})")
        if res.returncode != 0:
            continue
        report = json.loads(res.stdout)
        check(report["matches_found"] == 2, f"search mask, {label}: both words found ({report})")
        after = rp.run("pdftotext", dst, "-").stdout.split()
        check("SECRET" not in after, f"search mask, {label}: pdftotext reads neither word after ({after})")
        stext = rp.run("mutool", "draw", "-F", "stext", "-o", "-", dst, "1").stdout
        chars = "".join(re.findall(r'c="(.)"', stext))
        check("SECRET" not in chars, f"search mask, {label}: mutool reads neither word after ({chars!r})")
        check(rp.run("qpdf", "--check", dst).returncode == 0, f"search mask, {label}: qpdf --check is clean")


MIXED_RANGES = b"2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange"


def check_composite_metrics(work):
    """redact-metrics measures a composite font whose embedded CMap mixes
    one- and two-byte codes code by code, by the widths of their CIDs: the
    advance of the line is the width pdftotext gives its one word."""
    pdf = rp.Pdf()
    encoding = pdf.add("<< /Type /CMap /CMapName /Mixed-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                       "/Supplement 0 >> >>",
                       b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-H def "
                       b"/CMapType 1 def " + MIXED_RANGES + b" 4 begincidchar <41> 10 <42> 11 <8140> 20 <8141> 21 "
                       b"endcidchar endcmap CMapName currentdict /CMap defineresource pop end end")
    to_unicode = pdf.add("<< >>", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-UCS "
                         b"def /CMapType 2 def " + MIXED_RANGES + b" 4 beginbfchar <41> <0041> <42> <0042> "
                         b"<8140> <0063> <8141> <0064> endbfchar endcmap CMapName currentdict /CMap defineresource "
                         b"pop end end")
    descendant = pdf.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) "
                         "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [10 [500 600] 20 [700 800]] >>")
    font = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding %d 0 R /DescendantFonts [%d 0 R] "
                   "/ToUnicode %d 0 R >>" % (encoding, descendant, to_unicode))
    root = pdf.page_doc(b"BT /F1 10 Tf 72 700 Td <4181404281 41> Tj ET", "/Font << /F1 %d 0 R >>" % font)
    path = os.path.join(work, "mixed-cmap.pdf")
    pdf.write(path, root)
    ours = [json.loads(x) for x in rp.run(TOOL, "redact-metrics", path).stdout.splitlines() if x.strip()]
    peer = rp.words(path, 1)
    check(len(ours) == 1 and len(peer) == 1 and peer[0][0] == "AcBd", f"mixed-cmap metrics: {ours} {peer}")
    if len(ours) == 1 and len(peer) == 1:
        width = peer[0][3] - peer[0][1]
        check(abs(ours[0]["advance"] - 26.0) < 0.05 and abs(width - ours[0]["advance"]) < 0.05,
              f"mixed-cmap advance {ours[0]['advance']}, pdftotext's word {width}")
        check([w for _, w in ours[0].get("widths", [])] == [500, 700, 600, 800],
              f"mixed-cmap code widths {ours[0].get('widths')}")


def main():
    for peer in ("mutool", "pdftotext", "pdftoppm", "pdfimages", "pdfinfo"):
        if not shutil.which(peer):
            print(f"{peer} is not installed: skipped")
            return 77
    with tempfile.TemporaryDirectory() as work:
        src = text_fixture(work)
        check_glyph_page(src, 1, ["Bravo", "Foxtrot", "Lima", "Quebec"], work, "text")
        check_turned_area(src, work)
        # Type 3 glyphs placed by their widths and the font matrix, their
        # height from /FontBBox or, where it is zeros, the glyphs' own boxes.
        for bbox in ("[0 0 60 70]", "[0 0 0 0]"):
            check_glyph_page(type3_fixture(work, bbox), 1, ["bravo", "foxtrot"], work, "type3 " + bbox)
        check_paths(work)
        check_curves(work)
        check_images(work)
        check_same_bytes(work)
        check_refusals(work)
        check_annotations(work)
        check_tounicode(work)
        check_search_code_spaces(work)
        check_soft_mask(work)
        check_search_soft_mask(work)
        check_composite_metrics(work)
    print(f"{checks} checks, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
