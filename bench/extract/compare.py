#!/usr/bin/python3
"""Compares folivane-tool extract with poppler's tools on real documents.

usage: compare.py TOOL (text | chars | images) FILE...

text    per page: tokens of the text blocks (joined by spaces) against
        `pdftotext -raw`, token F1 after NFKC and white-space splitting.
        The blocks carry no spaces for pen moves (a TeX line is one "TJ"
        whose word gaps are offsets), so a second figure rebuilds the page
        text from the positioned characters, with a space wherever the pen
        jumps more than 0.15 em and a line break where the baseline moves
        (first MAX_PAGES pages); that one measures the decoding itself.
        A third figure ("placed") joins the blocks without a space where
        one starts on the previous one's baseline where it ended, as a line
        grouper reading the boxes would. Per document the columns are:
        family, joined, placed, spaced medians, pages, file.
chars   per page: the positioned characters against `pdftotext -bbox` words:
        a word agrees when a run of our characters spelling it starts within
        1 pt of poppler's xMin, ends within 1 pt of its xMax, and sits on a
        baseline between poppler's yMin and yMax.
images  (page, object, width, height, bits) against `pdfimages -list`; DCT
        data against `pdfimages -j`; pixels of 8-bit grey, RGB and ICC images
        and of indexed images against `pdfimages -png` (read with PIL: run
        with Debian's /usr/bin/python3, which has python3-pil).
Peers run only as black boxes. Prints one line per document and a summary.
"""
import collections
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import unicodedata


# The chars comparison starts two processes per page: it reads at most this
# many pages of each document (environment variable MAX_PAGES).
MAX_PAGES = int(os.environ.get("MAX_PAGES", "30"))


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=600, **kw)


def producer(path):
    out = run(["pdfinfo", path]).stdout.decode("utf-8", "replace")
    fields = dict(re.findall(r"^(Producer|Creator):\s*(.*)$", out, re.M))
    return (fields.get("Producer", "") + " | " + fields.get("Creator", "")).strip()


def family(prod):
    p = prod.lower()
    if "pdftex" in p or "luatex" in p or "xetex" in p:
        return "tex"
    if "libreoffice" in p or "openoffice" in p or "staroffice" in p:
        return "office"
    return "other"


def tokens(text):
    return unicodedata.normalize("NFKC", text).split()


def f1(ours, theirs):
    a, b = collections.Counter(ours), collections.Counter(theirs)
    common = sum((a & b).values())
    if not a and not b:
        return None
    if common == 0:
        return 0.0
    p, r = common / sum(a.values()), common / sum(b.values())
    return 2 * p * r / (p + r)


def page_count(path):
    m = re.search(r"^Pages:\s*(\d+)", run(["pdfinfo", path]).stdout.decode("utf-8", "replace"), re.M)
    return int(m.group(1)) if m else 0


def spaced_text(chars):
    """Page text from positioned characters: a space where the pen jumps
    forward by more than 0.15 em, a line break where the baseline moves or
    the pen goes back."""
    out = []
    prev = None
    for c in chars:
        x0, y0, x1, y1 = c["bbox"]
        h = max(y1 - y0, 1e-6)
        if prev is not None:
            px0, py0, px1, py1 = prev
            ph = max(py1 - py0, 1e-6)
            if abs(y0 - py0) > 0.5 * min(h, ph) or x0 < px0 - 0.5 * ph:
                out.append("\n")
            elif x0 - px1 > 0.15 * min(h, ph):
                out.append(" ")
        out.append(c["ch"])
        prev = (x0, y0, x1, y1)
    return "".join(out)


def compare_text(tool, files):
    medians = collections.defaultdict(list)
    placed_medians = collections.defaultdict(list)
    spaced = collections.defaultdict(list)
    for path in files:
        fam = family(producer(path))
        r = run([tool, "extract", path, "--text", "--json"])
        if r.returncode != 0:
            print(f"{path}\tours failed: {r.stderr.decode()[:100]}")
            continue
        blocks = json.loads(r.stdout.decode("utf-8", "replace"))
        ours = collections.defaultdict(list)
        # The same blocks joined as a line grouper would: no space where a
        # block starts on the previous one's baseline at the point where it
        # ended (a font or colour switch inside a word).
        placed = collections.defaultdict(list)
        prev = {}
        for b in blocks:
            ours[b["page"]].append(b["text"])
            x0, y0, x1, _ = b["bbox"]
            p = prev.get(b["page"])
            size = max(abs(b["bbox"][3] - y0), 1e-6)
            touching = p is not None and abs(y0 - p[1]) < 0.2 * size and -0.05 * size <= x0 - p[2] < 0.1 * size
            if placed[b["page"]] and not touching:
                placed[b["page"]].append(" ")
            placed[b["page"]].append(b["text"])
            prev[b["page"]] = (x0, y0, x1)
        peer = run(["pdftotext", "-raw", "-enc", "UTF-8", path, "-"]).stdout.decode("utf-8", "replace").split("\f")
        scores = []
        by_place = []
        for n, text in enumerate(peer, start=1):
            s = f1(tokens(" ".join(ours.get(n, []))), tokens(text))
            if s is not None:
                scores.append(s)
                by_place.append(f1(tokens("".join(placed.get(n, []))), tokens(text)) or 0.0)
        if not scores:
            continue
        spaced_scores = []
        for n, text in enumerate(peer[:MAX_PAGES], start=1):
            r = run([tool, "extract", path, "--chars", str(n), "--json"])
            if r.returncode != 0:
                continue
            s = f1(tokens(spaced_text(json.loads(r.stdout.decode("utf-8", "replace")))), tokens(text))
            if s is not None:
                spaced_scores.append(s)
        med = statistics.median(scores)
        smed = statistics.median(spaced_scores) if spaced_scores else float("nan")
        medians[fam].extend(scores)
        placed_medians[fam].extend(by_place)
        spaced[fam].extend(spaced_scores)
        print(f"{fam}\t{med:.3f}\t{statistics.median(by_place):.3f}\t{smed:.3f}\t{len(scores)} pages\t{path}")
    for fam, s in sorted(medians.items()):
        low = sum(1 for x in s if x < 0.9)
        print(f"SUMMARY text {fam}: median page F1 {statistics.median(s):.4f} over {len(s)} pages, {low} below 0.9")
        t = placed_medians[fam]
        print(f"SUMMARY placed {fam}: median page F1 {statistics.median(t):.4f}, {sum(1 for x in t if x < 0.9)} below 0.9")
        t = spaced[fam]
        if t:
            low = sum(1 for x in t if x < 0.9)
            print(f"SUMMARY spaced {fam}: median page F1 {statistics.median(t):.4f} over {len(t)} pages, {low} below 0.9")


def peer_words(path, page):
    html = run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), path, "-"]).stdout.decode("utf-8", "replace")
    m = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', html)
    words = []
    for xmin, ymin, xmax, ymax, w in re.findall(
        r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>', html
    ):
        w = w.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&apos;", "'")
        words.append((unicodedata.normalize("NFKC", w), float(xmin), float(ymin), float(xmax), float(ymax)))
    return (float(m.group(2)) if m else 0.0), words


def crop_boxes(path, pages):
    out = run(["pdfinfo", "-box", "-f", "1", "-l", str(pages), path]).stdout.decode("utf-8", "replace")
    boxes, rot = {}, {}
    for n, a, b, c, d in re.findall(r"^Page\s+(\d+) CropBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", out, re.M):
        boxes[int(n)] = (float(a), float(b), float(c), float(d))
    for n, r in re.findall(r"^Page\s+(\d+) rot:\s+(\d+)", out, re.M):
        rot[int(n)] = int(r)
    return boxes, rot


def compare_chars(tool, files):
    totals = collections.defaultdict(lambda: [0, 0])
    for path in files:
        fam = family(producer(path))
        n_pages = page_count(path)
        boxes, rot = crop_boxes(path, n_pages)
        ok = total = 0
        for page in range(1, min(n_pages, MAX_PAGES) + 1):
            if rot.get(page, 0) != 0 or page not in boxes:
                continue
            x0c, y0c, x1c, y1c = boxes[page]
            r = run([tool, "extract", path, "--chars", str(page), "--json"])
            if r.returncode != 0:
                continue
            chars = [c for c in json.loads(r.stdout.decode("utf-8", "replace")) if not c["ch"].isspace()]
            text = unicodedata.normalize("NFKC", "".join(c["ch"] for c in chars))
            # NFKC may change lengths; keep only pages where it does not.
            if len(text) != len(chars):
                text = "".join(c["ch"] for c in chars)
            _, words = peer_words(path, page)
            for w, xmin, ymin, xmax, ymax in words:
                if not w:
                    continue
                total += 1
                start = text.find(w)
                hit = False
                while start >= 0 and not hit:
                    first, last = chars[start]["bbox"], chars[start + len(w) - 1]["bbox"]
                    ox0, ox1 = first[0] - x0c, last[2] - x0c
                    base = y1c - first[1]
                    if abs(ox0 - xmin) <= 1 and abs(ox1 - xmax) <= 1 and ymin - 1 <= base <= ymax + 1:
                        hit = True
                    start = text.find(w, start + 1)
                ok += hit
        if total:
            totals[fam][0] += ok
            totals[fam][1] += total
            print(f"{fam}\t{ok / total:.3f}\t{total} words\t{path}")
    for fam, (ok, total) in sorted(totals.items()):
        print(f"SUMMARY chars {fam}: {ok}/{total} words = {ok / total:.4f}")


def compare_images(tool, files):
    try:
        from PIL import Image
    except ImportError:
        Image = None
    agree = differ = dct_same = dct_diff = px_same = px_diff = 0
    by_colour = collections.defaultdict(lambda: [0, 0])
    for path in files:
        with tempfile.TemporaryDirectory() as tmp:
            ours_dir, peer_dir = os.path.join(tmp, "ours"), os.path.join(tmp, "peer")
            os.mkdir(peer_dir)
            r = run([tool, "extract", path, "--images", ours_dir])
            if r.returncode != 0:
                print(f"{path}\tours failed")
                continue
            ours = {}
            for line in r.stdout.decode("utf-8", "replace").splitlines():
                name, page, obj, size, bits, filt, cs = line.split("\t")
                w, h = size.split("x")
                key = (int(page[1:]), int(obj.split()[0]), int(w), int(h), int(bits))
                ours.setdefault(key, (name, filt, cs))
            listing = run(["pdfimages", "-list", path]).stdout.decode("utf-8", "replace").splitlines()[2:]
            peer = {}
            rows = []
            for i, line in enumerate(listing):
                f = line.split()
                if len(f) < 14:
                    continue
                rows.append(f)
                if f[2] not in ("image", "stencil") or not f[10].isdigit() or f[10] == "0":
                    continue
                key = (int(f[0]), int(f[10]), int(f[3]), int(f[4]), int(f[7]))
                peer.setdefault(key, (i, f[8], f[5]))
            same = set(ours) & set(peer)
            only_ours, only_peer = set(ours) - set(peer), set(peer) - set(ours)
            agree += len(same)
            differ += len(only_ours) + len(only_peer)
            if only_ours or only_peer:
                print(f"{path}\tlisting differs: ours only {sorted(only_ours)[:4]} peer only {sorted(only_peer)[:4]}")
            wants_dct = any(peer[k][1] == "jpeg" for k in same)
            wants_px = any(peer[k][1] not in ("jpeg", "jpx", "jbig2", "ccitt") for k in same)
            if wants_dct:
                run(["pdfimages", "-j", path, os.path.join(peer_dir, "j")])
            if wants_px:
                run(["pdfimages", "-png", path, os.path.join(peer_dir, "p")])
            for k in sorted(same):
                name, filt, cs = ours[k]
                i, enc, color = peer[k]
                if name == "unsupported":
                    continue
                mine = os.path.join(ours_dir, name)
                if enc == "jpeg":
                    theirs = os.path.join(peer_dir, f"j-{i:03d}.jpg")
                    if os.path.exists(theirs) and name.endswith(".jpeg"):
                        same_bytes = open(mine, "rb").read() == open(theirs, "rb").read()
                        dct_same += same_bytes
                        dct_diff += not same_bytes
                        if not same_bytes:
                            print(f"{path}\tDCT bytes differ for object {k[1]}")
                elif Image and enc not in ("jpx", "jbig2", "ccitt") and (
                    (k[4] == 8 and color in ("gray", "rgb", "icc")) or (color == "index" and k[4] <= 8)
                ):
                    theirs = os.path.join(peer_dir, f"p-{i:03d}.png")
                    if not os.path.exists(theirs) or not name.endswith(".png"):
                        continue
                    a, b = Image.open(mine), Image.open(theirs)
                    mode = "L" if a.mode == "L" and b.mode == "L" else "RGB"
                    ok = a.size == b.size and a.convert(mode).tobytes() == b.convert(mode).tobytes()
                    px_same += ok
                    px_diff += not ok
                    by_colour[color][0 if ok else 1] += 1
                    if not ok:
                        print(f"{path}\tpixels differ for object {k[1]} ({color}, {enc})")
        print(f"{path}\tlisted {len(ours)} ours, {len(peer)} peer")
    print(f"SUMMARY images: listing agrees {agree}, differs {differ}; DCT identical {dct_same}, differ {dct_diff}; "
          f"pixels identical {px_same}, differ {px_diff} "
          f"({', '.join(f'{c} {s}/{s + d}' for c, (s, d) in sorted(by_colour.items()))})")


def main():
    if len(sys.argv) < 4 or sys.argv[2] not in ("text", "chars", "images"):
        print(__doc__)
        return 2
    tool, mode, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    {"text": compare_text, "chars": compare_chars, "images": compare_images}[mode](tool, files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
