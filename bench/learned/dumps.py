#!/usr/bin/python3
"""The line models' training tables of a set, and what they hold.

    dumps.py SET [--labels DIR] [--out DIR] [--tool PATH] [--jobs N]
             [--figures all|images] [--models M,...]

Runs `folivane-tool learned-dump` on every untagged twin of SET/manifest.tsv
that has a label file (labels.sh), once per model, into
OUT/MODEL/seed-NNN/NAME.npy and .tsv (OUT defaults to SET/dumps; the
document column reads "seed-NNN/NAME"). Prints, per model, the rows per
label and the positive share, the lines left out and why, and the rows per
class of document; and, from the caption rows, the share of the ground
truth's caption lines whose distance to the nearest figure region (element
105, in line sizes) is at most 3, per class. --figures images measures
against the image boxes alone. Tables of held-apart seeds are written to be
reported on, never trained on (splits.py).
"""
import argparse
import concurrent.futures
import os
import re
import struct
import subprocess
import sys

MODELS = ("line_classes", "heading_lines", "caption_lines", "list_opens", "list_item")
COUNTS = re.compile(r"(\d+) lines without a label, (\d+) lines on pages the twin check listed, "
                    r"(\d+) pages whose words differ from the labels, (\d+) pages over a limit")


def read_npy(path):
    """The rows of a float64 matrix as learned-dump writes it (.npy 1.0)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:6] != b"\x93NUMPY":
        raise ValueError(f"{path} is not a .npy file")
    n = struct.unpack("<H", data[8:10])[0]
    header = data[10:10 + n].decode("latin1")
    shape = re.search(r"'shape': \((\d+), (\d+)\)", header)
    if "'<f8'" not in header or not shape:
        raise ValueError(f"{path}: not a float64 matrix")
    rows, cols = int(shape.group(1)), int(shape.group(2))
    values = struct.unpack_from("<%dd" % (rows * cols), data, 10 + n)
    return [values[r * cols:(r + 1) * cols] for r in range(rows)]


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        head = f.readline().rstrip("\n").split("\t")
        return [dict(zip(head, line.rstrip("\n").split("\t"))) for line in f]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("set")
    ap.add_argument("--labels")
    ap.add_argument("--out")
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "../../build/ci/bin/folivane-tool"))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--figures", choices=("all", "images"), default="all")
    ap.add_argument("--models", default=",".join(MODELS))
    a = ap.parse_args()
    labels_dir = a.labels or os.path.join(a.set, "labels")
    out_dir = a.out or os.path.join(a.set, "dumps")
    models = [m for m in a.models.split(",") if m]
    for m in models:
        if m not in MODELS:
            sys.exit(f"dumps.py: unknown model {m}")
    with open(os.path.join(a.set, "manifest.tsv"), encoding="utf-8") as f:
        head = f.readline().rstrip("\n").split("\t")
        docs = [dict(zip(head, line.rstrip("\n").split("\t"))) for line in f if line.strip()]

    jobs = []
    for d in docs:
        seed = f"seed-{int(d['seed']):03d}"
        labels = os.path.join(labels_dir, seed, d["name"] + ".jsonl")
        pdf = os.path.join(a.set, seed, "untagged", d["name"] + ".pdf")
        if not os.path.exists(labels) or not os.path.exists(pdf):
            continue
        for m in models:
            os.makedirs(os.path.join(out_dir, m, seed), exist_ok=True)
            jobs.append((d["class"], seed, d["name"], m, pdf, labels, os.path.join(out_dir, m, seed, d["name"])))

    def run(job):
        cls, seed, name, m, pdf, labels, out = job
        r = subprocess.run([a.tool, "learned-dump", pdf, "--labels", labels, "--model", m, out, "--document",
                            f"{seed}/{name}", "--figures", a.figures], capture_output=True, text=True,
                           env={**os.environ, "OMP_NUM_THREADS": "1"})
        return job, r

    results = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for job, r in pool.map(run, jobs):
            if r.returncode != 0:
                print(f"dumps.py: {job[1]}/{job[2]} {job[3]}: {r.stderr.strip()}", file=sys.stderr)
                continue
            results.append((job, r.stdout))

    print(f"# Feature tables of {a.set} (figure regions: {a.figures})\n")
    print("| model | documents | rows | label counts | positive share | no label | twin lines | pages differ | pages over a limit |")
    print("|---|---|---|---|---|---|---|---|---|")
    near = {}
    for m in models:
        mine = [(j, s) for j, s in results if j[3] == m]
        labels, left = {}, [0, 0, 0, 0]
        for job, stdout in mine:
            for row in read_tsv(job[6] + ".tsv"):
                labels[row["label"]] = labels.get(row["label"], 0) + 1
            c = COUNTS.search(stdout)
            if c:
                left = [x + int(y) for x, y in zip(left, c.groups())]
            if m == "caption_lines":
                rows = read_npy(job[6] + ".npy")
                for row, t in zip(rows, read_tsv(job[6] + ".tsv")):
                    if t["label"] == "1":
                        n = near.setdefault(job[0], [0, 0])
                        n[0] += 1
                        n[1] += 1 if row[105] <= 3 else 0
        total = sum(labels.values())
        positive = total - labels.get("0", 0)
        share = f"{100 * positive / total:.2f} %" if total else "-"
        counts = ", ".join(f"{k}: {v}" for k, v in sorted(labels.items()))
        print(f"| {m} | {len(mine)} | {total} | {counts} | {share} | {left[0]} | {left[1]} | {left[2]} | {left[3]} |")
    if near:
        print("\nCaption lines of the truth (paragraph blocks) within 3 line sizes of a figure region:\n")
        print("| class | caption lines | within 3 | share |")
        print("|---|---|---|---|")
        all_n = [0, 0]
        for cls in sorted(near):
            n = near[cls]
            all_n = [all_n[0] + n[0], all_n[1] + n[1]]
            print(f"| {cls} | {n[0]} | {n[1]} | {100 * n[1] / n[0]:.2f} % |")
        print(f"| all | {all_n[0]} | {all_n[1]} | {100 * all_n[1] / all_n[0]:.2f} % |")


if __name__ == "__main__":
    main()
