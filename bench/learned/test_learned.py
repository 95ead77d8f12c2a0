#!/usr/bin/python3
"""Checks of the learned-stage sets that need no LibreOffice: the generator's
kinds and the splits (run by CTest)."""
import collections
import json
import os
import subprocess
import sys
import tempfile
import xml.dom.minidom

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "structure"))
import splits  # noqa: E402
from generate import LEARNED_CLASSES  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def generate(out, *args):
    subprocess.run([sys.executable, os.path.join(here, "..", "structure", "generate.py"), out, *args], check=True)


with tempfile.TemporaryDirectory() as tmp:
    # Every kind of every class is in the truth of one document of the class,
    # and every source is well-formed XML LibreOffice can read.
    generate(os.path.join(tmp, "a"), "--seed", "5", "--count", "10", "--learned", "1")
    generate(os.path.join(tmp, "b"), "--seed", "5", "--count", "10")
    kinds = collections.Counter()
    names = sorted(os.listdir(os.path.join(tmp, "a")))
    for name in names:
        path = os.path.join(tmp, "a", name)
        if name.endswith(".fodt"):
            try:
                xml.dom.minidom.parse(path)
            except Exception as e:  # noqa: BLE001
                failures.append(f"{name} is no well-formed XML: {e}")
            continue
        truth = json.load(open(path, encoding="utf-8"))
        for el in truth["elements"]:
            for k in el.get("kinds", []):
                kinds[(truth["class"], k)] += 1
    for cls, wanted in LEARNED_CLASSES.items():
        check(sum(1 for n in names if n.startswith(cls) and n.endswith(".fodt")) == 1, f"one {cls} document")
        for k in wanted:
            check(kinds[(cls, k)] >= 1, f"kind {cls}/{k} in the truth")
    # The documents of the other classes are the same with and without the learned ones.
    for name in sorted(os.listdir(os.path.join(tmp, "b"))):
        same = open(os.path.join(tmp, "a", name), "rb").read() == open(os.path.join(tmp, "b", name), "rb").read()
        check(same, f"{name} unchanged by --learned")
    # Tables of a stacked statement share their column widths (one table per period set).
    truth = json.load(open(os.path.join(tmp, "a", [n for n in names if n.startswith("table_kinds") and n.endswith(".json")][0])))
    stacked = [el for el in truth["elements"] if "stacked_periods" in el.get("kinds", [])]
    check(len(stacked) >= 2 and len({el["cols"] for el in stacked}) == 1, "stacked periods: two or more tables of one width")

    # Varied training documents: well-formed, the same twice, other page
    # margins and faces than the plain ones; refused for the held-apart seeds.
    generate(os.path.join(tmp, "v1"), "--seed", "5", "--count", "10", "--learned", "1", "--vary")
    generate(os.path.join(tmp, "v2"), "--seed", "5", "--count", "10", "--learned", "1", "--vary")
    varied = sorted(os.listdir(os.path.join(tmp, "v1")))
    check(varied == names, "the same documents with --vary")
    margins, monos, moved, labelled = set(), 0, 0, 0
    for name in varied:
        body = open(os.path.join(tmp, "v1", name), "rb").read()
        check(body == open(os.path.join(tmp, "v2", name), "rb").read(), f"{name}: --vary is deterministic")
        if not name.endswith(".fodt"):
            continue
        try:
            xml.dom.minidom.parseString(body)
        except Exception as e:  # noqa: BLE001
            failures.append(f"varied {name} is no well-formed XML: {e}")
        text = body.decode()
        margins.add(text.split("<style:page-layout-properties", 1)[1].split('fo:margin-left="', 1)[1].split('"', 1)[0])
        monos += 'style:name="V' in text
        labelled += "<draw:text-box>" in text
        moved += body != open(os.path.join(tmp, "a", name), "rb").read()
    check(len(margins) >= 3, f"page margins vary: {sorted(margins)}")
    check(labelled >= 1, "some varied drawings carry labels")
    check(monos >= 1 and moved == len([n for n in varied if n.endswith(".fodt")]), f"every document varied ({moved})")
    for held in ("1", "2"):
        r = subprocess.run([sys.executable, os.path.join(here, "..", "structure", "generate.py"), os.path.join(tmp, "h"),
                            "--seed", held, "--count", "1", "--vary"], capture_output=True, text=True)
        check(r.returncode == 2 and "held apart" in r.stderr, f"--vary refused for seed {held}: {r.returncode}")

    # Splits: seeds 1 and 2 held apart, validation by document and stable.
    check(splits.role(1) == "heldapart" and splits.role(2) == "heldapart" and splits.role(101) == "train", "roles")
    share = [splits.split(101, f"prose-{i:03d}") for i in range(800)]
    check(60 <= share.count("validation") <= 140, f"about one in eight validates ({share.count('validation')} of 800)")
    check(share == [splits.split(101, f"prose-{i:03d}") for i in range(800)], "split is stable")

    head = "seed\tclass\tname\tpages\ttagged_sha256\tuntagged_sha256\tgt_sha256\n"
    held = os.path.join(tmp, "held.tsv")
    train = os.path.join(tmp, "train.tsv")
    with open(held, "w") as f:
        f.write(head + "2\tlists\tlists-001\t3\taa\tbb\tcc\n2\tsheets\tcsv-000\t1\t-\tdd\tee\n")
    with open(train, "w") as f:
        f.write(head + "101\tlists\tlists-001\t3\t11\t22\t33\n")
    cmd = [sys.executable, os.path.join(here, "splits.py"), "check", "--train", train, "--heldapart", held]
    r = subprocess.run(cmd, capture_output=True, text=True)
    check(r.returncode == 0, f"clean training manifest accepted: {r.stderr}")
    with open(train, "a") as f:
        f.write("103\tsheets\tcsv-000\t1\t-\tdd\t44\n")  # a held-apart sheet copied in under another name
    r = subprocess.run(cmd, capture_output=True, text=True)
    check(r.returncode == 2 and "csv-000" in r.stderr and "seed 2" in r.stderr, f"copied document refused: {r.returncode} {r.stderr}")
    with open(train, "w") as f:
        f.write(head + "1\tprose\tprose-000\t3\t55\t66\t77\n")
    r = subprocess.run(cmd, capture_output=True, text=True)
    check(r.returncode == 2 and "held apart" in r.stderr, "held-apart seed in a training manifest refused")

# Label checks against the truth (labels.py): agreement per element, the
# caption fallback, the heading row of a table_row table, sheets row-major.
import labels  # noqa: E402
import regions  # noqa: E402


def word(text, page, x, y, **label):
    return dict(text=text, page=page, bbox=[x, y, x + 20, y + 10], **label)


gt = {"elements": [
    {"id": 0, "type": "heading", "level": 2, "text": "Big Title", "page": 1},
    {"id": 1, "type": "list_item", "level": 1, "ordinal": 3, "text": "Item words", "page": 1},
    {"id": 2, "type": "caption", "text": "Figure 1: Lost", "page": 1},
    {"id": 3, "type": "table", "kinds": ["table_row"], "page": 1,
     "cells": [{"row": 0, "col": 1, "text": "42"}]},
]}
words = [word("Big", 1, 0, 700, label="heading", level=2), word("Title", 1, 30, 700, label="heading", level=3),
         word("Item", 1, 0, 680, label="list_item", list={"level": 1, "ordinal": 3}),
         word("words", 1, 30, 680, label="list_item", list={"level": 1, "ordinal": 2}),
         word("Figure", 1, 0, 660, label="text"), word("1:", 1, 30, 660, label="text"),
         word("Lost", 1, 60, 660, label="text"),
         word("42", 1, 0, 640, label="table", table={"element": 9, "row": 1, "col": 1})]
rows, fallbacks = labels.check_document(words, gt)
got = {r[0]: (r[2], r[3]) for r in rows}
check(got.get("0") == (2, 1), f"wrong heading level disagrees: {got.get('0')}")
check(got.get("1") == (2, 1), f"wrong ordinal disagrees: {got.get('1')}")
check(got.get("2") == (3, 3) and fallbacks == 1 and words[6]["label"] == "caption",
      f"caption without a Caption element falls back to the truth: {got.get('2')} {fallbacks}")
check(got.get("3:0,1") == (1, 1), f"table_row tables count rows from the heading's row: {got.get('3:0,1')}")

sheet = {"elements": [{"id": 0, "type": "table", "cells": [
    {"row": 0, "col": 0, "text": "Item"}, {"row": 0, "col": 1, "text": "Q1"},
    {"row": 1, "col": 0, "text": "Mill"}, {"row": 1, "col": 1, "text": "7"}]}]}
# Read column first, as the blocks may give them.
sheet_words = [word("Item", 1, 0, 700), word("Mill", 1, 0, 688), word("Q1", 1, 50, 700), word("7", 1, 50, 688)]
sheet_rows = labels.label_sheet(sheet_words, sheet)
check(all(r[2] == r[3] for r in sheet_rows) and [w["table"]["row"] for w in sheet_words] == [0, 1, 0, 1],
      f"sheet words matched row-major: {sheet_rows}")

# Table regions: a restart at row 0 opens a new table, a continued part joins.
cell = lambda page, i, row, col, cont=False: {"kind": "table_cell", "page": page, "reading_index": i,  # noqa: E731
                                              "row": row, "col": col, "continues": cont}
parts = regions.tables_of([cell(1, 0, 0, 0), cell(1, 1, 1, 0), cell(1, 2, 0, 0), cell(2, 0, 0, 0, True)])
check([len(t) for t in parts] == [2, 2], f"tables split and joined: {[len(t) for t in parts]}")

# Caption lines beyond 3 line sizes sorted by where their own figure lies
# (caption_misses.py): a caption line of size 10 at y 100 to 110, left of centre.
import caption_misses  # noqa: E402

NAN = float("nan")
fig = {"type": "figure", "width_cm": 2.54 * 200 / 72, "height_cm": 2.54 * 100 / 72}  # 200 x 100 pt
line = [50, 100, 150, 110]
for value, regions_by_page, page, obj, want in [
        (NAN, {}, 1, {"type": "table"}, "table caption"),
        (NAN, {}, 1, fig, "no region on the page"),
        (NAN, {1: [[60, 600, 260, 700]]}, 2, fig, "figure on another page"),  # the caption atop the next page
        (11.0, {1: [[60, 210, 260, 310]]}, 1, fig, "empty band"),  # 100 pt above: the figure's height
        (4.0, {1: [[190, 120, 390, 220]]}, 1, fig, "beside"),  # 1 size above, 4 sizes to the right
        (30.0, {1: [[60, 500, 260, 600]]}, 1, fig, "farther"),
        (9.0, {1: [[60, 300, 160, 350]], 2: [[60, 600, 260, 700]]}, 3, fig, "figure on another page"),
        (9.0, {1: [[60, 300, 160, 350]]}, 1, fig, "figure not found")]:
    got = caption_misses.categorise(value, line, 10.0, regions_by_page, page, obj)[0]
    check(got == want, f"caption miss {want}: {got}")
elements = [{"type": "figure", "id": 0}, {"type": "caption", "kinds": ["image_above"]}, {"type": "figure", "id": 2}]
check(caption_misses.own_figure(elements, 1)["id"] == 2, "a caption above its figure owns the one after it")
check(caption_misses.own_figure(elements[:2], 1) is None, "a caption above with nothing after owns no figure")

for f in failures:
    print("FAIL:", f)
print(f"test_learned: {'ok' if not failures else f'{len(failures)} failures'}")
sys.exit(1 if failures else 0)
