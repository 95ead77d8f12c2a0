#!/usr/bin/python3
"""Page images against independent peers: insert-image read back by
pdfimages (list, pixels, the JPEG bytes) and rendered by pdftoppm beside
img2pdf's page of the same CMYK JPEG; list_page_images and the three edits
read back by mutool trace, qpdf --check, mutool clean -g and pdftoppm.

    page_images_checks.py FOLIVANE_TOOL IMGCMP_PY
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

TOOL = sys.argv[1]
IMGCMP = sys.argv[2]
FAILS = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILS.append(what)


def run(*args, ok=True):
    p = subprocess.run(list(args), capture_output=True)
    if ok and p.returncode != 0:
        raise SystemExit(f"{args[0]} failed ({p.returncode}): {p.stderr.decode(errors='replace')}")
    return p


def pdf(pages, objects, width=612, height=792):
    """A PDF of pages (content text, resources text) over extra objects
    (numbers from 10: bodies, or (dict, data) for streams)."""
    bodies = {}
    for number, body in objects.items():
        if isinstance(body, tuple):
            d, data = body
            bodies[number] = b"<< " + d.encode() + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        else:
            bodies[number] = body.encode()
    kids = []
    n = 1000
    for content, resources in pages:
        data = content.encode()
        bodies[n] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        bodies[n + 1] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {width} {height}] "
                         f"/Resources {resources} /Contents {n} 0 R >>").encode()
        kids.append(f"{n + 1} 0 R")
        n += 2
    bodies[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    bodies[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>".encode()
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(bodies):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + bodies[number] + b"\nendobj\n"
    size = max(bodies) + 1
    xref = len(out)
    out += b"xref\n0 %d\n" % size
    for k in range(size):
        out += (b"%010d 00000 n \n" % offsets[k]) if k in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def grey_image(width, height, value):
    return ("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
            "/Filter /FlateDecode" % (width, height), zlib.compress(bytes([value]) * (width * height)))


def image_rows(path):
    rows = []
    for line in run("pdfimages", "-list", path).stdout.decode().splitlines()[2:]:
        f = line.split()
        rows.append({"page": int(f[0]), "type": f[2], "width": int(f[3]), "height": int(f[4]), "color": f[5],
                     "bpc": int(f[7]), "enc": f[8]})
    return rows


def trace_transforms(path, page=1):
    """The fill_image transforms of the page as the content wrote them: the
    page's flip [1 0 0 -1 0 H] undone, then the image's own top-down flip."""
    out = run("mutool", "trace", path, str(page)).stdout.decode()
    height = 792.0
    m = re.search(r'<page[^>]*mediabox="[-\d.]+ [-\d.]+ [-\d.]+ ([-\d.]+)"', out)
    if m:
        height = float(m.group(1))
    found = []
    for t in re.findall(r'<fill_image[^>]*transform="([^"]+)"', out):
        a, b, c, d, e, f = map(float, t.split())
        a, b, c, d, e, f = a, -b, c, -d, e, height - f
        found.append([a, b, -c, -d, c + e, d + f])
    return found


def box(m):
    xs = [m[4], m[0] + m[4], m[2] + m[4], m[0] + m[2] + m[4]]
    ys = [m[5], m[1] + m[5], m[3] + m[5], m[1] + m[3] + m[5]]
    return [min(xs), min(ys), max(xs), max(ys)]


def near(a, b, tol=0.01):
    return len(a) == len(b) and all(abs(x - y) <= tol for x, y in zip(a, b))


def render(path, out_prefix, page=1, crop=None):
    args = ["pdftoppm", "-r", "72", "-png", "-f", str(page), "-l", str(page), "-singlefile"]
    if crop:
        args += ["-x", str(crop[0]), "-y", str(crop[1]), "-W", str(crop[2]), "-H", str(crop[3])]
    run(*args, path, out_prefix)
    return out_prefix + ".png"


def live_objects(path):
    return len([l for l in run("qpdf", "--show-xref", path).stdout.decode().splitlines()
                if "uncompressed" in l or "compressed" in l and "not" not in l])


def no_orphans(path, tmp, what):
    cleaned = os.path.join(tmp, "gc.pdf")
    run("mutool", "clean", "-g", path, cleaned)
    a, b = live_objects(path), live_objects(cleaned)
    check(a == b, f"{what}: mutool clean -g removes nothing ({a} objects, {b} after)")
    return a


def invoke(path, *commands, save=None, password=None):
    args = [TOOL, "invoke", "--open", path]
    if password:
        args += ["--password", password]
    if save:
        args += ["--save", save]
    args += ["--keep-going", *commands]
    lines = run(*args, ok=False).stdout.decode().splitlines()
    return [json.loads(l) for l in lines if l.startswith("{")]


def answers(lines):
    return [l for l in lines if "command" in l]


def main():
    tmp = tempfile.mkdtemp(prefix="page-images-")
    j = lambda name: os.path.join(tmp, name)

    # ---- insertion ------------------------------------------------------------------
    base = write(j("base.pdf"), pdf([("0.9 0.9 0.2 rg 0 0 612 792 re f 0 0 1 rg 20 20 100 100 re f", "<< >>")], {}))
    rgb = Image.new("RGB", (40, 30))
    rgb.putdata([(x * 6, y * 8, (x * y) % 256) for y in range(30) for x in range(40)])
    rgb.save(j("rgb.png"))
    rgba = Image.new("RGBA", (40, 30))
    rgba.putdata([(x * 6, y * 8, 255 - x, (x * 7 + y) % 256) for y in range(30) for x in range(40)])
    rgba.save(j("rgba.png"))

    run(TOOL, "insert-image", base, j("rgb.pdf"), "--page", "1", "--rect", "200,400,120,90", "--image", j("rgb.png"))
    rows = image_rows(j("rgb.pdf"))
    check([(r["type"], r["color"], r["bpc"]) for r in rows] == [("image", "rgb", 8)], "RGB PNG listed as rgb 8 bpc")
    run("pdfimages", "-png", j("rgb.pdf"), j("rgb-out"))
    check(Image.open(j("rgb-out-000.png")).convert("RGB").tobytes() == rgb.tobytes(), "RGB PNG pixels given back")

    run(TOOL, "insert-image", base, j("rgba.pdf"), "--page", "1", "--rect", "200,400,120,90", "--image",
        j("rgba.png"), "--opacity", "1")
    rows = image_rows(j("rgba.pdf"))
    check([(r["type"], r["color"], r["bpc"]) for r in rows] == [("image", "rgb", 8), ("smask", "gray", 8)],
          "RGBA PNG listed as rgb 8 bpc with an smask row")
    run("pdfimages", "-png", j("rgba.pdf"), j("rgba-out"))
    colour = Image.open(j("rgba-out-000.png")).convert("RGB").tobytes()
    alpha = Image.open(j("rgba-out-001.png")).convert("L").tobytes()
    check(colour == rgba.convert("RGB").tobytes(), "RGBA PNG colour given back")
    check(alpha == rgba.getchannel("A").tobytes(), "RGBA PNG alpha given back as the smask")

    rgb.save(j("photo.jpg"), quality=92)
    run(TOOL, "insert-image", base, j("jpeg.pdf"), "--page", "1", "--rect", "200,400,120,90", "--image",
        j("photo.jpg"))
    run("pdfimages", "-all", j("jpeg.pdf"), j("jpeg-out"))
    check(open(j("jpeg-out-000.jpg"), "rb").read() == open(j("photo.jpg"), "rb").read(), "JPEG stored byte for byte")

    # The rectangle shows the image; the rest of the page is as before.
    before = Image.open(render(base, j("base-r"))).convert("RGB")
    after = Image.open(render(j("rgb.pdf"), j("rgb-r"))).convert("RGB")
    x0, top, w, h = 200, 792 - 490, 120, 90
    changed_outside = sum(1 for y in range(before.height) for x in range(before.width)
                          if not (x0 - 1 <= x <= x0 + w and top - 1 <= y <= top + h)
                          and before.getpixel((x, y)) != after.getpixel((x, y)))
    check(changed_outside == 0, f"outside the rectangle the page is unchanged ({changed_outside} pixels differ)")
    crop = render(j("rgb.pdf"), j("rgb-crop"), crop=(x0 + 2, top + 2, w - 4, h - 4))
    expected = rgb.resize((w, h), Image.NEAREST).crop((2, 2, w - 2, h - 2))
    expected.save(j("exp.png"))
    cmp = json.loads(run("/usr/bin/python3", IMGCMP, crop, j("exp.png")).stdout)
    check(cmp.get("psnr_blur", cmp.get("psnr", 0)) >= 20, f"the rectangle shows the image ({cmp})")

    # A page whose content leaves 2 0 0 2 0 0 cm in force.
    scaled = write(j("scaled.pdf"), pdf([("1 1 1 rg 0 0 612 792 re f 2 0 0 2 0 0 cm", "<< >>")], {}))
    Image.new("RGB", (8, 8), (200, 20, 40)).save(j("red.png"))
    run(TOOL, "insert-image", scaled, j("scaled-out.pdf"), "--page", "1", "--rect", "100,100,50,40", "--image",
        j("red.png"))
    inside = Image.open(render(j("scaled-out.pdf"), j("scaled-in"), crop=(102, 792 - 138, 46, 36))).convert("RGB")
    outside = Image.open(render(j("scaled-out.pdf"), j("scaled-out"), crop=(160, 792 - 200, 40, 40))).convert("RGB")
    check(set(inside.getdata()) == {(200, 20, 40)}, "after an unbalanced cm the image lands in the rectangle")
    check(set(outside.getdata()) == {(255, 255, 255)}, "and not where the scaled space would put it")

    # A CMYK JPEG with Adobe's APP14 segment against img2pdf's page of it.
    run("convert", j("rgb.png"), "-resize", "400%", "-colorspace", "CMYK", j("cmyk.jpg"))
    data = open(j("cmyk.jpg"), "rb").read()
    check(b"\xff\xee" in data[:4096] and b"Adobe" in data[:4096], "ImageMagick's CMYK JPEG carries APP14 Adobe")
    run("img2pdf", "--imgsize", "160x120", "--pagesize", "160ptx120pt", j("cmyk.jpg"), "-o", j("img2pdf.pdf"))
    blank = write(j("blank.pdf"), pdf([("", "<< >>")], {}, 160, 120))
    run(TOOL, "insert-image", blank, j("cmyk-ours.pdf"), "--page", "1", "--rect", "0,0,160,120", "--image",
        j("cmyk.jpg"))
    cmp = json.loads(run("/usr/bin/python3", IMGCMP, render(j("cmyk-ours.pdf"), j("cmyk-ours")),
                         render(j("img2pdf.pdf"), j("cmyk-peer"))).stdout)
    check(cmp["psnr"] >= 35, f"CMYK JPEG renders as img2pdf's page does (PSNR {cmp['psnr']:.1f} dB)")

    # ---- listing through the command ------------------------------------------------
    lines = answers(invoke(base, "list_page_images", '{"pageIndex":0}', "list_page_images", '{"pageIndex":1}',
                           "list_page_images", '{"pageIndex":4294967295}'))
    check(lines[0].get("ok") == [], "a page without images answers []")
    check(lines[1].get("error") == "That page does not exist" and lines[2].get("error") == "That page does not exist",
          "pageIndex equal to the page count and 4294967295 answer \"That page does not exist\"")

    # ---- edits ------------------------------------------------------------------------
    objects = {10: grey_image(3, 2, 90), 11: "<< /XObject << /Im0 10 0 R >> >>"}
    edit = write(j("edit.pdf"), pdf([("q 200 0 0 100 50 600 cm /Im0 Do Q", "11 0 R")], objects))
    moved = run(TOOL, "page-images", edit, "--page", "1", "--move", "0", "--rect", "100,100,300,200", "--out",
                j("moved.pdf"))
    t = trace_transforms(j("moved.pdf"))
    check(len(t) == 1 and near(box(t[0]), [100, 100, 300, 200]), f"move: mutool trace shows the new box ({t})")
    listed = [json.loads(l) for l in run(TOOL, "page-images", j("moved.pdf"), "--page", "1").stdout.splitlines()]
    index = int(moved.stdout)
    check(listed[index]["name"] == "Im0" and near(listed[index]["rect"], [100, 100, 300, 200]),
          "move: the returned index names the same image")
    check(run("qpdf", "--check", j("moved.pdf"), ok=False).returncode == 0, "move: qpdf --check is clean")
    no_orphans(j("moved.pdf"), tmp, "move")

    # Replace through the command with a 100 x 100 PNG into the 200 x 100 placement.
    square = Image.new("RGB", (100, 100))
    square.putdata([((x * 3) % 256, (y * 5) % 256, 77) for y in range(100) for x in range(100)])
    square.save(j("square.png"))
    import base64
    payload = json.dumps({"pageIndex": 0, "imageIndex": 0,
                          "imageBase64": base64.b64encode(open(j("square.png"), "rb").read()).decode()})
    lines = answers(invoke(edit, "replace_page_image", payload, save=j("replaced.pdf")))
    check(lines and lines[0].get("ok") == 0, f"replace: answered index 0 ({lines})")
    t = trace_transforms(j("replaced.pdf"))
    check(len(t) == 1 and near(t[0], [100, 0, 0, 100, 100, 600]), f"replace: transform [100 0 0 100 100 600] ({t})")
    run("pdfimages", "-png", j("replaced.pdf"), j("replaced-out"))
    check(Image.open(j("replaced-out-000.png")).convert("RGB").tobytes() == square.tobytes(),
          "replace: pdfimages gives back the PNG's pixels")
    check(len(image_rows(j("replaced.pdf"))) == 1, "replace: the old image object is gone")
    no_orphans(j("replaced.pdf"), tmp, "replace")

    # Delete: the count drops by the image and its soft mask.
    objects = {10: grey_image(3, 2, 90), 12: grey_image(3, 2, 200), 11: "<< /XObject << /Im0 10 0 R >> >>"}
    objects[10] = (objects[10][0] + " /SMask 12 0 R", objects[10][1])
    masked = write(j("masked.pdf"), pdf([("q 200 0 0 100 50 600 cm /Im0 Do Q", "11 0 R")], objects))
    run("qpdf", masked, j("masked-clean.pdf"))
    before_count = live_objects(j("masked-clean.pdf"))
    run(TOOL, "page-images", masked, "--page", "1", "--delete", "0", "--out", j("deleted.pdf"))
    after_count = no_orphans(j("deleted.pdf"), tmp, "delete")
    check(image_rows(j("deleted.pdf")) == [], "delete: nothing is drawn any more")
    # The image, its soft mask, and the resource dictionary the page referred
    # to, which the page's own copy replaced and nothing else uses.
    check(after_count == before_count - 3, f"delete: the count drops by the image, its mask and the unused "
                                           f"resources ({before_count} -> {after_count})")

    # Sharing: a form drawn on pages 1 and 2; a form drawn twice on page 1.
    objects = {10: grey_image(3, 2, 90), 20: ("/Type /XObject /Subtype /Form /BBox [0 0 612 792]",
                                              b"q 200 0 0 100 0 0 cm /Im0 Do Q"),
               11: "<< /XObject << /Im0 10 0 R /Fm0 20 0 R >> >>"}
    shared = write(j("shared.pdf"), pdf([("1 0 0 1 50 50 cm /Fm0 Do", "11 0 R"),
                                         ("1 0 0 1 50 50 cm /Fm0 Do", "11 0 R")], objects))
    page2 = open(render(shared, j("shared-2"), page=2), "rb").read()
    run(TOOL, "page-images", shared, "--page", "1", "--move", "0", "--rect", "300,500,400,550", "--out",
        j("shared-out.pdf"))
    check(open(render(j("shared-out.pdf"), j("shared-out-2"), page=2), "rb").read() == page2,
          "sharing: page 2 renders byte-identical after page 1's edit")
    t = trace_transforms(j("shared-out.pdf"))
    check(len(t) == 1 and near(box(t[0]), [300, 500, 400, 550]), "sharing: page 1 shows the moved drawing")
    no_orphans(j("shared-out.pdf"), tmp, "shared form edit")
    twice = write(j("twice.pdf"), pdf([("q 1 0 0 1 20 20 cm /Fm0 Do Q q 1 0 0 1 300 500 cm /Fm0 Do Q", "11 0 R")],
                                      objects))
    region = (300, 792 - 600, 200, 100)
    second = open(render(twice, j("twice-b"), crop=region), "rb").read()
    run(TOOL, "page-images", twice, "--page", "1", "--move", "0", "--rect", "20,20,60,40", "--out", j("twice-o.pdf"))
    check(open(render(j("twice-o.pdf"), j("twice-a"), crop=region), "rb").read() == second,
          "a form drawn twice: the second drawing renders as before")
    no_orphans(j("twice-o.pdf"), tmp, "form drawn twice")

    # Stale index: after one deletion the old last index is gone and nothing changes.
    objects = {10: grey_image(3, 2, 90), 11: "<< /XObject << /Im0 10 0 R >> >>"}
    two = write(j("two.pdf"), pdf([("q 10 0 0 10 0 0 cm /Im0 Do Q q 10 0 0 10 50 50 cm /Im0 Do Q", "11 0 R")],
                                  objects))
    lines = answers(invoke(two, "list_page_images", '{"pageIndex":0}', "delete_page_image",
                           '{"pageIndex":0,"imageIndex":0}', "delete_page_image", '{"pageIndex":0,"imageIndex":1}',
                           "list_page_images", '{"pageIndex":0}'))
    check(lines[2].get("error") == "That image is no longer on the page", "a stale index is refused")
    check(len(lines[3].get("ok", [])) == 1, "and the refused edit changed nothing")

    # Read-only: the three edits refused, the listing still answered.
    run("qpdf", "--encrypt", "user", "owner", "256", "--modify=none", "--", two, j("locked.pdf"))
    lines = answers(invoke(j("locked.pdf"), "list_page_images", '{"pageIndex":0}', "move_page_image",
                           '{"pageIndex":0,"imageIndex":0,"rect":[0,0,10,10]}', "delete_page_image",
                           '{"pageIndex":0,"imageIndex":0}', "replace_page_image", payload, password="user"))
    read_only = ("document-read-only: this PDF's permissions do not allow changes. Open it with the owner password "
                 "to save changes.")
    check(len(lines[0].get("ok", [])) == 2, "read-only: the listing is answered")
    check(all(l.get("error") == read_only for l in lines[1:]), f"read-only: the three edits refused ({lines[1:]})")

    # A failing edit after partial work: the saved bytes equal an unedited save and no undo step exists.
    objects = {10: grey_image(3, 2, 90), 21: ("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", b"/Im0 Do ]"),
               20: ("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", b"/Fi Do"),
               11: "<< /XObject << /Im0 10 0 R /Fm0 20 0 R /Fi 21 0 R >> >>"}
    broken = write(j("broken.pdf"), pdf([("/Fm0 Do", "11 0 R")], objects))
    invoke(broken, "list_page_images", '{"pageIndex":0}', save=j("plain-save.pdf"))
    lines = invoke(broken, "delete_page_image", '{"pageIndex":0,"imageIndex":0}', save=j("failed-save.pdf"))
    events = [l for l in lines if l.get("event") == "document-history"]
    check(answers(lines)[0].get("error", "").startswith("content encode"), f"the failing edit is refused ({lines})")
    check(events and events[-1]["payload"]["canUndo"] is False, "no undo step is recorded")
    check(open(j("plain-save.pdf"), "rb").read() == open(j("failed-save.pdf"), "rb").read(),
          "the document is saved as it was before the failed edit")

    if FAILS:
        print(f"{len(FAILS)} checks failed; files in {tmp}")
        return 1
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
