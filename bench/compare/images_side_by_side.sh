#!/usr/bin/env bash
# Image extraction against mupdf's: `folivane-tool invoke --open DOC
# extract_images` and `mutool extract DOC`, interleaved, each pinned to one
# core, and the median wall time of N runs of each in milliseconds.
#
#   N=9 CPU=9 TOOL=build/release/bin/folivane-tool bench/compare/images_side_by_side.sh DOC...
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
N=${N:-7}
CPU=${CPU:-8}
TOOL=${TOOL:-$root/build/release/bin/folivane-tool}
command -v mutool >/dev/null || { echo "mutool is not installed" >&2; exit 1; }
work=$(mktemp -d /tmp/images-side-XXXXXX)
trap 'rm -rf "$work"' EXIT
median() { sort -n | sed -n "$(((N + 1) / 2))p"; }
for doc in "$@"; do
  doc=$(realpath "$doc")
  ours=()
  theirs=()
  for _ in $(seq "$N"); do
    rm -rf "$work/o" "$work/m" && mkdir "$work/m"
    s=$(date +%s%N)
    taskset -c "$CPU" "$TOOL" invoke --open "$doc" extract_images "{\"outputDir\":\"$work/o\"}" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    ours+=($(((e - s) / 1000000)))
    s=$(date +%s%N)
    (cd "$work/m" && taskset -c "$CPU" mutool extract "$doc" >/dev/null 2>&1) || true
    e=$(date +%s%N)
    theirs+=($(((e - s) / 1000000)))
  done
  o=$(printf "%s\n" "${ours[@]}" | median)
  m=$(printf "%s\n" "${theirs[@]}" | median)
  echo "$(basename "$doc") ours $o ms mutool $m ms ratio $(echo "scale=2; $o / $m" | bc)"
done
