#!/usr/bin/env bash
# Table figures of `folivane-tool tables` on a ground-truth set made by build.sh.
#
#   bench/structure/tables.sh OUT [--tool PATH] [--name NAME]
#
# Predictions of the untagged twins go to OUT/pred/NAME/ (--html, scored) and
# OUT/pred/NAME-json/ (--json, for the continued-table and caption counts);
# tables_report.py prints the figures as JSON. NAME defaults to
# "folivane-tables".
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
py=/usr/bin/python3
out="${1:?usage: tables.sh OUT [--tool PATH] [--name NAME]}"
shift
tool=""
name=folivane-tables
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --name) name="$2"; shift 2 ;;
    *) echo "tables.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$root/bench/compare/lib.sh"
find_folivane_tool

html="$out/pred/$name"
json="$out/pred/$name-json"
rm -rf "$html" "$json"
mkdir -p "$html" "$json"
for md in "$out"/gt/*.md; do
  stem="$(basename "$md" .md)"
  grep -q "<table" "$md" || continue
  timeout 120 "$tool" tables "$out/untagged/$stem.pdf" --html >"$html/$stem.txt" 2>/dev/null || true
  timeout 120 "$tool" tables "$out/untagged/$stem.pdf" --json >"$json/$stem.jsonl" 2>/dev/null || true
done
$py "$here/tables_report.py" --gt "$out/gt" --pred "$html" --json "$json"
