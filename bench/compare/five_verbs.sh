#!/usr/bin/env bash
# Runs the five everyday verbs (info, text, render at 72 dpi, rewrite,
# markdown) over every PDF under the folders given, each under a 60 s timeout
# and a 2 GB address-space cap, and lists every run that crashed (a signal or
# an exit status above 2), timed out or hit the cap, then the counts.
#
#   bench/compare/five_verbs.sh [--tool PATH] [--jobs N] [--out DIR] [FOLDER...]
#
# Folders default to /work/shared/corpus/external and ${FOLIVANE_CORPUS}. The table
# (file, verb, status, seconds) is DIR/runs.tsv (default /tmp/compare-five-verbs).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
jobs=4
out=/tmp/compare-five-verbs
folders=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) folders+=("$1"); shift ;;
  esac
done
[ ${#folders[@]} -gt 0 ] || folders=(/work/shared/corpus/external ${FOLIVANE_CORPUS})
. "$here/lib.sh"
find_folivane_tool
rm -rf "$out"
mkdir -p "$out/work"

one() {
  local tool=$1 out=$2 pdf=$3
  local tag
  tag=$(printf '%s' "$pdf" | md5sum | cut -c1-12)
  local dir=$out/work/$tag
  mkdir -p "$dir"
  for verb in info text render rewrite markdown; do
    local args=()
    case $verb in
      info|text|markdown) args=("$pdf") ;;
      render) args=("$pdf" --dpi 72 --out "$dir/render") ;;
      rewrite) args=("$pdf" "$dir/rewrite.pdf") ;;
    esac
    local start end status
    start=$(date +%s.%N)
    set +e
    prlimit --as=2147483648 timeout 60 "$tool" "$verb" "${args[@]}" >/dev/null 2>"$dir/$verb.err"
    status=$?
    set -e
    end=$(date +%s.%N)
    printf '%s\t%s\t%s\t%.2f\n' "$pdf" "$verb" "$status" "$(echo "$end - $start" | bc)"
  done
  # Kept: what a run said about memory, for the summary.
  grep -h -i "out of memory\|bad_alloc" "$dir"/*.err 2>/dev/null | sed "s|^|$pdf: |" >>"$out/memory.txt" || true
  rm -rf "$dir"
}
export -f one

for f in "${folders[@]}"; do find "$f" -name '*.pdf'; done | sort |
  xargs -P "$jobs" -I{} bash -c 'one "$0" "$1" "$2"' "$tool" "$out" {} >"$out/runs.tsv"

echo "runs that crashed (a status above 2 but 124), timed out (124) or said they ran out of memory:"
awk -F'\t' '$3 > 2 { print }' "$out/runs.tsv"
cat "$out/memory.txt" 2>/dev/null || true
awk -F'\t' '{ n++; if ($3 == 124) t++; else if ($3 > 2) c++; else if ($3 == 0) ok++ }
  END { printf "%d runs: %d succeeded, %d refused (status 1 or 2), %d crashed, %d timed out\n", n, ok, n - ok - c - t, c, t }' "$out/runs.tsv"
