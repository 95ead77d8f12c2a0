#!/usr/bin/env bash
# The data DOM's read and write against libxml2's streaming reader on one
# generated datasets packet (bench/xml-tree/make_datasets.py): wall time of
# the whole process with hyperfine. Goal: at most 2x xmllint's time.
#
#   bench/xfa-data/compare_xmllint.sh [BUILD_DIR] [SIZE]
#
# BUILD_DIR must hold bench/xfa-data-roundtrip (default build/release:
# cmake --build BUILD_DIR --target xfa-data-roundtrip); SIZE in bytes, default 50 MB.
set -euo pipefail
build=${1:-build/release}
size=${2:-50000000}
here=$(cd "$(dirname "$0")" && pwd)
roundtrip=$build/bench/xfa-data-roundtrip
[ -x "$roundtrip" ] || { echo "no $roundtrip (cmake --build $build --target xfa-data-roundtrip)" >&2; exit 2; }
for tool in xmllint hyperfine jq bc; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/datasets.xml
python3 "$here/../xml-tree/make_datasets.py" "$file" "$size"
bytes=$(stat -c %s "$file")
"$roundtrip" "$file"
xmllint --stream --noout "$file"

hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n data-dom "$roundtrip $file" -n xmllint "xmllint --stream --noout $file" >/dev/null
dom_s=$(jq '.results[] | select(.command=="data-dom") | .median' "$work/times.json")
lint_s=$(jq '.results[] | select(.command=="xmllint") | .median' "$work/times.json")
ratio=$(echo "scale=3; $dom_s / $lint_s" | bc)
printf 'text: %d bytes\n' "$bytes"
printf 'time (median of 5): from_xml + write_xml_node %.3f s, xmllint --stream %.3f s, ratio %s (goal <= 2)\n' \
  "$dom_s" "$lint_s" "$ratio"
