#!/usr/bin/env bash
# Callgrind instructions per page of the learned stages' page words and text
# lines (page_features plus grouped_lines) against extract_blocks on the same
# pages (goal: at most 20 %).
#
#   bench/learned/features_cost.sh PDF... [--bench PATH]
#
# Runs bench_learned_features under callgrind pinned to one core, so that
# extraction takes no pool workers and one thread holds every instruction,
# and reads the inclusive cost of the three functions. Prints one line per
# document and the totals. Exits 77 without valgrind.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench="$here/../../build/ci/bench/bench_learned_features"
pdfs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench="$2"; shift ;;
    *) pdfs+=("$1") ;;
  esac
  shift
done
command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null || { echo "features_cost.sh: needs valgrind" >&2; exit 77; }
[ ${#pdfs[@]} -gt 0 ] || { echo "usage: features_cost.sh PDF... [--bench PATH]" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
core="$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')"
all_pages=0 all_extract=0 all_features=0
for pdf in "${pdfs[@]}"; do
  out="$(taskset -c "$core" valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$bench" "$pdf" 2>/dev/null)"
  pages="$(sed -n 's/^\([0-9]*\) pages,.*/\1/p' <<<"$out")"
  read -r extract features < <(callgrind_annotate --inclusive=yes --threshold=100 "$work/cg" | python3 -c '
import re, sys
want = {"extract": "pdf_engine::document::PdfDocument::extract_blocks(",
        "page_features": "pdf_engine::learned::features::page_features(",
        "grouped_lines": "pdf_engine::learned::lines::grouped_lines("}
got = dict.fromkeys(want, 0)
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(\S.*)$", line)
    if not m:
        continue
    name = m.group(2).split(":", 1)[1] if m.group(2).startswith("???:") else m.group(2)
    # The functions themselves, not the lambdas inside them: the per-page
    # lambda of the extraction carries the same name prefix and its count is
    # already inside that of extract_blocks, so adding it counted the pages
    # twice.
    if "::{lambda" in name:
        continue
    for key, prefix in want.items():
        if name.startswith(prefix):
            got[key] += int(m.group(1).replace(",", ""))
print(got["extract"], got["page_features"] + got["grouped_lines"])')
  rm -f "$work/cg"
  [ -n "$pages" ] && [ "$pages" -gt 0 ] && [ "$extract" -gt 0 ] || { echo "features_cost.sh: $pdf: no figures" >&2; continue; }
  printf '%s\t%d pages\textract_blocks %d/page\tfeatures %d/page\t%.2f %%\n' "$(basename "$pdf")" "$pages" \
    $((extract / pages)) $((features / pages)) "$(python3 -c "print(100 * $features / $extract)")"
  all_pages=$((all_pages + pages)) all_extract=$((all_extract + extract)) all_features=$((all_features + features))
done
if [ "$all_pages" -gt 0 ]; then
  printf 'all\t%d pages\textract_blocks %d/page\tfeatures %d/page\t%.2f %%\n' "$all_pages" \
    $((all_extract / all_pages)) $((all_features / all_pages)) "$(python3 -c "print(100 * $all_features / $all_extract)")"
fi
