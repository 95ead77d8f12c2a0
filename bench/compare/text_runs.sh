#!/usr/bin/env bash
# Text runs against mutool trace over the corpus: bench/compare/text_runs.py
# (origin of each run against its first glyph, end against the pen after its
# last glyph, text against the glyphs' unicode attributes) on the first
# pages of every document that mutool opens.
#
#   bench/compare/text_runs.sh [--tool PATH] [--pages N] [--json OUT] [--verbose] [FOLDER|PDF...]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real; --pages (pages per document)
# to 3. Exits 1 when a check failed on some run.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
pages=3
extra=()
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --json) extra+=(--json "$2"); shift 2 ;;
    --verbose) extra+=(--verbose); shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
command -v mutool >/dev/null || { echo "mutool is not installed" >&2; exit 2; }
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real)
docs=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do docs+=("$f"); done < <(find "$input" -name '*.pdf' | sort)
  else
    docs+=("$input")
  fi
done
opened=()
for doc in "${docs[@]}"; do
  mutool info "$doc" >/dev/null 2>&1 && opened+=("$doc")
done
# Debian's python3 carries fontTools (python3-fonttools), which reads the
# embedded Type 1 programs some explanations need; another python3 on the
# PATH may not.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$here/text_runs.py" "$tool" --pages-per-file "$pages" "${extra[@]}" "${opened[@]}"
