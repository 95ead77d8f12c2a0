#!/usr/bin/env bash
# The XML tree against libxml2's streaming reader on one generated datasets
# packet: wall time of the whole process (hyperfine) and peak memory
# (/usr/bin/time -v). Goals: at most 2x xmllint's time, and the tree process's
# peak memory under 4x the text size.
#
#   bench/xml-tree/compare_xmllint.sh [BUILD_DIR] [SIZE]
#
# BUILD_DIR must hold bench/xml-tree-parse (default build/release:
# cmake --build BUILD_DIR --target xml-tree-parse); SIZE in bytes, default 50 MB.
set -euo pipefail
build=${1:-build/release}
size=${2:-50000000}
here=$(cd "$(dirname "$0")" && pwd)
parse=$build/bench/xml-tree-parse
[ -x "$parse" ] || { echo "no $parse (cmake --build $build --target xml-tree-parse)" >&2; exit 2; }
for tool in xmllint hyperfine /usr/bin/time jq; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/datasets.xml
python3 "$here/make_datasets.py" "$file" "$size"
bytes=$(stat -c %s "$file")
"$parse" "$file"
xmllint --stream --noout "$file"

hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n tree "$parse $file" -n xmllint "xmllint --stream --noout $file" >/dev/null
tree_s=$(jq '.results[] | select(.command=="tree") | .median' "$work/times.json")
lint_s=$(jq '.results[] | select(.command=="xmllint") | .median' "$work/times.json")

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
tree_kb=$(peak "$parse" "$file")
lint_kb=$(peak xmllint --stream --noout "$file")

time_ratio=$(echo "scale=3; $tree_s / $lint_s" | bc)
mem_ratio=$(echo "scale=3; $tree_kb * 1024 / $bytes" | bc)
printf 'text: %d bytes\n' "$bytes"
printf 'time (median of 5): tree %.3f s, xmllint --stream %.3f s, ratio %s (goal <= 2)\n' "$tree_s" "$lint_s" "$time_ratio"
printf 'peak RSS: tree %d KiB (%s x the text; goal < 4), xmllint --stream %d KiB\n' "$tree_kb" "$mem_ratio" "$lint_kb"
