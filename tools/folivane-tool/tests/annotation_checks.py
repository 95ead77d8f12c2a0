#!/usr/bin/python3
"""The annotation commands checked by independent readers: pikepdf reads back
what the markup commands write and walks /Annots to compare with our listing,
pdftotext -bbox finds the words, pdftoppm shows where the marks land (also on
a cropped and on a rotated page), and the comment text comes back through
pikepdf and pdftotext.

usage: annotation_checks.py FOLIVANE_TOOL
Corpus files are used when the corpus (FOLIVANE_CORPUS) holds them, else a
made page stands in and the check exits 77 once the rest has passed.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import pikepdf
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests"))
from corpus_location import corpus_root, outcome  # noqa: E402

TOOL = sys.argv[1]
CORPUS = str(corpus_root() / "real/npm-pdftron-samples")
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


def invoke(opened, calls, save=None, keep_going=False):
    args = [TOOL, "invoke", "--open", opened]
    if save:
        args += ["--save", save]
    if keep_going:
        args.append("--keep-going")
    for name, payload in calls:
        args += [name, json.dumps(payload)]
    out = run(*args)
    answers = []
    for line in out.stdout.splitlines():
        rec = json.loads(line)
        if "command" in rec:
            answers.append(rec)
    return answers


def ours(path):
    out = run(TOOL, "annots", path)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def text(value):
    return None if value is None else str(value)


def displayed_rect(page, rect):
    """User space to the displayed page (crop box at 0, 0, /Rotate applied)."""
    box = [float(v) for v in (page.obj.get("/CropBox") or page.mediabox)]
    media = [float(v) for v in page.mediabox]
    x0, y0 = box[0], box[1]
    w = min(box[2], media[2]) - x0
    h = min(box[3], media[3]) - y0
    rot = int(page.obj.get("/Rotate", 0)) % 360

    def pt(x, y):
        x, y = x - x0, y - y0
        return {0: (x, y), 90: (y, w - x), 180: (w - x, h - y), 270: (h - y, x)}[rot]

    a, b = pt(rect[0], rect[1]), pt(rect[2], rect[3])
    return [min(a[0], b[0]), min(a[1], b[1]), max(a[0], b[0]), max(a[1], b[1])]


def pike_walk(path):
    out = []
    with pikepdf.open(path) as pdf:
        for p, page in enumerate(pdf.pages):
            annots = page.obj.get("/Annots")
            if annots is None:
                continue
            for i, a in enumerate(annots):
                if not isinstance(a, pikepdf.Dictionary):
                    continue
                subtype = str(a.get("/Subtype", "/unknown"))[1:]
                r = sorted([float(a.Rect[0]), float(a.Rect[2])]), sorted([float(a.Rect[1]), float(a.Rect[3])])
                rect = displayed_rect(page, [r[0][0], r[1][0], r[0][1], r[1][1]])
                color = a.get("/C")
                out.append({
                    "id": f"annot-p{p}-{i}",
                    "page_index": p,
                    "annotation_type": "redaction" if subtype == "Redact" else subtype.lower(),
                    "rect": rect,
                    "contents": text(a.get("/Contents")),
                    "author": text(a.get("/T")),
                    "name": None if a.get("/Name") is None else str(a.Name)[1:],
                    "color": None if color is None else [float(c) for c in color],
                })
    return out


def same_listing(path):
    mine = ours(path)
    theirs = pike_walk(path)
    check(len(mine) == len(theirs), f"{path}: {len(mine)} records, pikepdf {len(theirs)}")
    for m, t in zip(mine, theirs):
        r = m["rect"]
        rect = [r["x"], r["y"], r["x"] + r["width"], r["y"] + r["height"]]
        for key in ("id", "page_index", "annotation_type", "contents", "author", "name"):
            check(m[key] == t[key], f"{path} {m['id']} {key}: {m[key]!r} vs {t[key]!r}")
        check(all(abs(a - b) < 0.01 for a, b in zip(rect, t["rect"])), f"{path} {m['id']} rect {rect} vs {t['rect']}")
        mc, tc = m["color"], t["color"]
        check((mc is None) == (tc is None) and (mc is None or all(abs(a - b) < 1e-6 for a, b in zip(mc, tc))),
              f"{path} {m['id']} color {mc} vs {tc}")
    # Without a page index: every page's records in page order, and nothing past the end.
    with pikepdf.open(path) as pdf:
        pages = len(pdf.pages)
    answers = invoke(path, [("get_annotations", {"pageIndex": i}) for i in range(pages + 1)] +
                     [("get_annotations", {})])
    per_page = [rec for a in answers[:-2] for rec in a["ok"]]
    check(answers[-2]["ok"] == [], f"{path}: a page past the end answers []")
    check(per_page == answers[-1]["ok"], f"{path}: the whole list is the pages' lists joined")
    return mine


def word_boxes(path, page=1):
    """pdftotext -bbox words on the displayed page (its crop box, turned), y flipped to point upwards."""
    out = run("pdftotext", "-cropbox", "-bbox", "-f", str(page), "-l", str(page), path, "-").stdout
    size = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', out)
    # pdftotext names the unturned size; its word boxes are on the turned page.
    with pikepdf.open(path) as pdf:
        turned = int(pdf.pages[page - 1].obj.get("/Rotate", 0)) % 180 == 90
    h = float(size.group(1) if turned else size.group(2))
    words = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out):
        x0, y0, x1, y1 = (float(v) for v in m.groups()[:4])
        words.append((m.group(5), [x0, h - y1, x1, h - y0]))
    return words, h


def render(path, dpi=100):
    base = path + f"-{dpi}"
    run("pdftoppm", "-cropbox", "-r", str(dpi), "-png", "-singlefile", path, base)
    return Image.open(base + ".png").convert("RGB")


def yellow_share(img, rect, page_h, dpi=100):
    """How much of the box (displayed space) lost its blue, as a highlight does."""
    s = dpi / 72
    x0, x1 = int(rect[0] * s) + 1, int(rect[2] * s) - 1
    y0, y1 = int((page_h - rect[3]) * s) + 1, int((page_h - rect[1]) * s) - 1
    n = hits = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = img.getpixel((x, y))
            n += 1
            hits += r > 150 and g > 150 and b < 200
    return hits / max(n, 1)


def make_page(path, page_extra, annots=None, text="Word"):
    """A 600 x 800 page with the text ("Word") at user (150, 300) in 20-point Helvetica."""
    pdf = pikepdf.new()
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica))
    content = pdf.make_stream(b"BT /F1 20 Tf 150 300 Td (" + text.encode("latin-1") + b") Tj ET 1 0 0 rg 400 600 20 20 re f")
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 600, 800], Contents=content,
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
    for k, v in page_extra.items():
        page[k] = v
    if annots:
        page.Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(a)) for a in annots]))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def main():
    tmp = tempfile.mkdtemp(prefix="annot-checks-")
    needed = [f"{CORPUS}/{name}" for name in ("Invoice.pdf", "doc_to_sign.pdf", "newsletter.pdf", "paragraphs_and_tables.pdf")]
    missing = [f for f in needed if not os.path.isfile(f)]
    have_corpus = not missing

    # The listing against pikepdf on annotated corpus files.
    if have_corpus:
        inv = same_listing(f"{CORPUS}/Invoice.pdf")
        check([a["annotation_type"] for a in inv] == ["freetext", "freetext"], "Invoice.pdf: two FreeText")
        sign = same_listing(f"{CORPUS}/doc_to_sign.pdf")
        check(sorted(a["annotation_type"] for a in sign) == ["line", "popup", "widget"], "doc_to_sign.pdf kinds")
        news = same_listing(f"{CORPUS}/newsletter.pdf")
        check(all(a["annotation_type"] == "link" for a in news) and news, "newsletter.pdf: links")

    # The three markup commands over words found by pdftotext.
    source = f"{CORPUS}/paragraphs_and_tables.pdf" if have_corpus else os.path.join(tmp, "word.pdf")
    if not have_corpus:
        # Three words: the highlight takes two, the underline one of them and
        # the strike-out the third.
        make_page(source, {}, text="Word more words")
    words, page_h = word_boxes(source)
    first, second, third = words[0], words[1], words[2]
    marked = os.path.join(tmp, "marked.pdf")
    answers = invoke(source, [
        ("add_highlight_annotation", {"pageIndex": 0, "rects": [first[1], second[1]], "color": [1, 1, 0]}),
        ("add_underline_annotation", {"pageIndex": 0, "rects": [second[1]], "color": [0, 0, 1]}),
        ("add_strikeout_annotation", {"pageIndex": 0, "rects": [third[1]], "color": [1, 0, 0]}),
    ], save=marked)
    check(all(a.get("ok", "x") is None for a in answers), f"markup commands answered {answers}")
    with pikepdf.open(marked) as pdf:
        annots = list(pdf.pages[0].Annots)
        check([str(a.Subtype) for a in annots] == ["/Highlight", "/Underline", "/StrikeOut"], "subtypes")
        for a, rects in zip(annots, [[first[1], second[1]], [second[1]], [third[1]]]):
            quads = [float(v) for v in a.QuadPoints]
            check(len(quads) == 8 * len(rects), f"{a.Subtype}: eight numbers per rectangle")
            for k, r in enumerate(rects):
                want = [r[0], r[3], r[2], r[3], r[0], r[1], r[2], r[1]]
                check(all(abs(x - y) < 0.01 for x, y in zip(quads[8 * k:8 * k + 8], want)),
                      f"{a.Subtype} quad {k}: {quads[8 * k:8 * k + 8]} vs {want}")
            union = [min(r[0] for r in rects), min(r[1] for r in rects), max(r[2] for r in rects),
                     max(r[3] for r in rects)]
            check(all(abs(float(x) - y) < 0.01 for x, y in zip(a.Rect, union)), f"{a.Subtype} /Rect is the union")
            check(int(a.F) == 4, f"{a.Subtype} /F 4")
        check([float(c) for c in annots[0].C] == [1, 1, 0] and abs(float(annots[0].CA) - 0.4) < 1e-6,
              "highlight /C and /CA 0.4")
        check("/CA" not in annots[1] and "/CA" not in annots[2], "underline and strike-out carry no /CA")
        check([float(c) for c in annots[1].C] == [0, 0, 1], "underline /C")
    check(run("qpdf", "--check", marked).returncode == 0, "qpdf --check of the markup output")
    img = render(marked)
    check(yellow_share(img, first[1], page_h) > 0.6, f"the highlight covers {first[0]!r} in pdftoppm")
    check(yellow_share(img, third[1], page_h) < 0.1, "the struck word is not highlighted")
    same_listing(marked)
    undone = invoke(source, [("add_highlight_annotation", {"pageIndex": 0, "rects": [first[1]], "color": [1, 1, 0]}),
                             ("undo_document", {}), ("get_annotations", {"pageIndex": 0})])
    check(undone[-1]["ok"] == [], "undo removes the highlight")

    # Displayed space: a cropped page and a rotated one.
    link = {"/Type": pikepdf.Name.Annot, "/Subtype": pikepdf.Name.Link, "/Rect": [150, 295, 200, 320],
            "/A": pikepdf.Dictionary(S=pikepdf.Name.URI, URI="https://example.org")}
    for what, extra in (("crop", {"/CropBox": [100, 100, 500, 700]}), ("rotate", {"/Rotate": 90})):
        path = os.path.join(tmp, what + ".pdf")
        make_page(path, extra, [link])
        words, h = word_boxes(path)
        word = [w for w in words if w[0] == "Word"][0][1]
        listed = ours(path)[0]["rect"]
        links = invoke(path, [("get_link_annotations", {})])[0]["ok"]
        # pdftotext's word box lies inside the link box drawn around the word.
        inside = lambda r: r[0] <= word[0] + 0.5 and r[1] <= word[1] + 0.5 and r[2] >= word[2] - 0.5 and r[3] >= word[3] - 0.5
        check(inside([listed["x"], listed["y"], listed["x"] + listed["width"], listed["y"] + listed["height"]]),
              f"{what}: get_annotations box {listed} holds the word at {word}")
        check(inside(links[0]["rect"]), f"{what}: get_link_annotations box {links[0]['rect']} holds {word}")
        out = os.path.join(tmp, what + "-marked.pdf")
        invoke(path, [("add_highlight_annotation", {"pageIndex": 0, "rects": [word], "color": [1, 1, 0]})], save=out)
        check(yellow_share(render(out), word, h) > 0.6, f"{what}: the highlight lands on the word in pdftoppm")

    # The comment text, written and redrawn.
    if have_corpus:
        edited = os.path.join(tmp, "invoice.pdf")
        answers = invoke(f"{CORPUS}/Invoice.pdf", [
            ("update_annotation_contents", {"annotationId": "annot-p0-0", "contents": "Ünïcode (test)"}),
            ("update_annotation_contents", {"annotationId": "annot-p0-7", "contents": "x"}),
            ("update_annotation_contents", {"annotationId": "note-1", "contents": "x"}),
        ], save=edited, keep_going=True)
        check(answers[1].get("error") == "Annotation index 7 out of bounds (len 2)", f"{answers[1]}")
        check(answers[2].get("error") == "Invalid annotation id: note-1", f"{answers[2]}")
        with pikepdf.open(edited) as pdf:
            check(str(pdf.pages[0].Annots[0].Contents) == "Ünïcode (test)", "pikepdf decodes the new /Contents")
        check("Ünïcode (test)" in run("pdftotext", edited, "-").stdout, "pdftotext shows the redrawn text")
        back = invoke(f"{CORPUS}/Invoice.pdf", [
            ("update_annotation_contents", {"annotationId": "annot-p0-0", "contents": "Ünïcode (test)"}),
            ("undo_document", {}), ("get_annotations", {"pageIndex": 0})])
        check(back[-1]["ok"][0]["contents"] == "S&M Shipping Services", "undo restores the old text")

    # A refused attach leaves no orphan in the saved file.
    three = os.path.join(tmp, "three.pdf")
    pdf = pikepdf.new()
    for _ in range(3):
        pdf.add_blank_page()
    pdf.save(three)
    saved = os.path.join(tmp, "three-saved.pdf")
    answers = invoke(three, [("add_highlight_annotation", {"pageIndex": 3, "rects": [[1, 1, 9, 9]], "color": [1, 1, 0]})],
                     save=saved, keep_going=True)
    check(answers[0].get("error") == "Failed to add annotation to page: page 4 out of range (document has 3 pages)",
          f"{answers[0]}")
    plain = os.path.join(tmp, "three-plain.pdf")
    run("mutool", "clean", "-d", saved, plain)
    check(b"/Highlight" not in open(plain, "rb").read(), "no orphan annotation after a refused page")

    edit_checks(tmp, source if have_corpus else None)

    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    if failures:
        print(f"files in {tmp}")
        return 1
    shutil.rmtree(tmp, ignore_errors=True)
    return outcome(True, missing)


def gray_render(renderer, path, stem):
    if renderer == "pdftoppm":
        run("pdftoppm", "-cropbox", "-r", "100", "-gray", "-singlefile", path, stem)
        return Image.open(stem + ".pgm")
    run("mutool", "draw", "-q", "-r", "100", "-c", "gray", "-o", stem + ".pgm", path, "1")
    return Image.open(stem + ".pgm")


def inside_and_outside(before, after, rects, page_h, margin=2):
    """Mean change inside each box, and the count of changed pixels outside all of them."""
    s = 100 / 72
    w, h = before.size
    a, b = before.load(), after.load()
    inside = []
    for r in rects:
        x0, x1 = int(r[0] * s) + 1, int(r[2] * s) - 1
        y0, y1 = int((page_h - r[3]) * s) + 1, int((page_h - r[1]) * s) - 1
        diff = [abs(a[x, y] - b[x, y]) for y in range(max(y0, 0), min(y1, h)) for x in range(max(x0, 0), min(x1, w))]
        inside.append(sum(diff) / max(len(diff), 1))
    outside = 0
    for y in range(h):
        for x in range(w):
            if a[x, y] == b[x, y]:
                continue
            px, py = (x + 0.5) / s, page_h - (y + 0.5) / s
            if not any(r[0] - margin <= px <= r[2] + margin and r[1] - margin <= py <= r[3] + margin for r in rects):
                outside += 1
    return inside, outside


def edit_checks(tmp, corpus_page):
    """Comments, shapes, ink and redaction marks; moving and deleting by the listed ids."""
    source = corpus_page or os.path.join(tmp, "word.pdf")
    with pikepdf.open(source) as pdf:
        page_h = float(pdf.pages[0].mediabox[3])
    out = os.path.join(tmp, "edits.pdf")
    calls = [
        ("add_comment_annotation", {"pageIndex": 0, "x": 40, "y": 40, "text": "José"}),
        ("add_shape_annotation", {"pageIndex": 0, "rect": [72, 72, 200, 150], "shapeType": "rect", "color": [1, 0, 0]}),
        ("add_shape_annotation", {"pageIndex": 0, "rect": [220, 72, 350, 150], "shapeType": "circle", "color": [0, 0, 1]}),
        ("add_shape_annotation", {"pageIndex": 0, "rect": [380, 80, 520, 140], "shapeType": "line", "color": [0, 0.5, 0],
                                  "strokeWidth": 3}),
        ("add_ink_annotation", {"pageIndex": 0, "paths": [[[400, 200], [450, 260], [500, 200]]], "color": [0.5, 0, 0.5],
                                "width": 2}),
        ("add_redaction_annotation", {"pageIndex": 0, "rect": [72, 200, 300, 240]}),
    ]
    answers = invoke(source, calls, save=out)
    check(all(a.get("ok", "x") is None for a in answers), f"edit commands answered {answers}")
    check(run("qpdf", "--check", out).returncode == 0, "qpdf --check of the edits")
    with pikepdf.open(out) as pdf:
        a = list(pdf.pages[0].Annots)
        check([str(x.Subtype) for x in a] == ["/Text", "/Square", "/Circle", "/Line", "/Ink", "/Redact"], "edit subtypes")
        check(str(a[0].Name) == "/Comment" and str(a[0].Contents) == "José", "the comment's /Name and text")
        check([float(v) for v in a[0].Rect] == [40, 40, 64, 64], "the comment's 24-point square")
        check([float(v) for v in a[1].C] == [1, 0, 0], "the square's /C")
        check([float(v) for v in a[3].L] == [380, 80, 520, 140], "the line's /L")
        check([[float(v) for v in p] for p in a[4].InkList] == [[400, 200, 450, 260, 500, 200]], "the ink's /InkList")
        check([float(v) for v in a[4].Rect] == [398, 198, 502, 262], "the ink's box widened by its width")
        check([float(v) for v in a[5].IC] == [0, 0, 0] and abs(float(a[5].CA) - 0.7) < 1e-6, "the mark's /IC and /CA")
        rects = [[float(v) for v in x.Rect] for x in a]
        check(all("/AP" in x and "/N" in x.AP for x in a), "every edit carries /AP /N")
    for renderer in ("pdftoppm", "mutool"):
        before = gray_render(renderer, source, os.path.join(tmp, renderer + "-src"))
        after = gray_render(renderer, out, os.path.join(tmp, renderer + "-edits"))
        inside, outside = inside_and_outside(before, after, rects, page_h)
        for r, change in zip(rects, inside):
            check(change > 1, f"{renderer}: the mark at {r} changes its box ({change:.2f})")
        check(outside == 0, f"{renderer}: {outside} pixels changed outside the boxes")

    # The listed ids name what mutool lists under the page's /Annots.
    listed = ours(out)
    shown = run("mutool", "show", out, "pages/1/Annots").stdout
    refs = re.findall(r"(\d+) 0 R", shown)
    check(len(refs) == len(listed), f"mutool lists {len(refs)} annotations, we list {len(listed)}")
    circle = next(x for x in listed if x["annotation_type"] == "circle")
    index = int(circle["id"].rsplit("-", 1)[1])
    circle_obj = refs[index]
    moved = os.path.join(tmp, "moved.pdf")
    answers = invoke(out, [("update_annotation_rect", {"annotationId": circle["id"], "rect": [220, 300, 350, 380]}),
                           ("delete_annotation", {"annotationId": "annot-p0-1"})], save=moved)
    check(all(x.get("ok", "x") is None for x in answers), f"move and delete answered {answers}")
    after_refs = re.findall(r"(\d+) 0 R", run("mutool", "show", moved, "pages/1/Annots").stdout)
    check(len(after_refs) == len(refs) - 1 and refs[1] not in after_refs, "the deleted entry is the one listed at 1")
    rect = run("mutool", "show", moved, circle_obj).stdout
    check("220 300 350 380" in rect, f"the moved circle is object {circle_obj}: {rect[:120]}")

    # A note with its pop-up: both gone after the save of an unsigned document.
    noted = os.path.join(tmp, "noted.pdf")
    pdf = pikepdf.new()
    pdf.add_blank_page()
    note = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text, Rect=[50, 50, 74, 74],
                                                Contents="note"))
    popup = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Popup,
                                                 Rect=[80, 50, 200, 120], Parent=note))
    note.Popup = popup
    pdf.pages[0].Annots = pdf.make_indirect(pikepdf.Array([note, popup]))
    pdf.save(noted)
    cleared = os.path.join(tmp, "cleared.pdf")
    answers = invoke(noted, [("delete_annotation", {"annotationId": "annot-p0-0"})], save=cleared)
    check(answers[0].get("ok", "x") is None, f"delete answered {answers}")
    with pikepdf.open(cleared) as pdf:
        check(len(pdf.pages[0].obj.get("/Annots", [])) == 0, "both entries left /Annots")
        kinds = [str(o.get("/Subtype")) for o in pdf.objects if isinstance(o, pikepdf.Dictionary)]
        check("/Text" not in kinds and "/Popup" not in kinds, f"neither object is left: {kinds}")

    # Displayed space: a rectangle over the word on a cropped and a rotated page.
    for what, extra in (("crop", {"/CropBox": [100, 100, 500, 700]}), ("rotate", {"/Rotate": 90})):
        path = os.path.join(tmp, what + "-shape.pdf")
        make_page(path, extra)
        words, h = word_boxes(path)
        word = [w for w in words if w[0] == "Word"][0][1]
        box = [word[0] - 3, word[1] - 3, word[2] + 3, word[3] + 3]
        marked = os.path.join(tmp, what + "-shape-marked.pdf")
        invoke(path, [("add_shape_annotation", {"pageIndex": 0, "rect": box, "shapeType": "rect", "color": [1, 0, 0],
                                                "strokeWidth": 2})], save=marked)
        img = render(marked)
        s = 100 / 72
        red = lambda x, y: (lambda p: p[0] > 200 and p[1] < 80 and p[2] < 80)(img.getpixel((int(x * s), int((h - y) * s))))
        check(red(box[0] + 1, (box[1] + box[3]) / 2) and red(box[2] - 1, (box[1] + box[3]) / 2),
              f"{what}: the rectangle's sides stand beside the word")


if __name__ == "__main__":
    sys.exit(main())
