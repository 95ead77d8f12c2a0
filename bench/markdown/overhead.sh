#!/usr/bin/env bash
# The Markdown writer's cost against the block extraction it writes, on a
# folder of PDF files (the dev corpus by default).
#
#   bench/markdown/overhead.sh [DIR] [--runs N] [--tool PATH]
#
# Two measures:
#  1. in one process (bench_markdown --corpus): extract_blocks and
#     render_markdown timed apart on the same blocks; the writer's share of
#     the extraction per document and its median;
#  2. the two commands as a user runs them: user+system CPU of
#     `folivane-tool markdown FILE` against `folivane-tool blocks FILE --json`,
#     best of N runs each, the ratio per document and its median.
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dir="${FOLIVANE_CORPUS}/real"
runs=3
tool=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    *) dir="$1"; shift ;;
  esac
done
build="${FOLIVANE_BUILD:-$root/build/release}"
[ -x "$build/bench/bench_markdown" ] || build="$root/build/ci"
tool="${tool:-$build/bin/folivane-tool}"
mapfile -t files < <(find "$dir" -name '*.pdf' -type f | sort)
echo "## in one process ($build/bench/bench_markdown, best of $runs)"
"$build/bench/bench_markdown" --corpus --runs "$runs" "${files[@]}" | tail -1

echo "## two commands (CPU seconds, best of $runs)"
cpu() {  # best user+system seconds of a command over $runs runs
  local best=""
  for _ in $(seq "$runs"); do
    local t
    t=$( { /usr/bin/time -f '%U %S' timeout 300 "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -1 | awk '{print $1+$2}')
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best="$t"; fi
  done
  echo "$best"
}
ratios=()
for f in "${files[@]}"; do
  b=$(cpu "$tool" blocks "$f" --json)
  m=$(cpu "$tool" markdown "$f")
  if [ "$(echo "$b > 0.05" | bc)" = 1 ]; then
    ratios+=("$(echo "scale=4; $m / $b" | bc)")
    printf '%s\t%s\t%s\n' "$f" "$b" "$m"
  fi
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{a[NR]=$1} END {if (NR) printf "documents %d (over 0.05 s)\tmedian markdown/blocks-json %.4f\n", NR, a[int((NR+1)/2)]}'
