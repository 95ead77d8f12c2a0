#!/usr/bin/env bash
# The merge of generated forms of 1k, 10k and 100k bound rows (make_form.py
# rows N): wall time of `folivane-tool xfa-merge` (the whole process: packet
# extraction, data DOM, merge, the tree printed to /dev/null) against the
# pdf.js peer's load of the same file (tests/xfa-peer, Node, stopping after
# allXfaHtml), with hyperfine; peak RSS of both (/usr/bin/time -v); our
# instruction count with callgrind. Goal: at least 3x faster than the peer on
# 10k rows, and linear growth from 1k to 100k. Then the hostile forms, each
# within 2 s and 512 MB.
#
#   bench/xfa-merge/run.sh [BUILD_DIR] [SIZES]
#
# BUILD_DIR holds bin/folivane-tool (default build/ci); SIZES default "1000 10000 100000".
# The peer is timed up to 10k rows (100k takes it minutes); set PEER_MAX to change that.
set -euo pipefail
build=${1:-build/ci}
sizes=${2:-"1000 10000 100000"}
peer_max=${PEER_MAX:-10000}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
tool=$build/bin/folivane-tool
peer=$source_dir/tests/xfa-peer/xfa-peer.mjs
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
  python3 "$here/make_form.py" "$file" rows "$n"
  runs=$([ "$n" -ge 100000 ] && echo 3 || echo 10)
  cmds=(-n ours "$tool xfa-merge $file")
  if [ "$n" -le "$peer_max" ]; then cmds+=(-n peer "node $peer $file"); fi
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/t$n.json" "${cmds[@]}" >/dev/null
  ours=$(jq '.results[] | select(.command=="ours") | .median' "$work/t$n.json")
  line=$(printf '%7d rows: ours %.3f s, %s MB' "$n" "$ours" "$(rss_mb "$tool" xfa-merge "$file")")
  if [ "$n" -le "$peer_max" ]; then
    theirs=$(jq '.results[] | select(.command=="peer") | .median' "$work/t$n.json")
    line+=$(printf ', peer %.3f s, %s MB, %sx' "$theirs" "$(rss_mb node "$peer" "$file")" \
      "$(echo "scale=1; $theirs / $ours" | bc)")
  fi
  valgrind --tool=callgrind --callgrind-out-file="$work/cg$n" "$tool" xfa-merge "$file" >/dev/null 2>"$work/cg$n.txt"
  line+=$(printf ', %s instructions' "$(awk '/Collected/ {print $4}' "$work/cg$n.txt")")
  echo "$line"
done

echo "hostile forms (goal: each under 2 s and 512 MB):"
for spec in "occur-min 100000000" "nested 200" "records 1000000" "presence" "image 200"; do
  set -- $spec
  for ext in pdf xdp; do
    [ "$ext" = xdp ] && [ "$1" != image ] && continue
    file=$work/hostile.$ext
    python3 "$here/make_form.py" "$file" "$@"
    /usr/bin/time -v "$tool" xfa-merge "$file" >"$work/out.txt" 2>"$work/time.txt" || true
    printf '  %-22s %s: %s s, %s MB, %s\n' "$spec" "$ext" \
      "$(awk '/Elapsed/ {print $8}' "$work/time.txt")" \
      "$(awk '/Maximum resident/ {printf "%.1f", $6 / 1024}' "$work/time.txt")" \
      "$(grep -o '"message":"[^"]*"' "$work/time.txt" || echo "merged, $(wc -l <"$work/out.txt") nodes")"
  done
done
