#!/usr/bin/env bash
# Saves that keep what the engine reads: every PDF given (or found under a
# folder) is opened by `folivane-tool info` and saved whole with
# `folivane-tool rewrite IN OUT`; the output is read back with `info`,
# `qpdf --check` and `qpdf --show-npages`. A file passes when the engine does
# not open it and the save is refused, or when the save succeeds and the
# output holds a catalog and the engine's page count by all three, or when
# the save is refused with a message. A save that exits 0 with fewer pages
# (by our `info` or by qpdf) is listed as LOST. More pages than the engine
# read in the input, `qpdf --check` warnings (exit status 3) and errors
# (exit status 2, such as content streams whose data the input already had
# damaged) are shown in the verdict.
#
#   bench/compare/save_keeps_pages.sh [--tool PATH] [--out DIR] [PDF|DIR...]
#
# Default input: /work/shared/corpus/external. The table is DIR/saves.tsv
# (default /tmp/compare-save-keeps-pages): file, engine pages, rewrite exit
# status, pages of the output by info and by qpdf, qpdf --check status,
# verdict, and the first line of the refusal.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
out=/tmp/compare-save-keeps-pages
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(/work/shared/corpus/external)
. "$here/lib.sh"
find_folivane_tool
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/work"
files=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "$input" -name '*.pdf' | sort)
  else
    files+=("$input")
  fi
done

pages_of() {
  timeout -s KILL 120 "$tool" info "$1" 2>/dev/null | grep -o '"pages":[0-9]*' | head -1 | cut -d: -f2 || true
}

table="$out/saves.tsv"
printf 'file\tengine_pages\trewrite\tout_pages\tqpdf_pages\tqpdf_check\tverdict\tmessage\n' > "$table"
lost=0
for f in "${files[@]}"; do
  name=$(basename "$f")
  work="$out/work/$name"
  engine=$(pages_of "$f")
  status=0
  timeout -s KILL 300 "$tool" rewrite "$f" "$work.out.pdf" >"$work.log" 2>&1 || status=$?
  message=$(grep -o '"message":"[^"]*"' "$work.log" | head -1 | cut -d'"' -f4 || true)
  out_pages="-" qpdf_pages="-" check="-"
  if [ "$status" = 0 ]; then
    out_pages=$(pages_of "$work.out.pdf")
    qpdf_pages=$(qpdf --show-npages "$work.out.pdf" 2>/dev/null || true)
    check=0
    qpdf --check "$work.out.pdf" >/dev/null 2>&1 || check=$?
  fi
  if [ -z "$engine" ]; then
    verdict=$([ "$status" = 0 ] && echo "saved-unread" || echo "refused")
  elif [ "$status" != 0 ]; then
    verdict=$([ -n "$message" ] && echo "refused" || echo "LOST")
  elif [ -z "$out_pages" ] || [ -z "$qpdf_pages" ] || [ "$out_pages" -lt "$engine" ] || [ "$qpdf_pages" -lt "$engine" ]; then
    verdict=LOST
  else
    # Pages the engine did not reach in the input may be reached in the
    # output (a page tree made over page objects found): nothing is lost.
    verdict=$([ "$out_pages" = "$engine" ] && [ "$qpdf_pages" = "$engine" ] && echo kept || echo kept-more-pages)
    case "$check" in
      0) ;;
      3) verdict="$verdict-qpdf-warnings" ;;
      *) verdict="$verdict-qpdf-errors" ;;
    esac
  fi
  [ "$verdict" = LOST ] && lost=$((lost + 1))
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "${engine:--}" "$status" "${out_pages:--}" "${qpdf_pages:--}" \
    "$check" "$verdict" "$message" >> "$table"
done
column -t -s $'\t' "$table"
echo "lost: $lost of ${#files[@]}"
[ "$lost" = 0 ]
