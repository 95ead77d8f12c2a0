#!/usr/bin/env bash
# The paginating layout of generated forms of 1k, 10k and 50k bound rows in
# a flowed table (bench/xfa-merge/make_form.py rows N): wall time of
# `folivane-tool xfa-layout --json` (the whole process: extraction, data
# DOM, merge, layout, the pages printed to /dev/null) and of `xfa-merge`
# alone, whose difference is the layout's share; pages per second; against
# the pdf.js peer's whole process on the same file (tests/xfa-peer, Node,
# which lays the form out and stops after numPages), with hyperfine; our
# instruction count with callgrind. Goal: at least 5x faster than the peer
# on 10k rows, and linear growth from 1k to 50k. Then the hostile form of
# 1,000,000 records, which must stop at the page cap in under 5 s (its
# peak RSS recorded).
#
#   bench/xfa-layout/run.sh [BUILD_DIR] [SIZES]
#
# BUILD_DIR holds bin/folivane-tool (default build/ci); SIZES default "1000 10000 50000".
set -euo pipefail
build=${1:-build/ci}
sizes=${2:-"1000 10000 50000"}
peer_max=${PEER_MAX:-50000}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
tool=$build/bin/folivane-tool
peer=$source_dir/tests/xfa-peer/xfa-peer.mjs
make_form=$source_dir/bench/xfa-merge/make_form.py
[ -x "$tool" ] || { echo "no $tool (cmake --build $build --target folivane-tool)" >&2; exit 2; }
for t in hyperfine jq bc valgrind node; do
  command -v "$t" >/dev/null || { echo "$t is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rss_mb() { # command... -> peak RSS in MB
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || true
  awk '/Maximum resident/ {printf "%.1f", $6 / 1024}' "$work/time.txt"
}

for n in $sizes; do
  file=$work/rows$n.pdf
  python3 "$make_form" "$file" rows "$n"
  pages=$("$tool" xfa-layout "$file" --json | jq '.page_count')
  runs=$([ "$n" -ge 50000 ] && echo 3 || echo 10)
  cmds=(-n ours "$tool xfa-layout $file --json" -n merge "$tool xfa-merge $file")
  if [ "$n" -le "$peer_max" ]; then cmds+=(-n peer "node $peer $file"); fi
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/t$n.json" "${cmds[@]}" >/dev/null
  ours=$(jq '.results[] | select(.command=="ours") | .median' "$work/t$n.json")
  merge=$(jq '.results[] | select(.command=="merge") | .median' "$work/t$n.json")
  line=$(printf '%6d rows, %d pages: ours %.3f s (layout %.3f s, %.0f pages/s of the whole process), %s MB' \
    "$n" "$pages" "$ours" "$(echo "$ours - $merge" | bc)" "$(echo "$pages / $ours" | bc -l)" \
    "$(rss_mb "$tool" xfa-layout "$file" --json)")
  if [ "$n" -le "$peer_max" ]; then
    theirs=$(jq '.results[] | select(.command=="peer") | .median' "$work/t$n.json")
    peer_pages=$(node "$peer" "$file" | jq '.numPages')
    line+=$(printf ', peer %.3f s (%d pages), %s MB, %sx' "$theirs" "$peer_pages" "$(rss_mb node "$peer" "$file")" \
      "$(echo "scale=1; $theirs / $ours" | bc)")
  fi
  valgrind --tool=callgrind --callgrind-out-file="$work/cg$n" "$tool" xfa-layout "$file" --json >/dev/null \
    2>"$work/cg$n.txt"
  line+=$(printf ', %s instructions' "$(awk '/Collected/ {print $4}' "$work/cg$n.txt")")
  echo "$line"
done

echo "hostile form (goal: stops at the page cap in under 5 s):"
# The merger refuses a million rows (more than 1,000,000 nodes), so the
# form is built in code by xfa_layout_bench; its RSS includes that tree.
bench=$build/bench/xfa_layout_bench
if [ -x "$bench" ]; then
  /usr/bin/time -v "$bench" --benchmark_filter=MillionRows >"$work/million.txt" 2>"$work/time.txt" || true
  printf '  1,000,000 rows: %s, peak RSS %s MB (tree included); %s\n' \
    "$(grep -o 'BM_MillionRows[^\n]*' "$work/million.txt" | tr -s ' ')" \
    "$(awk '/Maximum resident/ {printf "%.1f", $6 / 1024}' "$work/time.txt")" \
    "$(grep -m1 -o 'WARNING: Page limit[^"]*' "$work/time.txt" || echo 'no cap warning')"
fi
file=$work/records.pdf
python3 "$make_form" "$file" records 1000000
"$tool" xfa-layout "$file" --json >"$work/out.json" 2>/dev/null || true
printf '  1,000,000 data records through the merger: %s\n' "$(head -c 200 "$work/out.json")"
