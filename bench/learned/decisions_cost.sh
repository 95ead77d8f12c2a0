#!/usr/bin/env bash
# Callgrind instructions per page of the line decisions (the decision step
# and its application, constant models so that model cost is left out)
# against extract_blocks on the same pages (goal: at most 10 %).
#
#   bench/learned/decisions_cost.sh PDF... [--bench PATH] [--models yes|no]
#
# Runs bench_learned_decisions under callgrind pinned to one core and reads
# the inclusive cost of extract_blocks and of decide_and_apply. Prints one
# line per document and the totals. Exits 77 without valgrind.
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
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
core="$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')"
all_pages=0 all_extract=0 all_decide=0
for pdf in "${pdfs[@]}"; do
  out="$(taskset -c "$core" valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$bench" "$pdf" --models "$models" 2>/dev/null || true)"
  pages="$(sed -n 's/^all\t\([0-9]*\) pages.*/\1/p' <<<"$out")"
  read -r extract decide < <(callgrind_annotate --inclusive=yes --threshold=100 "$work/cg" | python3 -c '
import re, sys
want = {"extract": "pdf_engine::document::PdfDocument::extract_blocks(",
        "decide": "pdf_engine::learned::decide_and_apply("}
got = dict.fromkeys(want, 0)
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(\S.*)$", line)
    if not m:
        continue
    name = m.group(2).split(":", 1)[1] if m.group(2).startswith("???:") else m.group(2)
    for key, prefix in want.items():
        if name.startswith(prefix):
            got[key] += int(m.group(1).replace(",", ""))
print(got["extract"], got["decide"])')
  rm -f "$work/cg"
  [ -n "$pages" ] && [ "$pages" -gt 0 ] && [ "$extract" -gt 0 ] || { echo "decisions_cost.sh: $pdf: no figures" >&2; continue; }
  printf '%s\t%d pages\textract_blocks %d/page\tdecisions %d/page\t%.2f %%\n' "$(basename "$pdf")" "$pages" \
    $((extract / pages)) $((decide / pages)) "$(python3 -c "print(100 * $decide / $extract)")"
  all_pages=$((all_pages + pages)) all_extract=$((all_extract + extract)) all_decide=$((all_decide + decide))
done
if [ "$all_pages" -gt 0 ]; then
  printf 'all\t%d pages\textract_blocks %d/page\tdecisions %d/page\t%.2f %%\n' "$all_pages" \
    $((all_extract / all_pages)) $((all_decide / all_pages)) "$(python3 -c "print(100 * $all_decide / $all_extract)")"
fi
