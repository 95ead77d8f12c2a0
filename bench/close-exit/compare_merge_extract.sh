#!/usr/bin/env bash
# merge_pdfs and extract_pages_to_file through folivane-tool invoke against
# qpdf doing the same job, on real files: page counts, the text of every
# page by pdftotext, and qpdf --check of our outputs.
#   compare_merge_extract.sh [BUILD] FILE.pdf ...   (pairs of files are merged;
#   every file gets pages 1 and 3 extracted, or 1 when it has fewer pages)
set -uo pipefail
build=$1; shift
tool=$(realpath "$build/bin/folivane-tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/Documents" "$work/tmp"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_STATE_HOME="$work/state"
docs="$work/home/Documents"
failures=0

pages() { qpdf --show-npages "$1" 2>/dev/null; }
# same_text A B: every page's text equal
same_text() {
  local n i; n=$(pages "$1")
  [ "$n" = "$(pages "$2")" ] || return 1
  for i in $(seq 1 "$n"); do
    cmp -s <(pdftotext -q -f "$i" -l "$i" "$1" -) <(pdftotext -q -f "$i" -l "$i" "$2" -) || return 1
  done
}
check() {  # NAME OURS REFERENCE
  local what="pages $(pages "$2") vs $(pages "$3")"
  if ! qpdf --check "$2" >/dev/null 2>&1; then
    echo "FAIL $1: qpdf --check ($what)"; failures=$((failures + 1))
  elif ! same_text "$2" "$3"; then
    echo "FAIL $1: page count or text differs ($what)"; failures=$((failures + 1))
  else
    echo "ok   $1: $what, same text per page"
  fi
}

files=("$@")
for ((i = 0; i + 1 < ${#files[@]}; i += 2)); do
  a=$(realpath "${files[i]}") b=$(realpath "${files[i+1]}")
  rm -f "$docs/merged.pdf" "$docs/merged-qpdf.pdf"
  t0=$(date +%s%N)
  "$tool" invoke merge_pdfs "{\"paths\":[\"$a\",\"$b\"],\"outputPath\":\"$docs/merged.pdf\"}" >/dev/null \
    || { echo "FAIL merge $(basename "$a") + $(basename "$b"): the command failed"; failures=$((failures + 1)); continue; }
  t1=$(date +%s%N)
  qpdf --empty --pages "$a" "$b" -- "$docs/merged-qpdf.pdf" 2>/dev/null
  t2=$(date +%s%N)
  check "merge $(basename "$a") + $(basename "$b") ($(( (t1 - t0) / 1000000 )) ms, qpdf $(( (t2 - t1) / 1000000 )) ms)" \
    "$docs/merged.pdf" "$docs/merged-qpdf.pdf"
done
for f in "${files[@]}"; do
  f=$(realpath "$f")
  n=$(pages "$f"); list="[0,2]"; qlist="1,3"
  [ "${n:-0}" -lt 3 ] && { list="[0]"; qlist="1"; }
  rm -f "$docs/picked.pdf" "$docs/picked-qpdf.pdf"
  "$tool" invoke --open "$f" extract_pages_to_file "{\"pageIndices\":$list,\"outputPath\":\"$docs/picked.pdf\"}" >/dev/null \
    || { echo "FAIL extract $(basename "$f"): the command failed"; failures=$((failures + 1)); continue; }
  qpdf "$f" --pages "$f" "$qlist" -- "$docs/picked-qpdf.pdf" 2>/dev/null
  check "extract $qlist of $(basename "$f")" "$docs/picked.pdf" "$docs/picked-qpdf.pdf"
done
echo "failures: $failures"
exit $((failures > 0))
