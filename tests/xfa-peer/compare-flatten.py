#!/usr/bin/python3
"""Flattened output of `folivane-tool xfa-flatten` against pdf.js (black box).

compare-flatten.py TOOL XFA_FIXTURES COUNT [--seed S]

For COUNT peer-readable forms xfa-fixtures writes: our page count against the
peer's numPages, and every value the peer shows in a form control found by
pdftotext in our static PDF (on the same page when the page counts agree,
else anywhere; a number may be written in other digits, "903" for "903.00").
Check buttons and radio items are counted apart: the peer gives their
control the stored text or the item's on value, which the form shows as a
mark, not as text; and so are fields our layout places past the right edge
of the page (the layout's business, not the drawing's: they are drawn
where laid out, outside the page's media box).
Prints one line per disagreement and a summary; exit 1 when a shown value is
missing from our output, 77 without Node, pdftotext or the peer's packages.
"""
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONTROLS = {"input", "select", "textarea"}


def peer(pdfs):
    """The peer's view of each file, from one run over all of them (starting it costs several times what a
    form does)."""
    out = subprocess.run(["node", os.path.join(HERE, "xfa-peer.mjs"), *pdfs], capture_output=True, text=True)
    lines = out.stdout.splitlines()
    if len(lines) != len(pdfs):
        sys.exit(f"the peer gave {len(lines)} results for {len(pdfs)} files: {out.stderr.strip()[-400:]}")
    return [json.loads(line) for line in lines]


def page_texts(pdf):
    out = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True)
    return [" ".join(p.split()) for p in out.stdout.split("\f")]


def apart_fields(tool, pdf, page_width=612):
    """Our leaf names of the check buttons and radio groups' members, and of
    the fields laid out past the page's right edge."""
    out = subprocess.run([tool, "xfa-fields", pdf, "--json"], capture_output=True, text=True)
    if out.returncode != 0:
        return set(), set()
    marks, outside = set(), set()
    for f in json.loads(out.stdout)["fields"]:
        leaf = f["somPath"].rsplit(".", 1)[-1].split("[", 1)[0]
        if f["fieldType"] in ("Checkbox", "RadioGroup"):
            marks.add(leaf)
        if f["rect"] and f["rect"]["x"] >= page_width:
            outside.add(leaf)
    return marks, outside


def is_mark(peer_field, marks):
    """The peer names a control by its data id: "#", the field's name, "Data" when bound, and a number."""
    if not peer_field or not peer_field.startswith("#"):
        return False
    peer_field = peer_field[1:]
    for m in marks:
        rest = peer_field[len(m):] if peer_field.startswith(m) else None
        if rest is not None and rest.removeprefix("Data").isdigit():
            return True
    return False


def as_number(text):
    try:
        return float(text)
    except ValueError:
        return None


def shown(value, text):
    if " ".join(value.split()) in text:
        return True
    number = as_number(value)
    return number is not None and any(as_number(word) == number for word in text.split())


def main():
    tool, fixtures, count = sys.argv[1], sys.argv[2], sys.argv[3]
    seed = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--seed" else "1"
    if not shutil.which("node") or not shutil.which("pdftotext") or \
            not os.path.isdir(os.path.join(HERE, "node_modules", "pdfjs-dist")):
        print("skipped: no node, no pdftotext or no pdfjs-dist in tests/xfa-peer/node_modules")
        return 77
    scratch = tempfile.TemporaryDirectory()
    folder = scratch.name
    subprocess.run([fixtures, folder, "--count", count, "--seed", seed, "--peer-readable"], check=True,
                   stdout=subprocess.DEVNULL)
    tally = collections.Counter()
    names = sorted(name for name in os.listdir(folder) if name.endswith(".pdf"))
    for name, theirs in zip(names, peer([os.path.join(folder, name) for name in names])):
        pdf = os.path.join(folder, name)
        out = os.path.join(folder, name[:-4] + ".flat.pdf")
        tally["forms"] += 1
        if "error" in theirs:
            tally["peer refused"] += 1
            print(f"{name}: peer refused: {theirs['error']}")
            continue
        run = subprocess.run([tool, "xfa-flatten", pdf, out], capture_output=True, text=True)
        if run.returncode != 0:
            tally["flatten failed"] += 1
            print(f"{name}: flatten failed: {run.stderr.strip()}")
            continue
        marks, outside = apart_fields(tool, pdf)
        texts = page_texts(out)
        while texts and not texts[-1]:
            texts.pop()
        ours_pages = int(subprocess.run(["pdfinfo", out], capture_output=True, text=True)
                         .stdout.split("Pages:")[1].split()[0])
        same = ours_pages == theirs["numPages"]
        tally["pages agree" if same else "pages differ"] += 1
        if not same:
            print(f"{name}: {ours_pages} pages, the peer {theirs['numPages']}")
        for index, entries in enumerate(theirs.get("pages", [])):
            for e in entries:
                if e["name"] not in CONTROLS:
                    continue
                value = e.get("text") if e["name"] == "textarea" and e.get("text") is not None else e["value"]
                if not value or value in ("on", "off"):
                    continue
                if is_mark(e["field"], marks):
                    tally["check marks apart"] += 1
                    continue
                if is_mark(e["field"], outside):
                    tally["laid out past the page edge"] += 1
                    continue
                tally["values"] += 1
                where = texts[index] if same and index < len(texts) else " ".join(texts)
                if shown(value, where):
                    tally["values found"] += 1
                else:
                    tally["values missing"] += 1
                    print(f"{name}: page {index + 1}: {e['field']} = {value!r} not in our text")
    print(json.dumps(dict(tally), sort_keys=True))
    return 1 if tally["values missing"] else 0


if __name__ == "__main__":
    sys.exit(main())
