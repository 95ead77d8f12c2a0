#!/usr/bin/env bash
# The identification, header, cross-reference and trailer rules of a run
# (pdfa_file_rules, the median of 5 runs after the open) against
# qpdf --check on the same files (median of 5 wall times).
# Goal: at most 0.2 x qpdf --check.
#
#   bench/pdfa/file_rules.sh [--level L] FILE...     (level 1b by default)
#
# The 500 MB file of the goal is made by make_book.py (the 301-page
# LibreOffice book with a large image appended by an incremental update).
# Run on a release build (cmake --build build/release --target
# pdfa_file_rules), pinned with taskset.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$root/build/release/bench/pdfa_file_rules"
[ -x "$bin" ] || { echo "file_rules.sh: build pdfa_file_rules in build/release" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "file_rules.sh: qpdf not found" >&2; exit 77; }
level=1b
if [ "${1:-}" = --level ]; then level="$2"; shift 2; fi
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'file\tbytes\trules_ms\tqpdf_ms\tratio\tfindings\n'
for file in "$@"; do
  line="$("$bin" --level "$level" --repeat 5 "$file")"
  rules_ms="$(cut -f5 <<<"$line")" findings="$(cut -f6 <<<"$line")"
  qpdf_ms="$(for _ in 1 2 3 4 5; do
    s=$(date +%s%N); qpdf --check "$file" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 ))
  done | median)"
  printf '%s\t%s\t%s\t%s\t%.3f\t%s\n' "$file" "$(stat -c %s "$file")" "$rules_ms" "$qpdf_ms" \
    "$(bc -l <<<"$rules_ms / $qpdf_ms")" "$findings"
done
