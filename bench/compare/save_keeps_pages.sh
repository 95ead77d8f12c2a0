#!/usr/bin/env bash
# Saves that keep what the engine reads: every PDF given (or found under a
# folder) is opened by `folivane-tool info` and saved twice: whole with
# `folivane-tool rewrite IN OUT`, and after an edit (a new title) with
# `rewrite IN OUT --incremental --title T`, which appends an update section
# as the application saves a signed file (or writes the file whole when the
# open had to repair it). Each output is read back with our `info`,
# `qpdf --show-npages` and `mutool pages`, and the full save with
# `qpdf --check`. A file passes when the engine does not open it and the
# saves are refused, or when each save succeeds and its output holds the
# engine's page count by all three readers, or when a save is refused with a
# message. A save that exits 0 with fewer pages (by any reader) is LOST. More
# pages than the engine read in the input, `qpdf --check` warnings (exit
# status 3) and errors (exit status 2, such as content streams whose data the
# input already had damaged) are shown in the verdict. Passwords of
# encrypted derived files come from the corpus's derived/index.tsv.
#
#   bench/compare/save_keeps_pages.sh [--tool PATH] [--out DIR] [PDF|DIR...]
#
# Default input: /work/shared/corpus/external. The table is DIR/saves.tsv
# (default /tmp/compare-save-keeps-pages): file, engine pages; for the full
# save its exit status, pages by info, qpdf and mutool, qpdf --check status;
# the same for the edit saved incrementally ("whole" when the open repaired
# the file); the verdict and the first line of a refusal.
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
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(/work/shared/corpus/external)
. "$here/lib.sh"
find_folivane_tool
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 1; }
command -v mutool >/dev/null || { echo "mutool is not installed" >&2; exit 1; }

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

# The password a derived file of the corpus opens with (index.tsv beside it).
password_of() {
  local f=$1 dir index rel
  dir=$(cd "$(dirname "$f")/.." && pwd)
  index="$dir/index.tsv"
  [ -f "$index" ] || { dir=$(cd "$dir/.." && pwd); index="$dir/index.tsv"; }
  [ -f "$index" ] || return 0
  rel="derived/${f#"$dir"/}"
  awk -F'\t' -v r="$rel" '$1 == r && $4 != "" { print $4 }' "$index" | head -1
}

pages_of() {
  local args=("$1")
  [ -n "${2:-}" ] && args+=(--password "$2")
  timeout -s KILL 120 "$tool" info "${args[@]}" 2>/dev/null | grep -o '"pages":[0-9]*' | head -1 | cut -d: -f2 || true
}
qpdf_pages() {
  local args=()
  [ -n "${2:-}" ] && args+=(--password="$2")
  timeout -s KILL 120 qpdf "${args[@]}" --show-npages "$1" 2>/dev/null || true
}
mutool_pages() {
  local args=()
  [ -n "${2:-}" ] && args+=(-p "$2")
  timeout -s KILL 120 mutool pages "${args[@]}" "$1" 2>/dev/null | grep -c '^<page ' || true
}

# "status info qpdf mutool" of one output, "-" where the save failed.
read_back() {
  local status=$1 file=$2 password=$3
  if [ "$status" != 0 ]; then
    echo "$status - - -"
  else
    echo "$status $(pages_of "$file" "$password" | sed 's/^$/-/') $(qpdf_pages "$file" "$password" | sed 's/^$/-/') $(mutool_pages "$file" "$password" | sed 's/^$/-/')"
  fi
}

short_of() {  # fewer pages than the engine read, by any reader
  local engine=$1
  shift
  for n in "$@"; do
    [ "$n" = - ] && return 0
    [ "$n" -lt "$engine" ] && return 0
  done
  return 1
}

table="$out/saves.tsv"
printf 'file\tengine_pages\trewrite\tinfo\tqpdf\tmutool\tqpdf_check\tincremental\tinfo\tqpdf\tmutool\tverdict\tmessage\n' > "$table"
lost=0
kept_files=0
for f in "${files[@]}"; do
  name=$(basename "$(dirname "$f")")--$(basename "$f")
  work="$out/work/$name"
  password=$(password_of "$f")
  pw_args=()
  [ -n "$password" ] && pw_args=(--password "$password")
  engine=$(pages_of "$f" "$password")

  status=0
  timeout -s KILL 300 "$tool" rewrite "$f" "$work.full.pdf" "${pw_args[@]}" >"$work.log" 2>&1 || status=$?
  read -r status full_info full_qpdf full_mutool < <(read_back "$status" "$work.full.pdf" "$password")
  check=-
  if [ "$status" = 0 ]; then
    check=0
    if [ -n "$password" ]; then qpdf --password="$password" --check "$work.full.pdf" >/dev/null 2>&1 || check=$?
    else qpdf --check "$work.full.pdf" >/dev/null 2>&1 || check=$?; fi
  fi
  message=$(grep -o '"message":"[^"]*"' "$work.log" | head -1 | cut -d'"' -f4 || true)

  istatus=0
  timeout -s KILL 300 "$tool" rewrite "$f" "$work.incr.pdf" --incremental --title "Saved again" "${pw_args[@]}" \
    >"$work.incr.log" 2>&1 || istatus=$?
  kind=incremental
  grep -q '"repaired":true' "$work.incr.log" && kind=whole
  read -r istatus incr_info incr_qpdf incr_mutool < <(read_back "$istatus" "$work.incr.pdf" "$password")
  [ -n "$message" ] || message=$(grep -o '"message":"[^"]*"' "$work.incr.log" | head -1 | cut -d'"' -f4 || true)

  if [ -z "$engine" ]; then
    verdict=$([ "$status" = 0 ] && echo "saved-unread" || echo "refused")
  elif { [ "$status" != 0 ] || [ "$istatus" != 0 ]; } && [ -z "$message" ]; then
    verdict=LOST
  elif { [ "$status" = 0 ] && short_of "$engine" "$full_info" "$full_qpdf" "$full_mutool"; } ||
       { [ "$istatus" = 0 ] && short_of "$engine" "$incr_info" "$incr_qpdf" "$incr_mutool"; }; then
    verdict=LOST
  elif [ "$status" != 0 ] || [ "$istatus" != 0 ]; then
    verdict=refused
  else
    kept_files=$((kept_files + 1))
    # Pages the engine did not reach in the input may be reached in the
    # output (a page tree made over page objects found): nothing is lost.
    same=kept
    for n in "$full_info" "$full_qpdf" "$full_mutool" "$incr_info" "$incr_qpdf" "$incr_mutool"; do
      [ "$n" = "$engine" ] || same=kept-more-pages
    done
    verdict=$same
    case "$check" in
      0) ;;
      3) verdict="$verdict-qpdf-warnings" ;;
      *) verdict="$verdict-qpdf-errors" ;;
    esac
  fi
  [ "$verdict" = LOST ] && lost=$((lost + 1))
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "${engine:--}" "$status" "$full_info" \
    "$full_qpdf" "$full_mutool" "$check" "$istatus/$kind" "$incr_info" "$incr_qpdf" "$incr_mutool" "$verdict" "$message" \
    >> "$table"
done
column -t -s $'\t' "$table"
echo "files: ${#files[@]}, both saves kept every page: $kept_files, lost: $lost"
[ "$lost" = 0 ]
