#!/usr/bin/env bash
# Plain text of documents set in Type 3 fonts, before and after a change to
# the text path: word F1 against pdftotext for every document that uses a
# Type 3 font (pdffonts tells which), and, over the whole folder, which
# documents' `folivane-tool text` output changed and whether each change
# only closed up words that were split before.
#
# Usage: bench/compare/type3_text.sh BEFORE_TOOL AFTER_TOOL [PDF_DIR]
#   BEFORE_TOOL, AFTER_TOOL  two folivane-tool binaries
#   PDF_DIR                  folder searched recursively for *.pdf
#                            (default ${FOLIVANE_CORPUS}/real)
#
# Prints a table "f1_before f1_after file" for the Type 3 documents, then one
# line per changed document: "joins-only" when the new text equals the old
# one with some white space inside lines removed (a split word made whole),
# "other" otherwise, and the counts.
# Needs python3 (standard library only), pdftotext and pdffonts.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
before="${1:?before tool}"
after="${2:?after tool}"
dir="${3:-${FOLIVANE_CORPUS}/real}"
command -v pdftotext >/dev/null || { echo "pdftotext is missing" >&2; exit 2; }
command -v pdffonts >/dev/null || { echo "pdffonts is missing" >&2; exit 2; }
exec python3 - "$dir" "$before" "$after" "$here" <<'PY'
import os, re, subprocess, sys

pdf_dir, before, after = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, sys.argv[4])
from textmetrics import f1, tokens
TIMEOUT = 300

def run(cmd):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        return p.stdout.decode("utf-8", "replace") if p.returncode == 0 else None
    except subprocess.TimeoutExpired:
        return None

def uses_type3(pdf):
    out = run(["pdffonts", pdf]) or ""
    return any(" Type 3 " in line for line in out.splitlines()[2:])

def joins_only(old, new):
    # Same lines, and each new line is the old one with some blanks taken out.
    a, b = old.split("\n"), new.split("\n")
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if x == y:
            continue
        if re.sub(r"\s", "", x) != re.sub(r"\s", "", y) or len(y) >= len(x):
            return False
        # Every blank-free piece of the new line is a run of old pieces.
        pieces = x.split()
        i = 0
        for word in y.split():
            acc = ""
            while i < len(pieces) and len(acc) < len(word):
                acc += pieces[i]
                i += 1
            if acc != word:
                return False
    return True

pdfs = sorted(os.path.join(r, f) for r, _, fs in os.walk(pdf_dir) for f in fs if f.lower().endswith(".pdf"))
print("f1_before\tf1_after\tfile")
changed = {"joins-only": [], "other": []}
for pdf in pdfs:
    old = run([before, "text", pdf])
    new = run([after, "text", pdf])
    if old is None or new is None:
        if old != new:
            changed["other"].append(pdf)
        continue
    if uses_type3(pdf):
        ref = run(["pdftotext", "-q", pdf, "-"]) or ""
        rt = tokens(ref)
        print(f"{f1(tokens(old), rt):.3f}\t{f1(tokens(new), rt):.3f}\t{os.path.relpath(pdf, pdf_dir)}", flush=True)
    if old != new:
        changed["joins-only" if joins_only(old, new) else "other"].append(pdf)
print()
for kind in ("joins-only", "other"):
    for pdf in changed[kind]:
        print(f"{kind}\t{os.path.relpath(pdf, pdf_dir)}")
print(f"documents {len(pdfs)}\tchanged {sum(map(len, changed.values()))}\t"
      f"joins-only {len(changed['joins-only'])}\tother {len(changed['other'])}")
PY
