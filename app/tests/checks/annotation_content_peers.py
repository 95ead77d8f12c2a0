#!/usr/bin/python3
"""Text boxes, stamps, placed pictures and visual signatures on a corpus page,
placed through folivane-tool invoke ... --save and read back by peers:

- pikepdf reads /Subtype, the normalised /Rect, /Name, /C and /Contents;
- pdftoppm -r 100 and mutool draw -r 100 show each appearance inside its
  /Rect and change nothing outside the rectangles;
- qpdf --check is clean;
- tesseract (English data) reads the Latin text box and typed signature
  from pdftoppm -r 300 crops, never the UTF-8 mojibake "JosÃ";
- the Cyrillic texts are embedded Liberation subsets (pdffonts) whose
  characters mutool draw -F stext and pdftotext give back;
- an RGBA PNG comes back pixel for pixel from pdfimages -png (colour and soft
  mask), a JPEG byte for byte from pdfimages -all, and a 2:1 picture replacing
  the one of a square box keeps the width and half the height, centred;
- a typed signature in each shipped signature font is an embedded subset
  (pdffonts) whose "Signed by" line tesseract reads;
- the refusals answer their texts, record no undo step and add nothing.

  annotation_content_peers.py TOOL OUTDIR [--corpus DIR]

Prints one line per check; exits 1 when one fails. Outputs stay in OUTDIR.
"""
import html
import io
import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pikepdf
from PIL import Image, ImageChops, ImageFilter

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests"))
from corpus_location import SKIPPED, corpus_root  # noqa: E402

PAGE = "real/forensics-samples-files/a-text.pdf"
results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}")


def run(*cmd, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, **kw)


def invoke(tool, path, commands, save=None):
    cmd = [tool, "invoke", "--keep-going", "--open", path]
    if save:
        cmd += ["--save", save]
    for name, args in commands:
        cmd += [name, json.dumps(args)]
    r = run(*cmd, text=True)
    return [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]


def b64(data):
    import base64

    return base64.b64encode(data).decode()


def png_bytes(img):
    out = io.BytesIO()
    img.save(out, format="PNG")
    return out.getvalue()


def rgba_picture(w, h):
    img = Image.new("RGBA", (w, h))
    img.putdata([((x * 13) % 256, (y * 29) % 256, (x * y) % 256, (40 + x * 5 + y * 3) % 256)
                 for y in range(h) for x in range(w)])
    return img


def render(pdf, page, dpi, out_stem, peer):
    if peer == "pdftoppm":
        run("pdftoppm", "-r", dpi, "-f", page, "-l", page, "-singlefile", "-png", pdf, out_stem)
    else:
        run("mutool", "draw", "-r", dpi, "-o", f"{out_stem}.png", pdf, page)
    return Image.open(f"{out_stem}.png").convert("RGB")


def pixel_box(rect, page_height, dpi, grow=0):
    s = dpi / 72.0
    x0, y0, x1, y1 = rect
    return (int(x0 * s) - grow, int((page_height - y1) * s) - grow, int(x1 * s + 0.999) + grow,
            int((page_height - y0) * s + 0.999) + grow)


def ocr(img):
    # A white margin, as tesseract reads text touching the edge poorly.
    framed = Image.new("RGB", (img.width + 60, img.height + 60), (255, 255, 255))
    framed.paste(img, (30, 30))
    buf = io.BytesIO()
    framed.save(buf, format="PNG")
    # One thread: tesseract's OpenMP threads spin against each other on a
    # loaded machine, eight times the processor time for the same reading.
    r = subprocess.run(["tesseract", "-", "-", "-l", "eng", "--psm", "3"], input=buf.getvalue(),
                       capture_output=True, env={**os.environ, "OMP_THREAD_LIMIT": "1"})
    return " ".join(r.stdout.decode("utf-8", "replace").split())


def main():
    tool, outdir = Path(sys.argv[1]), Path(sys.argv[2])
    corpus = Path(sys.argv[sys.argv.index("--corpus") + 1]) if "--corpus" in sys.argv else corpus_root()
    src = corpus / PAGE
    if not src.is_file():
        # The checks read a real corpus page; without the corpus there is nothing to check.
        print(f"skipped: {src} is not there (build the corpus with shared/corpus/build-dev.sh)")
        return SKIPPED
    outdir.mkdir(parents=True, exist_ok=True)
    out = outdir / "annotations.pdf"

    png40 = png_bytes(rgba_picture(40, 20))
    jpeg = io.BytesIO()
    Image.new("RGB", (32, 24), (200, 60, 20)).save(jpeg, format="JPEG", quality=90)
    jpeg = jpeg.getvalue()
    square = png_bytes(rgba_picture(8, 8))
    wide = png_bytes(Image.new("RGB", (60, 30), (20, 120, 220)))
    latin, cyrillic = "José Ærøskøbing", "Дмитрий"
    date = "2024-05-01"
    page1 = [
        ("add_free_text_annotation", {"pageIndex": 0, "rect": [50, 600, 400, 640], "text": latin, "fontSize": 20}),
        ("add_free_text_annotation",
         {"pageIndex": 0, "rect": [50, 550, 400, 590], "text": cyrillic, "fontSize": 20, "color": [0, 0, 0.6]}),
        ("add_stamp_annotation", {"pageIndex": 0, "rect": [420, 560, 560, 620], "name": "Approved"}),
        ("add_image_annotation", {"pageIndex": 0, "rect": [50, 430, 210, 510], "imageBase64": b64(png40)}),
        ("add_image_annotation", {"pageIndex": 0, "rect": [230, 430, 310, 510],
                                  "imageBase64": "data:image/jpeg;base64," + b64(jpeg)}),
        ("add_image_annotation", {"pageIndex": 0, "rect": [320, 140, 400, 220], "imageBase64": b64(square)}),
        ("replace_annotation_image", {"annotationId": "annot-p0-5", "imageBase64": b64(wide)}),
        ("add_signature_annotation",
         {"pageIndex": 0, "rect": [50, 300, 300, 380], "signer": latin, "date": date, "text": latin}),
        ("add_signature_annotation",
         {"pageIndex": 0, "rect": [320, 300, 560, 380], "signer": cyrillic, "date": date, "text": cyrillic}),
        ("add_signature_annotation",
         {"pageIndex": 0, "rect": [50, 200, 300, 280], "signer": "Ann Lovelace", "date": date,
          "paths": [[[10, 10], [30, 40], [50, 12], [70, 38], [90, 15]], [[15, 25], [85, 25]]]}),
    ]
    fonts = invoke(tool, src, [("list_signature_fonts", {})])[0]["ok"]
    check("list_signature_fonts lists the shipped fonts", len(fonts) == 4, ", ".join(f["id"] for f in fonts))
    page2 = [("add_signature_annotation",
              {"pageIndex": 1, "rect": [50, 600 - 110 * i, 350, 690 - 110 * i], "signer": "Ann Lovelace",
               "date": date, "text": "Ann Lovelace", "fontId": f["id"]}) for i, f in enumerate(fonts)]
    lines = invoke(tool, src, page1 + page2, save=out)
    failed = [l for l in lines if "command" in l and "ok" not in l]
    check("every placement answers null", not failed and sum("command" in l for l in lines) == len(page1 + page2),
          json.dumps(failed, ensure_ascii=False)[:300])

    # pikepdf: the entries.
    pdf = pikepdf.open(out)
    annots = [list(p.obj.get("/Annots", [])) for p in pdf.pages]
    expect = [("/FreeText", [50, 600, 400, 640], None, [0, 0, 0], latin),
              ("/FreeText", [50, 550, 400, 590], None, [0, 0, 0.6], cyrillic),
              ("/Stamp", [420, 560, 560, 620], "/Approved", [0, 0.5, 0], "Approved"),
              ("/Stamp", [50, 430, 210, 510], "/Image", None, None),
              # A 32 x 24 picture in an 80 x 80 box keeps its proportions: 80 x 60, centred.
              ("/Stamp", [230, 440, 310, 500], "/Image", None, None),
              ("/Stamp", [320, 160, 400, 200], "/Image", None, None),
              ("/Stamp", [50, 300, 300, 380], "/Signature", [0.05, 0.1, 0.45], f"Signed by {latin} · {date}"),
              ("/Stamp", [320, 300, 560, 380], "/Signature", [0.05, 0.1, 0.45], f"Signed by {cyrillic} · {date}"),
              ("/Stamp", [50, 200, 300, 280], "/Signature", [0.05, 0.1, 0.45], f"Signed by Ann Lovelace · {date}")]
    check("page 1 holds the nine annotations, page 2 the four font signatures",
          len(annots[0]) == len(expect) and len(annots[1]) == len(fonts), f"{len(annots[0])}, {len(annots[1])}")
    for i, (subtype, rect, name, colour, contents) in enumerate(expect[: len(annots[0])]):
        a = annots[0][i]
        got_rect = [float(v) for v in a.Rect]
        ok = (str(a.Subtype) == subtype and all(abs(g - r) < 0.01 for g, r in zip(got_rect, rect))
              and (name is None or str(a.get("/Name")) == name)
              and (colour is None or all(abs(float(g) - c) < 0.001 for g, c in zip(a.get("/C", []), colour)))
              and (contents is None or str(a.get("/Contents")) == contents) and "/AP" in a)
        check(f"pikepdf reads annotation {i} ({subtype} {name or ''})", ok,
              f"{a.Subtype} {got_rect} {a.get('/Name')} {list(a.get('/C', []))} {a.get('/Contents')}")
    check("replacing with a 2:1 picture gives [320 160 400 200]",
          [float(v) for v in annots[0][5].Rect] == [320, 160, 400, 200])

    # qpdf.
    q = run("qpdf", "--check", out, text=True)
    check("qpdf --check is clean", q.returncode == 0 and "No syntax or stream encoding errors" in q.stdout,
          q.stdout.strip().splitlines()[-1] if q.stdout else q.stderr)

    # Renders: inside each /Rect something drawn, outside nothing changed.
    height = float(pdf.pages[0].mediabox[3])
    for peer in ("pdftoppm", "mutool"):
        for page, rects in ((1, [e[1] for e in expect]),
                            (2, [[float(v) for v in a.Rect] for a in annots[1]])):
            before = render(src, page, 100, outdir / f"before-{peer}-{page}", peer)
            after = render(out, page, 100, outdir / f"after-{peer}-{page}", peer)
            diff = ImageChops.difference(before, after)
            inside = all(diff.crop(pixel_box(r, height, 100)).getbbox() is not None for r in rects)
            masked = diff.copy()
            for r in rects:
                masked.paste((0, 0, 0), pixel_box(r, height, 100, grow=2))
            outside = masked.getbbox()
            check(f"{peer} -r 100 page {page}: every appearance inside its /Rect, nothing outside",
                  inside and outside is None, f"inside {inside}, changed outside {outside}")

    # Tesseract on the Latin appearances.
    hi = render(out, 1, 300, outdir / "page1-300", "pdftoppm")
    for label, rect in (("text box", expect[0][1]), ("typed signature", expect[6][1])):
        text = ocr(hi.crop(pixel_box(rect, height, 300)))
        ok = "Jos" in text and "bing" in text and "Ã" not in text
        if label == "typed signature":
            ok = ok and "Signed by" in text
        check(f"tesseract reads the Latin {label}", ok, text)

    # Cyrillic: embedded Liberation subsets, characters back from mutool and pdftotext.
    fonts_out = run("pdffonts", out, text=True).stdout
    lib = [l for l in fonts_out.splitlines() if "+LiberationSans" in l]
    check("pdffonts lists the embedded Liberation subsets (CID TrueType, emb sub uni)",
          bool(lib) and all("CID TrueType" in l and re.search(r"yes\s+yes\s+yes", l) for l in lib),
          "; ".join(" ".join(l.split()[:1] + l.split()[1:3]) for l in lib))
    stext = run("mutool", "draw", "-F", "stext", "-o", "-", out, "1", text=True).stdout
    chars = html.unescape("".join(re.findall(r'c="([^"]*)"', stext)))
    check("mutool draw -F stext gives the Cyrillic name three times", chars.count(cyrillic) == 3,
          f"{chars.count(cyrillic)} times")
    plain = run("pdftotext", "-f", "1", "-l", "1", out, "-", text=True).stdout
    check("pdftotext gives the Cyrillic name", cyrillic in plain and latin in plain)

    # Images: the PNG's pixels and soft mask, the JPEG's bytes.
    imgdir = outdir / "images"
    imgdir.mkdir(exist_ok=True)
    for f in imgdir.iterdir():
        f.unlink()
    listing = run("pdfimages", "-list", "-f", "1", "-l", "1", out, text=True).stdout.splitlines()[2:]
    rows = [l.split() for l in listing]
    run("pdfimages", "-png", "-f", "1", "-l", "1", out, imgdir / "png")
    run("pdfimages", "-all", "-f", "1", "-l", "1", out, imgdir / "all")
    want = rgba_picture(40, 20)
    colour_ok = mask_ok = False
    for i, r in enumerate(rows):
        if r[2] == "image" and r[3:5] == ["40", "20"]:
            colour = Image.open(imgdir / f"png-{i:03d}.png").convert("RGB")
            colour_ok = list(colour.getdata()) == [p[:3] for p in want.getdata()]
            if i + 1 < len(rows) and rows[i + 1][2] == "smask":
                mask = Image.open(imgdir / f"png-{i + 1:03d}.png").convert("L")
                mask_ok = list(mask.getdata()) == [p[3] for p in want.getdata()]
    check("pdfimages -png gives the RGBA PNG's colour back exactly", colour_ok)
    check("pdfimages -png gives its soft mask back exactly", mask_ok)
    jpgs = [f for f in imgdir.glob("all-*.jpg")]
    check("pdfimages -all gives the JPEG byte for byte", any(f.read_bytes() == jpeg for f in jpgs),
          f"{len(jpgs)} JPEG files")

    # Signature fonts on page 2.
    fonts2 = run("pdffonts", "-f", "2", "-l", "2", out, text=True).stdout.splitlines()[2:]
    subsets = [l.split()[0] for l in fonts2 if re.match(r"[A-Z]{6}\+", l) and re.search(r"yes\s+yes\s+yes", l)]
    check("pdffonts lists an embedded subset of each signature font", len(
        {s.split("+")[1] for s in subsets if "Liberation" not in s}) == len(fonts), ", ".join(subsets))
    hi2 = render(out, 2, 300, outdir / "page2-300", "pdftoppm")
    for f, a in zip(fonts, annots[1]):
        text = ocr(hi2.crop(pixel_box([float(v) for v in a.Rect], height, 300)))
        check(f"tesseract reads the signature in {f['id']}", "SignedbyAnnLovelace" in text.replace(" ", ""), text)

    # Refusals: their texts, no undo step, nothing added.
    gif = b"GIF89a\x01\x00\x01\x00"
    huge = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + (100000).to_bytes(4, "big") * 2 + b"\x08\x06\x00\x00\x00" + b"\0" * 4
    box = {"pageIndex": 0, "rect": [50, 50, 250, 110]}
    refusals = [
        ("add_free_text_annotation", {"pageIndex": 0, "rect": [10, 10, 10.5, 50], "text": "x"},
         "The box is too small to hold an annotation"),
        ("add_free_text_annotation", {"pageIndex": 0, "rect": [10, 10, 100, 50], "text": ""}, "A text box needs text"),
        # A private-use character: no built-in or installed face draws it.
        ("add_free_text_annotation", {"pageIndex": 0, "rect": [10, 10, 100, 50], "text": "\ue000"},
         "The text has characters no built-in font can show: \ue000"),
        ("add_stamp_annotation", {"pageIndex": 0, "rect": [10, 10, 100, 50], "name": "X"}, "Unknown stamp: X"),
        ("add_image_annotation", {"pageIndex": 0, "rect": [10, 10, 100, 50], "imageBase64": b64(png40[:200])},
         "Could not read the image: "),
        ("add_image_annotation", {"pageIndex": 0, "rect": [10, 10, 100, 50], "imageBase64": b64(gif)},
         "Could not read the image: unsupported image data: expected JPEG or PNG"),
        ("add_image_annotation", {"pageIndex": 0, "rect": [10, 10, 100, 50], "imageBase64": b64(huge)},
         "Could not read the image: "),
        ("add_image_annotation", {"pageIndex": 0, "rect": [10, 10, 100, 50], "imageBase64": "%%%"},
         "The image could not be read: "),
        ("add_signature_annotation", {**box, "signer": "Ann", "date": date, "paths": [[]]},
         "Draw or type the signature first"),
        ("add_signature_annotation", {**box, "signer": " ", "date": date, "paths": [[[1, 1]]]},
         "A signature needs the signer's name"),
        ("add_signature_annotation", {**box, "signer": "Ann", "date": "2024-1-1", "text": "Ann"},
         "The signature date must be YYYY-MM-DD, not 2024-1-1"),
        ("add_signature_annotation", {"pageIndex": 0, "rect": [0, 0, 20, 40], "signer": "Ann", "date": date,
                                      "text": "Ann", "fontId": fonts[0]["id"]},
         "The box is too small to hold a signature"),
        ("add_signature_annotation", {**box, "signer": "Ann", "date": date, "text": " "}, "Nothing was typed"),
        ("add_signature_annotation", {**box, "signer": "Ann", "date": date, "text": "Ann", "fontId": "x"},
         "Unknown signature font: x"),
    ]
    baseline = outdir / "unchanged.pdf"
    invoke(tool, src, [("get_document_history", {})], save=baseline)
    refused = outdir / "refused.pdf"
    lines = invoke(tool, src, [(c, a) for c, a, _ in refusals] + [("get_document_history", {})], save=refused)
    answers = [l for l in lines if "command" in l]
    for (command, _, text), answer in zip(refusals, answers):
        check(f"{command} refuses \"{text}\"", str(answer.get("error", "")).startswith(text), str(answer)[:200])
    check("no refusal recorded an undo step", answers[-1]["ok"]["canUndo"] is False and all(
        not l["payload"]["canUndo"] for l in lines if l.get("event") == "document-history"))
    with pikepdf.open(baseline) as a, pikepdf.open(refused) as b:
        check("the refusals added no object and no /Annots", len(a.objects) == len(b.objects)
              and "/Annots" not in b.pages[0].obj, f"{len(a.objects)} and {len(b.objects)} objects")

    print(f"{sum(results)}/{len(results)} checks passed")
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    sys.exit(main())
