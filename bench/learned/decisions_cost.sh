#!/usr/bin/env bash
# Callgrind instructions per page of the line decisions (the decision step
# and its application, constant models so that model cost is left out)
# against extract_blocks on the same pages (goal: at most 10 %), and of the
# page preparation inside them (page words, lines, style and vectors, whose
# own goals belong to their stages).
#
#   bench/learned/decisions_cost.sh PDF... [--bench PATH] [--models yes|no]
#
# Runs bench_learned_decisions under callgrind pinned to one core and with
# --threads 1, so that extraction takes no pool workers and one thread holds
# every instruction (pinning alone was not enough: a process's cores may be
# widened while valgrind starts, and the pool then took workers).
# Prints one line per document and the totals. Exits 77 without valgrind.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench="$here/../../build/ci/bench/bench_learned_decisions"
models=yes
pdfs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench="$2"; shift ;;
    --models) models="$2"; shift ;;
    *) pdfs+=("$1") ;;
  esac
  shift
done
command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null || { echo "decisions_cost.sh: needs valgrind" >&2; exit 77; }
[ ${#pdfs[@]} -gt 0 ] || { echo "usage: decisions_cost.sh PDF... [--bench PATH] [--models yes|no]" >&2; exit 2; }
exec python3 - "$bench" "$models" "${pdfs[@]}" <<'PY'
import os, re, subprocess, sys, tempfile

bench, models, pdfs = sys.argv[1], sys.argv[2], sys.argv[3:]
want = {"extract": "pdf_engine::document::PdfDocument::extract_blocks(",
        "decide": "pdf_engine::learned::decide_and_apply(",
        "prepare": "pdf_engine::learned::prepare_page("}
core = str(min(os.sched_getaffinity(0)))
total = dict.fromkeys(want, 0)
pages_all = 0
with tempfile.TemporaryDirectory() as work:
    cg = os.path.join(work, "cg")
    for pdf in pdfs:
        run = subprocess.run(["taskset", "-c", core, "valgrind", "--tool=callgrind", f"--callgrind-out-file={cg}",
                              bench, pdf, "--models", models, "--threads", "1"], capture_output=True, text=True)
        m = re.search(r"^all\t(\d+) pages", run.stdout, re.M)
        if not m or not os.path.exists(cg):
            print(f"decisions_cost.sh: {pdf}: no figures", file=sys.stderr)
            continue
        ann = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", cg],
                             capture_output=True, text=True).stdout
        os.remove(cg)
        got = dict.fromkeys(want, 0)
        for line in ann.splitlines():
            m2 = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(\S.*)$", line)
            if not m2:
                continue
            name = m2.group(2).split(":", 1)[1] if m2.group(2).startswith("???:") else m2.group(2)
            # The function itself, not the lambdas inside it: extraction's
            # per-page lambda carries the same name prefix and its count is
            # already inside extract_blocks', so adding it counted the pages
            # twice.
            if "::{lambda" in name:
                continue
            for key, prefix in want.items():
                if name.startswith(prefix):
                    got[key] += int(m2.group(1).replace(",", ""))
        pages = int(m.group(1))
        if pages == 0 or got["extract"] == 0:
            print(f"decisions_cost.sh: {pdf}: no figures", file=sys.stderr)
            continue
        def line(name, pages, g):
            own = g["decide"] - g["prepare"]
            print(f"{name}\t{pages} pages\textract_blocks {g['extract'] // pages}/page\tdecisions {g['decide'] // pages}/page"
                  f"\t{100 * g['decide'] / g['extract']:.2f} %\t(page preparation {100 * g['prepare'] / g['extract']:.2f} %,"
                  f" the rest {100 * own / g['extract']:.2f} %)")
        line(os.path.basename(pdf), pages, got)
        pages_all += pages
        for k in total:
            total[k] += got[k]
    if pages_all:
        line("all", pages_all, total)
PY
