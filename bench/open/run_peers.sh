#!/usr/bin/env bash
# Whole-process timings of opening a document and counting its pages:
# `folivane-tool info` against `mutool info` and `qpdf --show-npages`, on the
# three largest files of the corpus (or the files given), with hyperfine.
# Prints each file's means and our ratio to the faster peer (below 1 is
# faster than both).
#
#   bench/open/run_peers.sh [-t TOOL] [FILE...]
set -euo pipefail

tool=build/release/bin/folivane-tool
if [[ "${1:-}" == "-t" ]]; then
  tool=$2
  shift 2
fi
corpus=${FOLIVANE_CORPUS:-/work/corpus/real}
if [[ $# -eq 0 ]]; then
  mapfile -t files < <(find "$corpus" -name '*.pdf' -type f -printf '%s %p\n' | sort -n | tail -3 | cut -d' ' -f2-)
else
  files=("$@")
fi
for cmd in hyperfine mutool qpdf jq; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 2; }
done
[[ -x "$tool" ]] || { echo "no tool at $tool (build folivane-tool first)" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for f in "${files[@]}"; do
  hyperfine -N --warmup 3 --min-runs 15 --export-json "$out/r.json" \
    -n ours "$tool info '$f'" \
    -n mutool "mutool info '$f'" \
    -n qpdf "qpdf --show-npages '$f'" >/dev/null 2>&1
  ours=$(jq '.results[] | select(.command=="ours") | .mean' "$out/r.json")
  mutool=$(jq '.results[] | select(.command=="mutool") | .mean' "$out/r.json")
  qpdf=$(jq '.results[] | select(.command=="qpdf") | .mean' "$out/r.json")
  pages=$("$tool" info "$f" | jq .pages)
  awk -v f="$(basename "$f")" -v p="$pages" -v o="$ours" -v m="$mutool" -v q="$qpdf" 'BEGIN {
    best = m < q ? m : q
    printf "%-28s %5d pages  ours %7.2f ms  mutool %7.2f ms  qpdf %7.2f ms  ours/faster peer %.2f\n",
           f, p, o * 1000, m * 1000, q * 1000, o / best
  }'
done
