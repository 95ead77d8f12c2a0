#!/usr/bin/env bash
# Plain text of every PDF under a folder from two folivane-tool builds
# (before and after a change): the standard output and the exit status of
# `text` compared byte for byte; documents that differ are listed.
#
#   bench/compare/text_identical.sh --before PATH --after PATH [--jobs N] [--out DIR] [FOLDER|PDF...]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real and ${FOLIVANE_CORPUS}/derived,
# parallel documents to 4, each run under a 120 s timeout. The outputs that
# differ stay in DIR (default /tmp/compare-text): differences.tsv and the
# two texts of each such document.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

before=""
after=""
jobs=4
out=/tmp/compare-text
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift 2 ;;
    --after) after=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ -x "$before" ] && [ -x "$after" ] || { echo "give --before and --after builds of folivane-tool" >&2; exit 1; }
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real ${FOLIVANE_CORPUS}/derived)
rm -rf "$out"
mkdir -p "$out"

one() {
  local before=$1 after=$2 out=$3 doc=$4
  local key
  key=$(printf '%s' "$doc" | md5sum | cut -c1-12)
  local a="$out/$key.before" b="$out/$key.after" sa=0 sb=0
  timeout 120 "$before" text "$doc" > "$a" 2>/dev/null || sa=$?
  timeout 120 "$after" text "$doc" > "$b" 2>/dev/null || sb=$?
  if [ "$sa" = "$sb" ] && cmp -s "$a" "$b"; then
    rm -f "$a" "$b"
    printf 'same\t%s\t%s\n' "$sa" "$doc"
  else
    printf 'differs\t%s/%s\t%s\t%s\n' "$sa" "$sb" "$doc" "$key"
  fi
}
export -f one

for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then find -L "$input" -name '*.pdf'; else printf '%s\n' "$input"; fi
done | sort | xargs -d '\n' -P "$jobs" -I{} bash -c 'one "$@"' _ "$before" "$after" "$out" {} > "$out/all.tsv"

grep '^differs' "$out/all.tsv" > "$out/differences.tsv" || true
total=$(wc -l < "$out/all.tsv")
differ=$(wc -l < "$out/differences.tsv")
cat "$out/differences.tsv"
echo "documents: $total, text identical: $((total - differ)), different: $differ"
