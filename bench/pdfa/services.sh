#!/usr/bin/env bash
# The PDF/A clean-up services on real files:
#  - fix_unbalanced_emc over every page of the 20 largest corpus files
#    (pdfa_services_run emc, the balancing alone and load + balancing)
#    against qpdf --qdf of the same file (one decode and encode of every
#    stream, the lower bound of any content pass), median of 3 runs each.
#    Goal: at most 1.5 x qpdf's time per document at the median.
#  - the peak RSS (/usr/bin/time -v) of the Flate frame search over a
#    300 MiB zero stream. Goal: under 300 MB (the search keeps one window).
#
#   bench/pdfa/services.sh [FILE...]      (the 20 largest of the corpus by default)
#
# Run on a release build (BUILD, build/rel by default), pinned with taskset.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build/rel}"
bin="$build/bench/pdfa_services_run"
[ -x "$bin" ] || { echo "services.sh: build pdfa_services_run in $build" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "services.sh: qpdf not found" >&2; exit 77; }
corpus="${FOLIVANE_CORPUS}"
if [ $# -eq 0 ]; then
  mapfile -t files < <(find "$corpus/real" "$corpus/derived" -name '*.pdf' -printf '%s\t%p\n' | sort -rn | head -20 | cut -f2)
else
  files=("$@")
fi
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
printf 'file\tpages\tdropped\tappended\temc_ms\tload_emc_ms\tqpdf_qdf_ms\tratio_emc\tratio_load_emc\n'
ratios=()
for file in "${files[@]}"; do
  line="$("$bin" emc "$file")" || { printf '%s\tload failed\n' "$file"; continue; }
  read -r _ _ pages dropped appended <<<"$line"
  emc_ms="$(for _ in 1 2 3; do "$bin" emc "$file" | awk '{ print $2 }'; done | median)"
  total_ms="$(for _ in 1 2 3; do "$bin" emc "$file" | awk '{ print $1 + $2 }'; done | median)"
  qpdf_ms="$(for _ in 1 2 3; do
    s=$(date +%s%N); qpdf --qdf "$file" "$tmp/out.pdf" >/dev/null 2>&1 || true; e=$(date +%s%N)
    echo $(( (e - s) / 1000000 ))
  done | median)"
  [ "$qpdf_ms" -gt 0 ] || qpdf_ms=1
  r1="$(bc -l <<<"$emc_ms / $qpdf_ms")" r2="$(bc -l <<<"$total_ms / $qpdf_ms")"
  ratios+=("$r1")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.3f\t%.3f\n' "$(basename "$file")" "$pages" "$dropped" "$appended" "$emc_ms" \
    "$total_ms" "$qpdf_ms" "$r1" "$r2"
done
printf 'median ratio (balancing / qpdf --qdf): %.3f (goal <= 1.5)\n' "$(printf '%s\n' "${ratios[@]}" | median)"
rss="$(/usr/bin/time -v "$bin" frame 300 2>"$tmp/time.txt")"
echo "frame search: $rss; peak RSS $(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time.txt") KB (goal < 300000)"
