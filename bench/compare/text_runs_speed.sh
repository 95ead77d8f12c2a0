#!/usr/bin/env bash
# Whole-process time of `folivane-tool runs` (every page) against
# `mutool trace` (every page) on the 50 median documents of the corpus by
# size (of those mutool opens), one CPU each (taskset), with hyperfine.
# Prints one line per document with the mean times and our time over
# mutool's, then the median ratio and the median document's times.
#
#   bench/compare/text_runs_speed.sh [--tool PATH] [--runs N] [--cpu N] [--count N] [FOLDER]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real; --runs to 3, --cpu to 0,
# --count (documents around the median) to 50.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
runs=3
cpu=0
count=50
folder=${FOLIVANE_CORPUS}/real
. "$here/lib.sh"
parse_speed_options 11 "$@"
find_folivane_tool
for cmd in hyperfine mutool taskset python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/compare-runs-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT

mapfile -t docs < <(median_documents "$folder" "$count" mutool info)
i=0
for doc in "${docs[@]}"; do
  i=$((i + 1))
  q=$(printf '%q' "$doc")
  hyperfine -N --style none --warmup 1 --runs "$runs" -i --export-json "$work/$i.json" \
    -n folivane "taskset -c $cpu $tool runs $q" \
    -n mutool "taskset -c $cpu mutool trace $q" >/dev/null 2>&1 || true
  echo "$doc" > "$work/$i.name"
done

python3 "$here/peer_ratio.py" "$work" mutool 1
