#!/usr/bin/python3
"""Field list of `folivane-tool xfa-fields --json` against pdf.js (black box).

compare-fields.py TOOL DIR
compare-fields.py TOOL --generate XFA_FIXTURES COUNT

For every DIR/NNNN.pdf (or COUNT peer-readable forms xfa-fixtures writes), the multiset of (field
name, value) our list shows equals the peer's named fields with the value of
the form control inside each; on positioned forms, where the peer gives the
field a box, page and box agree within 0.5 pt; on flowed forms the page index
agrees when the page counts are equal. Prints one line per disagreement and a
summary; exit 1 on any disagreement, 77 without Node or the peer's packages.
"""
import collections
import json
import os
import subprocess
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONTROLS = {"input", "select", "textarea"}
# The kinds pdf.js draws as a form control; it shows password, barcode,
# signature, image and button fields without one, so they are counted apart.
PEER_CONTROL_KINDS = {"Text", "Numeric", "DateTime", "Dropdown", "Checkbox"}


def ours(tool, pdf):
    out = subprocess.run([tool, "xfa-fields", pdf, "--json"], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


# Files per run of the peer: starting Node and pdf.js costs several times
# what a form does, and a run of a hundred forms stays near 200 MB.
PEER_BATCH = 100


def peer(pdfs):
    """The peer's view of each file, in order."""
    shown = []
    for start in range(0, len(pdfs), PEER_BATCH):
        batch = pdfs[start:start + PEER_BATCH]
        out = subprocess.run(["node", os.path.join(HERE, "xfa-peer.mjs"), *batch], capture_output=True, text=True)
        lines = out.stdout.splitlines()
        if len(lines) != len(batch):
            sys.exit(f"the peer gave {len(lines)} results for {len(batch)} files: {out.stderr.strip()[-400:]}")
        shown += [json.loads(line) for line in lines]
    return shown


def peer_fields(doc, leaf_names):
    """(name, value, page, box) of each named field with a form control.

    The control is the first input, select or textarea after the field's
    element and before the next named element (a caption's text may come
    between); the box is that of the unnamed wrapper just before the field's
    element, moved from the content area's origin to the page's.
    """
    found = []
    for page_index, entries in enumerate(doc.get("pages", [])):
        area = next((e for e in entries[1:] if e["field"] is None and e["left"] is not None), None)
        dx, dy = (area["left"], area["top"]) if area else (0, 0)
        for i, e in enumerate(entries):
            if e["name"] != "div" or e["field"] not in leaf_names:
                continue
            control = None
            for nxt in entries[i + 1:]:
                if nxt["name"] in CONTROLS:
                    control = nxt
                    break
                if nxt["field"] is not None:
                    break
            if control is None:
                continue
            value = control.get("text") if control["name"] == "textarea" and control.get("text") is not None \
                else control["value"]
            wrap = entries[i - 1] if i > 0 and entries[i - 1]["field"] is None else e
            box = None if None in (wrap["left"], wrap["top"], wrap["width"], wrap["height"]) else (
                wrap["left"] + dx, wrap["top"] + dy, wrap["width"], wrap["height"])
            found.append((e["field"], value or "", page_index, box))
    return found


def as_number(text):
    try:
        return float(text)
    except ValueError:
        return None


def explain(field_type, ours_value, peer_value):
    if field_type == "Numeric":
        a = as_number(ours_value)
        if a is None and peer_value == "":
            return "numeric field holding text shown empty by the peer"
        if a is not None and as_number(peer_value) == a:
            return "number shown in the peer's own digits"
        if a is None and peer_value and ours_value.startswith(peer_value) and as_number(peer_value) is not None:
            return "numeric field holding text shown as its leading number by the peer"
    if field_type == "DateTime" and peer_value and ours_value.startswith(peer_value):
        return "date shown as its year by the peer"
    return None


def main():
    tool = sys.argv[1]
    if not shutil.which("node") or not os.path.isdir(os.path.join(HERE, "node_modules", "pdfjs-dist")):
        print("skipped: no node or no pdfjs-dist in tests/xfa-peer/node_modules")
        return 77
    if sys.argv[2] == "--generate":
        scratch = tempfile.TemporaryDirectory()
        folder = scratch.name
        subprocess.run([sys.argv[3], folder, "--count", sys.argv[4], "--peer-readable"], check=True,
                       stdout=subprocess.DEVNULL)
    else:
        folder = sys.argv[2]
    kinds = collections.Counter()
    kinds_apart = collections.Counter()
    known = collections.Counter()
    forms = boxes = pages = 0
    names = sorted(name for name in os.listdir(folder) if name.endswith(".pdf"))
    shown = peer([os.path.join(folder, name) for name in names])
    for name, theirs in zip(names, shown):
        pdf = os.path.join(folder, name)
        forms += 1
        mine = ours(tool, pdf)
        if "error" in theirs:
            kinds["peer refused"] += 1
            print(f"{name}: peer refused: {theirs['error']}")
            continue
        leaf = lambda f: f["somPath"].rsplit(".", 1)[-1].split("[", 1)[0]
        # Only fields that draw: pdf.js leaves hidden fields and buttons out of its value list.
        drawn = [f for f in mine["fields"] if not f["hidden"] and f["page"] is not None]
        listed = [f for f in drawn if f["fieldType"] in PEER_CONTROL_KINDS]
        for f in drawn:
            if f["fieldType"] not in PEER_CONTROL_KINDS:
                kinds_apart[f["fieldType"]] += 1
        mine_pairs = collections.Counter((leaf(f), f["value"]) for f in listed if f["fieldType"] not in ("RadioGroup", "Button"))
        pf = peer_fields(theirs, {leaf(f) for f in listed})
        peer_pairs = collections.Counter((n, v) for n, v, _, _ in pf)
        if mine_pairs != peer_pairs:
            # Known kinds: the peer shows a numeric field's number in its own
            # form ("903" for "903.00", nothing for text that is no number) and
            # a date field's year only; the list holds the stored value.
            peer_by_name = collections.defaultdict(list)
            for n, v, _, _ in pf:
                peer_by_name[n].append(v)
            unexplained = []
            for f in listed:
                n = leaf(f)
                if not peer_by_name[n]:
                    unexplained.append((n, f["value"], None))
                    continue
                theirs_value = peer_by_name[n].pop(0)
                if theirs_value == f["value"]:
                    continue
                kind = explain(f["fieldType"], f["value"], theirs_value)
                if kind:
                    known[kind] += 1
                else:
                    unexplained.append((n, f["value"], theirs_value))
            if unexplained:
                kinds["name/value"] += 1
                print(f"{name}: name/value (ours, peer): {unexplained}")
        # Geometry, in order of appearance for each leaf name.
        by_name = collections.defaultdict(list)
        for n, v, p, b in pf:
            by_name[n].append((p, b))
        seen = collections.Counter()
        same_pages = mine["pageCount"] == theirs.get("numPages")
        for f in listed:
            if f["fieldType"] in ("RadioGroup", "Button"):
                continue
            n = leaf(f)
            k = seen[n]
            seen[n] += 1
            if k >= len(by_name[n]):
                continue
            p, b = by_name[n][k]
            if b is not None:
                boxes += 1
                r = f["rect"]
                if p != f["page"] or max(abs(r["x"] - b[0]), abs(r["y"] - b[1]), abs(r["width"] - b[2]),
                                         abs(r["height"] - b[3])) > 0.5:
                    kinds["box"] += 1
                    print(f"{name}: box of {f['name']}: ours page {f['page']} {r} peer page {p} {b}")
            elif same_pages:
                pages += 1
                if p != f["page"]:
                    kinds["page"] += 1
                    print(f"{name}: page of {f['name']}: ours {f['page']} peer {p}")
    print(f"forms {forms}; boxes compared {boxes}; flowed pages compared {pages}; disagreements {dict(kinds)}; known peer differences {dict(known)}; "
          f"fields of kinds the peer draws without a control {dict(kinds_apart)}")
    return 1 if kinds else 0


if __name__ == "__main__":
    sys.exit(main())
