#!/usr/bin/python3
"""Page-image listing against two peers, per page of each document:
pdfimages -list (rows of type "image" and "stencil"; "smask" and "mask"
rows left out) for the number of placements and their pixel sizes in
order, and mutool trace (<fill_image> and <fill_image_mask> transforms, the
page's flip [1 0 0 -1 0 H] undone) for each listed rectangle, within TOL
points (each listed rectangle must match one traced image of the same
pixel size: mutool also traces the images of patterns and soft masks,
which are not placements). The peers read a copy without /Annots (made
with pikepdf): the listing is of the page's content, and pdfimages and
mutool would also count annotation appearances. Pages with Type 3 fonts
are skipped (pdfimages lists their glyph images). Prints one JSON line per page and a summary; exits 1 when a page
differs.

    page_images.py TOOL [--pages N] [--tol T] [--verbose] PDF...
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import pikepdf


def run(args):
    return subprocess.run(args, capture_output=True, timeout=300)


def peer_rows(path, page):
    p = run(["pdfimages", "-f", str(page), "-l", str(page), "-list", path])
    rows = []
    for line in p.stdout.decode(errors="replace").splitlines()[2:]:
        f = line.split()
        if len(f) > 4 and f[2] in ("image", "stencil"):
            rows.append((int(f[3]), int(f[4])))
    return rows


def type3_pages(path, first, last):
    out = run(["pdffonts", "-f", str(first), "-l", str(last), path]).stdout.decode(errors="replace")
    return "Type 3" in out


def trace_boxes(path, page):
    out = run(["mutool", "trace", path, str(page)]).stdout.decode(errors="replace")
    m = re.search(r'<page\b[^>]*mediabox="([-\d.e]+) ([-\d.e]+) ([-\d.e]+) ([-\d.e]+)"', out)
    height = float(m.group(4)) - float(m.group(2)) if m else 792.0
    boxes = []
    for attrs in re.findall(r'<fill_image(?:_mask)?\b([^>]*)>', out):
        t = re.search(r'transform="([^"]+)"', attrs)
        w = re.search(r'\bwidth="(\d+)"', attrs)
        h = re.search(r'\bheight="(\d+)"', attrs)
        if not t:
            continue
        a, b, c, d, e, f = map(float, t.group(1).split())
        a, b, c, d, e, f = a, -b, c, -d, e, height - f
        xs = [e, a + e, c + e, a + c + e]
        ys = [f, b + f, d + f, b + d + f]
        boxes.append(((int(w.group(1)) if w else 0, int(h.group(1)) if h else 0),
                      [min(xs), min(ys), max(xs), max(ys)]))
    return boxes


def ours(tool, path, page):
    p = run([tool, "page-images", path, "--page", str(page)])
    if p.returncode != 0:
        return None
    return [json.loads(l) for l in p.stdout.decode().splitlines() if l.strip()]


def main():
    args = sys.argv[1:]
    tool = args.pop(0)
    pages, tol, verbose, files = 20, 0.01, False, []
    while args:
        a = args.pop(0)
        if a == "--pages":
            pages = int(args.pop(0))
        elif a == "--tol":
            tol = float(args.pop(0))
        elif a == "--verbose":
            verbose = True
        else:
            files.append(a)
    totals = {"files": 0, "pages": 0, "placements": 0, "count_ok": 0, "size_ok": 0, "rect_ok": 0, "skipped_type3": 0}
    bad = 0
    tmp = tempfile.mkdtemp(prefix="page-images-cmp-")
    for original in files:
        path = os.path.join(tmp, "peer.pdf")
        try:
            with pikepdf.open(original) as pdf:
                for p in pdf.pages:
                    if "/Annots" in p.obj:
                        del p.obj["/Annots"]
                pdf.save(path)
        except Exception as e:  # noqa: BLE001 - a file pikepdf cannot read is left out
            print(json.dumps({"file": original, "skipped": str(e)[:80]}))
            continue
        info = run(["pdfinfo", path]).stdout.decode(errors="replace")
        m = re.search(r"^Pages:\s+(\d+)", info, re.M)
        if not m:
            continue
        totals["files"] += 1
        for page in range(1, min(pages, int(m.group(1))) + 1):
            if type3_pages(path, page, page):
                totals["skipped_type3"] += 1
                continue
            peer = peer_rows(path, page)
            listed = ours(tool, original, page)
            if listed is None:
                print(json.dumps({"file": original, "page": page, "error": "page-images failed"}))
                bad += 1
                continue
            if not peer and not listed:
                continue
            totals["pages"] += 1
            totals["placements"] += len(listed)
            sizes = [(p["pixelWidth"], p["pixelHeight"]) for p in listed]
            count_ok = len(sizes) == len(peer)
            size_ok = sizes == peer
            boxes = trace_boxes(path, page)
            # Each placement against the nearest unused traced image of its size.
            unused = list(boxes)
            rect_diff = 0.0
            for p in listed:
                size = (p["pixelWidth"], p["pixelHeight"])
                best = None
                for k, (s, b) in enumerate(unused):
                    if s != size:
                        continue
                    diff = max(abs(x - y) for x, y in zip(p["rect"], b))
                    if best is None or diff < best[0]:
                        best = (diff, k)
                if best is None:
                    rect_diff = float("inf")
                    break
                rect_diff = max(rect_diff, best[0])
                unused.pop(best[1])
            rect_ok = rect_diff <= tol
            totals["count_ok"] += count_ok
            totals["size_ok"] += size_ok
            totals["rect_ok"] += rect_ok
            ok = count_ok and size_ok and rect_ok
            bad += not ok
            if verbose or not ok:
                print(json.dumps({"file": original, "page": page, "ours": len(listed), "pdfimages": len(peer),
                                  "mutool": len(boxes), "sizes_equal": size_ok,
                                  "max_rect_diff": rect_diff if rect_diff != float("inf") else "unmatched"}))
    print(json.dumps({"summary": totals, "pages_differing": bad}))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
