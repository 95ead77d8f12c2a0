#!/usr/bin/python3
"""Links after PDF/A conversion, read by qpdf and pdfinfo:

    bench/pdfa/links_check.py FOLIVANE_TOOL LEVEL FILE...

Each file is converted at LEVEL. qpdf --json reads both files: every page
must keep as many /Link annotations as it had, and every link that had a
destination (/Dest, or a /GoTo, /GoToR or /URI action) must still have one
of the same kind; pdfinfo must say "JavaScript: no" of the output. One line
per file, then the totals; exit status 1 when a file fails, 77 when qpdf or
pdfinfo is missing.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

if shutil.which("qpdf") is None or shutil.which("pdfinfo") is None:
    print("links_check: qpdf or pdfinfo missing", file=sys.stderr)
    sys.exit(77)
tool, level, files = sys.argv[1], sys.argv[2], sys.argv[3:]


def qpdf_objects(path):
    r = subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", path], capture_output=True)
    data = json.loads(r.stdout.decode("utf-8", "replace"))
    objects = data["qpdf"][1]
    return [page["object"] for page in data["pages"]], objects


def value(objects, item):
    """A value with one reference followed."""
    if isinstance(item, str) and item.endswith(" R"):
        return objects.get("obj:" + item, {}).get("value")
    return item


def link_kinds(path):
    """Per page, the destination kind of each link: dest, /GoTo, /URI ... or none."""
    pages, objects = qpdf_objects(path)
    out = []
    for page in pages:
        annots = value(objects, (value(objects, page) or {}).get("/Annots")) or []
        kinds = []
        for item in annots:
            annot = value(objects, item) or {}
            if annot.get("/Subtype") != "/Link":
                continue
            action = value(objects, annot.get("/A"))
            if annot.get("/Dest") is not None:
                kinds.append("dest")
            elif isinstance(action, dict) and action.get("/S") in ("/GoTo", "/GoToR", "/URI"):
                kinds.append(action["/S"])
            else:
                kinds.append("none")
        out.append(kinds)
    return out


failed = 0
links_total = 0
with tempfile.TemporaryDirectory() as work:
    for path in files:
        out = os.path.join(work, "out.pdf")
        r = subprocess.run([tool, "pdfa-convert", path, out, "--level", level], capture_output=True)
        if r.returncode != 0:
            print(f"{os.path.basename(path)}\tconversion failed: {r.stderr.decode()[:200]}")
            failed += 1
            continue
        before, after = link_kinds(path), link_kinds(out)
        info = subprocess.run(["pdfinfo", out], capture_output=True).stdout.decode("utf-8", "replace")
        js = re.search(r"^JavaScript:\s*(\S+)", info, re.M)
        links = sum(len(k) for k in before)
        links_total += links
        lost = sum(1 for b, a in zip(before, after) for x, y in zip(b, a) if x != "none" and x != y)
        counts_equal = [len(k) for k in before] == [len(k) for k in after]
        ok = counts_equal and lost == 0 and js is not None and js.group(1) == "no"
        failed += 0 if ok else 1
        kinds = sorted({k for page in after for k in page})
        print(f"{os.path.basename(path)}\tlinks {links}\tafter {sum(len(k) for k in after)}\tchanged {lost}\t"
              f"kinds {','.join(kinds)}\tJavaScript: {js.group(1) if js else '?'}\t{'ok' if ok else 'FAIL'}")
print(f"{len(files)} files, {links_total} links, {failed} failing")
sys.exit(1 if failed else 0)
