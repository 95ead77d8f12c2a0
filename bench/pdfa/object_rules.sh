#!/usr/bin/env bash
# The raw scans of the stream, hexadecimal-string and object-header rules
# (pdfa_object_rules, median of 5 after the open) against qpdf --check on the
# same files (median of 5 wall times), and the slowest of the rules on
# cached objects (object cache built). Goals: the raw scans at most 0.2 x
# qpdf --check; each cached rule under 50 ms on the largest dev-corpus file.
#
#   bench/pdfa/object_rules.sh [--level L] FILE...     (level 1b by default)
#
# Run on a release build (cmake --build build/release --target
# pdfa_object_rules), pinned with taskset.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$root/build/release/bench/pdfa_object_rules"
[ -x "$bin" ] || { echo "object_rules.sh: build pdfa_object_rules in build/release" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "object_rules.sh: qpdf not found" >&2; exit 77; }
level=1b
if [ "${1:-}" = --level ]; then level="$2"; shift 2; fi
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'file\tbytes\tscans_ms\tqpdf_ms\tratio\tslowest_cached_ms\tslowest_cached_rule\tfindings\n'
for file in "$@"; do
  line="$("$bin" --level "$level" --repeat 5 "$file")"
  scans_ms="$(cut -f4 <<<"$line")" cached_ms="$(cut -f5 <<<"$line")" cached_rule="$(cut -f6 <<<"$line")"
  findings="$(cut -f7 <<<"$line")"
  qpdf_ms="$(for _ in 1 2 3 4 5; do
    s=$(date +%s%N); qpdf --check "$file" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 ))
  done | median)"
  printf '%s\t%s\t%s\t%s\t%.3f\t%s\t%s\t%s\n' "$file" "$(stat -c %s "$file")" "$scans_ms" "$qpdf_ms" \
    "$(bc -l <<<"$scans_ms / $qpdf_ms")" "$cached_ms" "$cached_rule" "$findings"
done
