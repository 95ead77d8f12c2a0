#!/usr/bin/env bash
# Search redaction of a repeated name in a LibreOffice export, proven with
# the peers: pdftotext, mutool draw -F stext and pdfminer's pdf2txt must find
# the name 0 times afterwards, and every check of the proof harness passes
# with the boxes the redaction reports.
#
#   bench/redaction/libreoffice_search.sh [--tool PATH] [--name NAME] [FILE]
#
# FILE defaults to the corpus's Gutenprint manual (73 pages, LibreOffice
# 5.2), NAME to "Gutenprint", searched without regard to case (the harness's
# OCR check reads the name in any case).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool="$root/build/ci/bin/folivane-tool"
name=Gutenprint
file=${FOLIVANE_CORPUS}/real/gutenprint-doc/gutenprint-users-manual.pdf
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    *) file=$1; shift ;;
  esac
done
[ -f "$file" ] || { echo "no $file: give FILE" >&2; exit 77; }
for cmd in pdftotext mutool pdf2txt pdfinfo; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 77; }
done
work=$(mktemp -d /tmp/libreoffice-search-XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "file: $file ($(pdfinfo "$file" 2>/dev/null | awk '/^Pages:/ {print $2}') pages, $(pdfinfo "$file" 2>/dev/null | awk -F': *' '/^Producer:/ {print $2}'))"

count() {  # occurrences of the name, any case, in each peer's text of $1
  local t=$1
  printf 'pdftotext %d, mutool stext %d, pdf2txt %d' \
    "$(pdftotext "$t" - 2>/dev/null | grep -io -- "$name" | wc -l)" \
    "$(mutool draw -q -F stext -o - "$t" 2>/dev/null | grep -o 'c="[^"]*"' | sed 's/^c="\(.*\)"$/\1/' | tr -d '\n' | grep -io -- "$name" | wc -l)" \
    "$(pdf2txt "$t" 2>/dev/null | grep -io -- "$name" | wc -l)"
}
echo "before: $(count "$file")"
start=$(date +%s.%N)
"$tool" redact-search "$file" "$work/out.pdf" --search "$name" --ignore-case > "$work/report.json"
end=$(date +%s.%N)
echo "after:  $(count "$work/out.pdf")"
/usr/bin/python3 - "$work/report.json" "$work/areas.json" "$name" "$start" "$end" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
json.dump({"areas": report["boxes"], "words": [sys.argv[3]]}, open(sys.argv[2], "w"))
print("report:", {k: v for k, v in report.items() if k != "boxes"}, f"in {float(sys.argv[5]) - float(sys.argv[4]):.2f} s")
PY
/usr/bin/python3 "$root/tests/redaction_proof/check_redaction.py" "$file" "$work/out.pdf" --token "$name" \
  --areas "$work/areas.json" --mode search | grep -v '^    note:'
