#!/usr/bin/python3
"""Figures of the block extraction against the generated set.

    figures.py OUT --tool PATH [--crops] [--classes figures,prose,...]

OUT is a set made by build.sh (OUT/gt/NAME.json, OUT/untagged/NAME.pdf).

The element lists give each figure's page, kind (picture or drawing) and size
but not its place, so the place is read from the untagged PDF with
`mutool trace` (black box): on the figure's page, the picture drawn at that
size (fill_image) or the filled rectangle of that size (the drawing's frame),
taken in page order. Against these boxes:

- recall: a ground-truth figure counts when a figure block of
  `folivane-tool blocks --json` (kind "other", empty text) on its page has a
  box IoU >= 0.5 with it (each block used once);
- placement: for each matched figure, the nearest body block before it and
  after it (figures and page furniture skipped) must be the ground truth's
  element before and after it (the end of the one before, the start of the
  one after, compared on normalised text);
- with --crops: every PNG of `markdown --images-dir` decodes with PIL and is
  compared with the same pixel window of `pdftoppm -r 150 -png -x -y -W -H`
  after a 1-pixel box blur of both (mean absolute difference, 0..255); the
  data URIs of `--embed-images` must decode to the same bytes as the files.
"""
import argparse
import base64
import glob
import io
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CM = 72 / 2.54
K = 150 / 72


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, check=True, **kw)


def apply(m, x, y):
    a, b, c, d, e, f = m
    return a * x + c * y + e, b * x + d * y + f


def bbox_of(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return [min(xs), min(ys), max(xs), max(ys)]


def trace_boxes(pdf, page):
    """Pictures and filled paths of one page, page space (y up)."""
    out = run(["mutool", "trace", pdf, str(page)]).stdout
    root = ET.fromstring(out)
    # The trace's transforms end in device space, y down from the top.
    top = float(root.find("page").get("mediabox").split()[3])
    boxes = []
    for el in root.iter():
        if el.tag not in ("fill_image", "fill_path"):
            continue
        m = [float(v) for v in el.get("transform", "1 0 0 1 0 0").split()]
        if el.tag == "fill_image":
            pts = [apply(m, x, y) for x, y in ((0, 0), (1, 0), (0, 1), (1, 1))]
            boxes.append(("image", bbox_of([(x, top - y) for x, y in pts])))
        else:
            pts = [apply(m, float(p.get("x")), float(p.get("y"))) for p in el if p.get("x") is not None]
            pts = [(x, top - y) for x, y in pts]
            if pts:
                boxes.append(("drawing", bbox_of(pts)))
    return boxes


def truth_figures(gt_json, pdf):
    """Each ground-truth figure with its box, found by kind and size."""
    gt = json.load(open(gt_json))
    elements = gt["elements"]
    traces = {}
    found = []
    gt_pages = len(page_sizes(pdf))
    for i, e in enumerate(elements):
        if e["type"] != "figure":
            continue
        w, h = e["width_cm"] * CM, e["height_cm"] * CM
        box = None
        # The element's page comes from the text around it; a picture pushed
        # to the next page, or left on the one before, is found there.
        for page in (e["page"], e["page"] - 1, e["page"] + 1):
            if page < 1 or page > gt_pages:
                continue
            if page not in traces:
                traces[page] = trace_boxes(pdf, page)
            for k, (kind, b) in enumerate(traces[page]):
                if kind == e["drawing"] and abs((b[2] - b[0]) - w) < 3 and abs((b[3] - b[1]) - h) < 3:
                    box = b
                    del traces[page][k]
                    break
            if box is not None:
                break
        before = next((x for x in reversed(elements[:i]) if x.get("text") and x["type"] != "figure"), None)
        after = next((x for x in elements[i + 1:] if x.get("text") and x["type"] != "figure"), None)
        found.append({"page": page - 1, "box": box, "kind": e["drawing"], "before": before, "after": after})
    return found


def iou(a, b):
    ix = max(0.0, min(a[2], b[2]) - max(a[0], b[0]))
    iy = max(0.0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = ix * iy
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def norm(text):
    return re.sub(r"[^0-9a-z]+", " ", text.lower()).strip()


def same_end(pred, truth, n=30):
    p, t = norm(pred), norm(truth)
    return bool(p) and bool(t) and p[-n:] == t[-n:]


def same_start(pred, truth, n=30):
    p, t = norm(pred), norm(truth)
    return bool(p) and bool(t) and p[:n] == t[:n]


def is_figure(b):
    return b["kind"] == "other" and b["text"] == ""


def crop_window(rect, k, width, height):
    def to_i(v):
        return 0 if math.isnan(v) else int(v)

    px0 = min(max(to_i(math.floor(rect[0] * k)), 0), width)
    px1 = min(max(to_i(math.ceil(rect[2] * k)), 0), width)
    pya = min(max(height - to_i(math.floor(rect[1] * k)), 0), height)
    pyb = min(max(height - to_i(math.ceil(rect[3] * k)), 0), height)
    left, right, top, bottom = min(px0, px1), max(px0, px1), min(pya, pyb), max(pya, pyb)
    return left, top, max(right - left, 1), max(bottom - top, 1)


def page_sizes(pdf):
    out = run(["pdfinfo", "-f", "1", "-l", "100000", pdf]).stdout.decode()
    sizes = {}
    for m in re.finditer(r"Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts", out):
        sizes[int(m.group(1)) - 1] = (float(m.group(2)), float(m.group(3)))
    return sizes


def check_crops(tool, pdf, blocks, work):
    from PIL import Image, ImageChops, ImageFilter, ImageStat

    folder = os.path.join(work, "imgs")
    md = run([tool, "markdown", pdf, "--images-dir", folder]).stdout.decode()
    embedded = run([tool, "markdown", pdf, "--embed-images"]).stdout.decode()
    uris = re.findall(r"!\[\]\(data:image/png;base64,([A-Za-z0-9+/=]+)\)", embedded)
    files = re.findall(r"!\[\]\(([^)]*\.png)\)", md)
    same_bytes = len(uris) == len(files) and all(
        base64.b64decode(u) == open(f, "rb").read() for u, f in zip(uris, files))

    sizes = page_sizes(pdf)
    results = []
    counts = {}
    for b in blocks:
        if not is_figure(b):
            continue
        page = b["page"] - 1
        counts[page] = counts.get(page, 0) + 1
        path = os.path.join(folder, "figure-%04d-%02d.png" % (page + 1, counts[page]))
        ours = Image.open(path)
        ours.load()
        w_pt, h_pt = sizes[page]
        width, height = int(math.floor(w_pt * K + 0.5)), int(math.floor(h_pt * K + 0.5))
        left, top, w, h = crop_window(b["bbox"], K, width, height)
        stem = os.path.join(work, "peer")
        run(["pdftoppm", "-r", "150", "-png", "-f", str(page + 1), "-l", str(page + 1), "-x", str(left), "-y",
             str(top), "-W", str(w), "-H", str(h), "-singlefile", pdf, stem])
        peer = Image.open(stem + ".png").convert("RGB")
        if peer.size != ours.size:
            results.append({"file": path, "size": ours.size, "peer_size": peer.size, "mad": None})
            continue
        a = ours.convert("RGB").filter(ImageFilter.BoxBlur(1))
        p = peer.filter(ImageFilter.BoxBlur(1))
        diff = ImageStat.Stat(ImageChops.difference(a, p)).mean
        results.append({"file": path, "size": ours.size, "mad": sum(diff) / 3})
    return results, same_bytes, len(files)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--tool", required=True)
    ap.add_argument("--crops", action="store_true")
    ap.add_argument("--classes", default="figures")
    args = ap.parse_args()
    classes = args.classes.split(",")

    truth_total = matched = placed = 0
    misses = []
    misplaced = []
    crop_results = []
    uri_docs = uri_same = 0
    for gt_json in sorted(glob.glob(os.path.join(args.out, "gt", "*.json"))):
        name = os.path.basename(gt_json)[:-5]
        if name.split("-")[0] not in classes:
            continue
        pdf = os.path.join(args.out, "untagged", name + ".pdf")
        truth = truth_figures(gt_json, pdf)
        blocks = [json.loads(l) for l in run([args.tool, "blocks", pdf, "--json"]).stdout.decode().splitlines()]
        body = [b for b in blocks if b["kind"] not in ("header", "footer")]
        used = set()
        for t in truth:
            truth_total += 1
            if t["box"] is None:
                misses.append((name, t["page"] + 1, "no box in the trace"))
                continue
            best, best_iou = None, 0.5
            for i, b in enumerate(body):
                if i in used or not is_figure(b) or b["page"] - 1 != t["page"]:
                    continue
                v = iou(b["bbox"], t["box"])
                if v >= best_iou:
                    best, best_iou = i, v
            if best is None:
                misses.append((name, t["page"] + 1, t["kind"]))
                continue
            used.add(best)
            matched += 1
            prev = next((b for b in reversed(body[:best]) if not is_figure(b)), None)
            nxt = next((b for b in body[best + 1:] if not is_figure(b)), None)
            ok_prev = (prev is None and t["before"] is None) or (
                prev is not None and t["before"] is not None and same_end(prev["text"], t["before"]["text"]))
            ok_next = (nxt is None and t["after"] is None) or (
                nxt is not None and t["after"] is not None and same_start(nxt["text"], t["after"]["text"]))
            if ok_prev and ok_next:
                placed += 1
            else:
                misplaced.append((name, t["page"] + 1, prev and prev["text"][-40:], nxt and nxt["text"][:40],
                                  t["before"] and t["before"]["text"][-40:], t["after"] and t["after"]["text"][:40]))
        if args.crops:
            with tempfile.TemporaryDirectory() as work:
                results, same, n = check_crops(args.tool, pdf, blocks, work)
                crop_results += [dict(r, doc=name) for r in results]
                if n:
                    uri_docs += 1
                    uri_same += same

    print(f"ground-truth figures: {truth_total}")
    print(f"recall (IoU >= 0.5): {matched}/{truth_total} = {matched / max(truth_total, 1):.3f}")
    print(f"placed between the same two blocks: {placed}/{matched} = {placed / max(matched, 1):.3f}")
    for m in misses:
        print("  missed:", *m)
    for m in misplaced:
        print("  misplaced:", m)
    if args.crops:
        mads = [r["mad"] for r in crop_results if r["mad"] is not None]
        sized = [r for r in crop_results if r["mad"] is None]
        print(f"crops: {len(crop_results)} decoded, {len(sized)} of another size than the peer's window")
        if mads:
            print(f"  mean absolute difference after blur: max {max(mads):.2f}, mean {sum(mads) / len(mads):.2f}"
                  f" (0..255); within 3: {sum(1 for v in mads if v <= 3)}/{len(mads)}")
        for r in sorted(crop_results, key=lambda r: -(1e9 if r["mad"] is None else r["mad"]))[:5]:
            print("  worst:", r)
        print(f"data URIs equal to the files in {uri_same}/{uri_docs} documents")


if __name__ == "__main__":
    main()
