#!/usr/bin/env bash
# The structured-extraction outputs of two builds of folivane-tool on every
# PDF under the folders given: `blocks --json`, `markdown` and `tables` (with
# each file's password from derived/index.tsv where one is listed), compared
# byte for byte. Prints one line per file that differs and the counts; exit 1
# when any output differs.
#
#   bench/blocks/outputs_identical.sh BEFORE_TOOL AFTER_TOOL FOLDER... [--jobs N] [--timeout S]
set -uo pipefail
before=$1 after=$2; shift 2
jobs=4 limit=300 folders=()
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    *) folders+=("$1"); shift ;;
  esac
done
for t in "$before" "$after"; do [ -x "$t" ] || { echo "outputs_identical: $t is no program" >&2; exit 77; }; done
work=$(mktemp -d /tmp/outputs-identical-XXXXXX)
trap 'rm -rf "$work"' EXIT
one() {
  local file=$1 n=$2 pw=() kind tool side
  for folder in "${folders[@]}"; do
    if [ -f "$folder/derived/index.tsv" ]; then
      local rel=${file#"$folder"/}
      local p; p=$(awk -F'\t' -v f="$rel" '$1 == f { print $NF }' "$folder/derived/index.tsv" | head -1)
      [ -n "$p" ] && [ "$p" != "-" ] && pw=(--password "$p")
    fi
  done
  for side in before after; do
    tool=$before; [ $side = after ] && tool=$after
    timeout "$limit" "$tool" blocks "$file" --json "${pw[@]}" >"$work/$n.$side.blocks" 2>&1; echo "rc $?" >>"$work/$n.$side.blocks"
    timeout "$limit" "$tool" markdown "$file" "${pw[@]}" >"$work/$n.$side.md" 2>&1; echo "rc $?" >>"$work/$n.$side.md"
    timeout "$limit" "$tool" tables "$file" --json "${pw[@]}" >"$work/$n.$side.tables" 2>&1; echo "rc $?" >>"$work/$n.$side.tables"
  done
  for kind in blocks md tables; do
    cmp -s "$work/$n.before.$kind" "$work/$n.after.$kind" || echo "DIFFERS $kind $file"
  done
  rm -f "$work/$n".*
}
export -f one
export before after limit work
export FOLDERS="${folders[*]}"
mapfile -t files < <(find "${folders[@]}" -name '*.pdf' | sort)
printf '%s\n' "${files[@]}" | awk '{ print NR "\t" $0 }' >"$work/list"
# Each job runs one file; the folders go through the environment.
diffs=$(while IFS=$'\t' read -r n f; do printf '%s\0%s\0' "$f" "$n"; done <"$work/list" |
  xargs -0 -n 2 -P "$jobs" bash -c 'folders=($FOLDERS); one "$0" "$1"')
echo "$diffs" | grep . || true
count=$(echo "$diffs" | grep -c . || true)
echo "outputs_identical: ${#files[@]} files, 3 outputs each: $count outputs differ"
[ "$count" -eq 0 ]
