#!/usr/bin/python3
"""Checks of the trainer's parts that need no xgboost (run by CTest): the
models.toml shapes and policies against shapes.txt, the feature-table reader
and its held-apart guard, the preparation of missing and infinite values, the
split-to-threshold rule and the row-wise reference walk."""
import math
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import export  # noqa: E402
import model_config  # noqa: E402
import reference  # noqa: E402
import tables  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def read_shapes(path):
    """shapes.txt as {name: {clause: words}}, input rules as {"input": {i: letters}}."""
    shapes = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            name, rest = line.split(":", 1)
            shape = shapes.setdefault(name.strip(), {"input": {}})
            for clause in rest.split(";"):
                words = clause.split()
                if not words:
                    continue
                if words[0] == "input":
                    shape["input"][int(words[1])] = set(words[3:])
                elif words[0] == "every":
                    shape["every"] = set(words[3:])
                else:
                    shape[words[0]] = words[1:]
    return shapes


# models.toml and shapes.txt describe the same thirteen ensembles, and each
# input's policy allows exactly the rules the validator allows on it.
config = model_config.load()
shapes = read_shapes(os.path.join(ROOT, "libs", "pdf-engine", "models", "shapes.txt"))
check(set(config) == set(shapes), f"models {sorted(set(config) ^ set(shapes))} in one file only")
LETTERS = {"zero": {"Z"}, "low": {"L"}, "learn": {"L", "R"}}
for name, entry in config.items():
    shape = shapes.get(name, {"input": {}})
    check(shape.get("inputs") == [str(entry["inputs"])], f"{name}: inputs")
    check(shape.get("outputs") == [str(entry["outputs"])], f"{name}: outputs")
    check(shape.get("parts") == [str(p) for p in entry["parts"]], f"{name}: parts {shape.get('parts')}")
    check(shape.get("leaves") == [str(entry["leaves"])], f"{name}: leaves")
    check(shape.get("depth") == [str(entry["depth"])], f"{name}: depth")
    check(shape.get("transform") == [entry["transform"]], f"{name}: transform")
    for i, word in enumerate(entry["policy"]):
        allowed = set(shape.get("every", {"L", "R", "Z"})) & shape["input"].get(i, {"L", "R", "Z"})
        check(allowed == LETTERS[word], f"{name}: input {i} is {word}, the shape allows {sorted(allowed)}")
check(config["line_classes"]["trees"] == 320 and config["list_item"]["trees"] == 600, "tree counts")

# A policy listed twice or out of range is refused.
for bad in ({"zero": [3], "learn": [3]}, {"learn": [35]}):
    entry = dict(config["table_judge"])
    entry.pop("learn")
    entry.update(bad)
    try:
        model_config.checked("table_judge", entry)
        check(False, f"models.toml entry {bad} taken")
    except model_config.ConfigError:
        pass

# NaN by policy, infinities and doubles past the single range at +-FLT_MAX.
entry = {"policy": ["zero", "low", "learn"]}
x = model_config.prepare(entry, np.array([[math.nan, math.nan, math.nan], [math.inf, -math.inf, 1e300]]))
check(x[0, 0] == 0.0 and x[0, 1] == -model_config.FLT_MAX and math.isnan(x[0, 2]), f"NaN by policy: {x[0]}")
check(list(x[1]) == [model_config.FLT_MAX, -model_config.FLT_MAX, model_config.FLT_MAX], f"clipped: {x[1]}")
check(np.float32(model_config.FLT_MAX) == np.finfo(np.float32).max, "FLT_MAX is the largest single")

# The threshold of a single-precision split s: x <= t exactly when float(x) < s.
rng = np.random.default_rng(263)
splits_ = np.concatenate([rng.normal(size=2000).astype(np.float32) * np.float32(1000),
                          np.array([1e-35, -1e-35, 1.5, 2.5, 0.5007987, 1e-45, 3e38], dtype=np.float32)])
for s in splits_:
    t = export.threshold(float(s))
    above = math.nextafter(t, math.inf)
    if not (np.float32(t) < s and not np.float32(above) < s):
        check(False, f"split {float(s)!r}: threshold {t!r}")
        break

# The exporter on a hand-made xgboost model: a root on input 0 (policy zero),
# children on input 1 (low) and input 2 (learn), every default child the
# second one, as xgboost leaves it where training saw no missing value. The
# zero input gets Z, the low input L whatever xgboost kept (NaN trained as the
# lowest single goes to the first child at every split), the learn input R;
# the prior, logit(0.3), goes into the first tree's leaves only.
def xgb_tree(leaf_values):
    return {"left_children": [1, 3, 5, -1, -1, -1, -1], "right_children": [2, 4, 6, -1, -1, -1, -1],
            "split_indices": [0, 1, 2, 0, 0, 0, 0], "split_conditions": [0.5, 1.5, 2.5] + leaf_values,
            "default_left": [0] * 7}


toy = {"learner": {"learner_model_param": {"base_score": "3E-1", "num_class": "0"},
                   "objective": {"name": "binary:logistic"},
                   "gradient_booster": {"model": {"trees": [xgb_tree([0.25, -0.5, 0.75, -1.0]),
                                                            xgb_tree([0.125, 0.0, 0.0, 0.0])]}}}}
text, orders = export.export(toy, "toy", 3, [2], {0}, "test", "none", {1}, "none")
header, trees = reference.parse_model(text.splitlines())
rules = {n[1]: n[3] for n in trees[0] if n[0] == "n"}
check(rules == {0: "Z", 1: "L", 2: "R"}, f"exported rules {rules}")
check(header["transform"] == "none", "the transform asked for")
prior = float.fromhex("-0x1.b1d106p-1")
# xgboost 1.7.4's base margins, read from its output_margin with no tree:
# the logit is taken in single precision. For 0.23636736 and 0.99 the double
# logit rounded to a single is a unit (or 28 units) off.
for base, measured in (("3E-1", "-0x1.b1d106p-1"), ("2.3636736E-1", "-0x1.2c360ap+0"),
                       ("3.776773E-2", "-0x1.9e7042p+1"), ("9.9E-1", "0x1.261686p+2")):
    got = export.prior_of_probability(float(base))
    check(got == float.fromhex(measured), f"base margin of {base}: {got.hex()} against xgboost's {measured}")
check([n[1] for n in trees[0] if n[0] == "l"] == [v + prior for v in (0.25, -0.5, 0.75, -1.0)], "prior in tree 0")
check([n[1] for n in trees[1] if n[0] == "l"] == [0.125, 0.0, 0.0, 0.0], "no prior in tree 1")
# NaN on every input: Z reads 0.0 (first child at 0.5), L takes the first child: leaf 0.25.
check(reference.margins(header, trees, [math.nan] * 3) == [0.25 + prior + 0.125], "a missing row's margin")

with tempfile.TemporaryDirectory() as tmp:
    def table_dir(name, docs, manifest_seeds=(101, 102), x=None, weights=None, labels=None):
        d = os.path.join(tmp, name)
        os.makedirs(d)
        with open(os.path.join(d, "manifest.tsv"), "w", encoding="utf-8") as f:
            f.write("seed\tclass\tname\tpages\ttagged_sha256\tuntagged_sha256\tgt_sha256\n")
            for s in manifest_seeds:
                for k in range(3):
                    f.write(f"{s}\tlists\tlists-{k:04d}\t2\tt{s}{k}\tu{s}{k}\tg{s}{k}\n")
        n = len(docs)
        x = np.zeros((n, 18)) if x is None else x
        rows = [(doc, 1, f"r{i}", labels[i] if labels else i % 2, (weights or [1] * n)[i])
                for i, doc in enumerate(docs)]
        tables.write(os.path.join(d, "table_row_boundary"), x, rows)
        return d

    def refused(d, *words, heldapart=()):
        try:
            tables.read(d, "table_row_boundary", 18, 1, heldapart)
        except tables.TableError as e:
            missing = [w for w in words if w not in str(e)]
            check(not missing, f"{d}: the refusal {e} lacks {missing}")
            return
        check(False, f"{d}: taken")

    good = table_dir("good", ["seed-101/lists-0000", "seed-102/lists-0002", "/set/seed-101/untagged/lists-0001.pdf"])
    t, docs, digest = tables.read(good, "table_row_boundary", 18)
    check(len(t) == 3 and t.x.dtype == np.float64 and list(t.labels) == [0, 1, 0], "a good table reads")
    check(docs["/set/seed-101/untagged/lists-0001.pdf"] == (101, "lists-0001"), f"a path names its document: {docs}")
    check(len(digest) == 64, "the manifest's hash")
    # The guard: held-apart seeds, documents of no training set, and twins of held-apart documents.
    refused(table_dir("held", ["seed-101/lists-0000", "seed-002/lists-0001"]), "seed-002/lists-0001", "held apart")
    refused(table_dir("heldmanifest", ["seed-101/lists-0000"], manifest_seeds=(101, 1)), "seed 1", "lists-0000")
    refused(table_dir("unknown", ["seed-101/lists-0009"]), "seed-101/lists-0009", "not a document")
    refused(table_dir("real", ["/root/folivane-corpus/real/report.pdf"]), "report.pdf", "no seed folder")
    with open(os.path.join(tmp, "held.tsv"), "w", encoding="utf-8") as f:
        f.write("seed\tclass\tname\tpages\ttagged_sha256\tuntagged_sha256\tgt_sha256\n2\tlists\tlists-0007\t2\t-\tu1011\t-\n")
    refused(good, "lists-0001", "untagged hash", "lists-0007", heldapart=[os.path.join(tmp, "held.tsv")])
    # The form: width, weights, labels, row counts, element type.
    refused(table_dir("narrow", ["seed-101/lists-0000"], x=np.zeros((1, 17))), "17 values")
    refused(table_dir("weight", ["seed-101/lists-0000"], weights=[2]), "weight")
    refused(table_dir("label", ["seed-101/lists-0000"], labels=[3]), "label")
    short = table_dir("short", ["seed-101/lists-0000", "seed-101/lists-0001"])
    np.save(os.path.join(short, "table_row_boundary.npy"), np.zeros((1, 18)))
    refused(short, "1 rows in the .npy, 2 in the .tsv")
    single = table_dir("single", ["seed-101/lists-0000"])
    np.save(os.path.join(single, "table_row_boundary.npy"), np.zeros((1, 18), dtype=np.float32))
    refused(single, "float32")
    # merge keeps the order and the rows.
    tables.merge(os.path.join(tmp, "merged"), [os.path.join(good, "table_row_boundary")] * 2)
    m = tables.read_stem(os.path.join(tmp, "merged"), 18)
    check(len(m) == 6 and m.docs[3] == "seed-101/lists-0000", "merge")

# The row-wise walk adds as the one-row walk does, NaN and infinities included.
fixture = os.path.join(ROOT, "tests", "fixtures", "learned", "train", "table_row_boundary.model")
header, trees = reference.read_model(fixture)
rows = rng.normal(size=(300, 18)) * 30
rows[rng.random(size=rows.shape) < 0.2] = math.nan
rows[rng.random(size=rows.shape) < 0.05] = math.inf
many = reference.margins_of_rows(header, trees, rows)
one = [reference.margins(header, trees, [float(v) for v in r])[0] for r in rows]
check(all(float(a).hex() == b.hex() for a, b in zip(many[:, 0], one)), "row-wise and one-row walks differ")

# The figures' AUC by average ranks: the usual small example, a tie counted a
# half, and no AUC without both labels.
import model_figures  # noqa: E402
for scores, labels_, want in (([0.1, 0.4, 0.35, 0.8], [0, 0, 1, 1], 0.75), ([0.5, 0.5], [0, 1], 0.5),
                              ([0.2, 0.9, 0.9, 0.1], [0, 1, 0, 0], 5 / 6)):
    got = model_figures.auc(np.array(scores), np.array(labels_))
    check(abs(got - want) < 1e-12, f"auc {scores} {labels_}: {got}, not {want}")
check(math.isnan(model_figures.auc(np.array([0.3, 0.4]), np.array([1, 1]))), "auc of one label")

for f in failures:
    print(f"FAIL: {f}")
print(f"test_trainer.py: {len(failures)} failures")
sys.exit(1 if failures else 0)
