#!/usr/bin/env bash
# The object cache of a validation run against qpdf --check on the same
# files: the median of 5 runs of the cache build (pdfa_cache_build, after the
# open) and of qpdf --check's wall time, and the peak RSS of a whole
# `folivane-tool pdfa` run and of qpdf --check (/usr/bin/time -v).
# Goal: cache build at most 0.3 x qpdf --check, RSS at most 2 x qpdf's.
#
#   bench/pdfa/cache.sh [--level L] FILE...     (level 1b by default)
#
# Run on a release build (cmake --build build/release), pinned with taskset.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$root/build/release/bench/pdfa_cache_build"
tool="$root/build/release/bin/folivane-tool"
[ -x "$bin" ] && [ -x "$tool" ] || { echo "cache.sh: build pdfa_cache_build and folivane-tool in build/release" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "cache.sh: qpdf not found" >&2; exit 77; }
level=1b
if [ "${1:-}" = --level ]; then level="$2"; shift 2; fi
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rss_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'; }
printf 'file\tbytes\tentries\tcached\tcounted_bytes\tcache_ms\tqpdf_ms\tratio\tours_rss_kb\tqpdf_rss_kb\trss_ratio\n'
for file in "$@"; do
  line="$("$bin" "$file")"
  entries="$(cut -f2 <<<"$line")" cached="$(cut -f3 <<<"$line")" counted="$(cut -f4 <<<"$line")"
  cache_ms="$(for _ in 1 2 3 4 5; do "$bin" "$file" | cut -f7; done | median)"
  qpdf_ms="$(for _ in 1 2 3 4 5; do
    s=$(date +%s%N); qpdf --check "$file" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 ))
  done | median)"
  ours_rss="$(rss_kb "$tool" pdfa "$file" --level "$level")"
  qpdf_rss="$(rss_kb qpdf --check "$file")"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.2f\t%s\t%s\t%.2f\n' "$file" "$(stat -c %s "$file")" "$entries" "$cached" \
    "$counted" "$cache_ms" "$qpdf_ms" "$(bc -l <<<"$cache_ms / $qpdf_ms")" "$ours_rss" "$qpdf_rss" \
    "$(bc -l <<<"$ours_rss / $qpdf_rss")"
done
