#!/usr/bin/env bash
# The rules of a validation run on real files against qpdf --check on the
# same files (median of 5 wall times):
#
#   bench/pdfa/rules.sh file [--level L] FILE...
#       the identification, header, cross-reference and trailer rules
#       (pdfa_file_rules, median of 5 after the open). Goal: at most
#       0.2 x qpdf --check.
#   bench/pdfa/rules.sh object [--level L] FILE...
#       the raw scans of the stream, hexadecimal-string and object-header
#       rules (pdfa_object_rules, median of 5 after the open), and the
#       slowest rule on cached objects. Goals: the scans at most 0.2 x qpdf
#       --check, each cached rule under 50 ms on the largest dev-corpus file.
#   bench/pdfa/rules.sh annotation [--level L] FILE...
#       the action and annotation rules (pdfa_annotation_rules, median of 5
#       after the open). Goal on make_annotated.py's 10,000 pages of 20
#       annotations: under 0.5 s and at most 0.5 x qpdf --check.
#   bench/pdfa/rules.sh graphics [--level L] FILE...
#       the rendering-intent, halftone and graphics-state rules
#       (pdfa_graphics_rules, median of 5 after the open and the object
#       cache). Goal on make_book.py's 301-page book: under 0.1 x qpdf
#       --check.
#   bench/pdfa/rules.sh page [--level L] FILE...
#       the page boundary, implementation-limit, explicit-resource and form
#       XObject rules (pdfa_page_rules, median of 5 after the open and the
#       object cache). Goal on make_book.py's 301-page book: at most 0.2 x
#       qpdf --check. pdfa_page_rules --images times the two image rules
#       (goal: under 0.1 s on make_jpx.py's 1,000 JPEG 2000 images of 1 MB)
#       and --names the raw name-token scan (goal: 500 MB/s on the 500 MB
#       book).
#   bench/pdfa/rules.sh font [--level L] FILE...
#       the font rules built so far (pdfa_font_rules, median of 5 after the
#       open). Goal on make_book.py's book: at most 0.1 x qpdf --check.
#   bench/pdfa/rules.sh cmaps [--level L] FILE...
#       the CMap, CIDSystemInfo, encoding and symbolic TrueType rules alone
#       (pdfa_font_rules --cmaps). Goal on make_book.py's book: under 0.05 x
#       qpdf --check.
#   bench/pdfa/rules.sh coverage [--level L] FILE...
#       the Type 1 /CharSet and CIDFont /CIDSet coverage of shown glyphs
#       (pdfa_font_rules --coverage). Goal on make_book.py's book: under
#       0.1 x qpdf --check.
#
# Level 1b by default. The 500 MB file of the goals is made by
# make_book.py. Run on a release build, pinned with taskset (PDFA_BENCH_DIR
# names another build's bench folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
mode="${1:-}"
case "$mode" in
  file | object | annotation | graphics | page | font | cmaps | coverage) shift ;;
  *) echo "usage: rules.sh file|object|annotation|graphics|page|font|cmaps|coverage [--level L] FILE..." >&2; exit 2 ;;
esac
extra=()
case "$mode" in cmaps | coverage) extra=(--"$mode") mode=font ;; esac
bin="${PDFA_BENCH_DIR:-$root/build/release/bench}/pdfa_${mode}_rules"
[ -x "$bin" ] || { echo "rules.sh: build pdfa_${mode}_rules in build/release" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "rules.sh: qpdf not found" >&2; exit 77; }
level=1b
if [ "${1:-}" = --level ]; then level="$2"; shift 2; fi
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
if [ "$mode" != object ]; then
  printf 'file\tbytes\trules_ms\tqpdf_ms\tratio\tfindings\n'
else
  printf 'file\tbytes\tscans_ms\tqpdf_ms\tratio\tslowest_cached_ms\tslowest_cached_rule\tfindings\n'
fi
for file in "$@"; do
  line="$("$bin" --level "$level" --repeat 5 "${extra[@]}" "$file")"
  qpdf_ms="$(for _ in 1 2 3 4 5; do
    s=$(date +%s%N); qpdf --check "$file" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 ))
  done | median)"
  if [ "$mode" != object ]; then
    ms="$(cut -f5 <<<"$line")" rest="$(cut -f6 <<<"$line")"
  else
    ms="$(cut -f4 <<<"$line")" rest="$(cut -f5- <<<"$line")"
  fi
  printf '%s\t%s\t%s\t%s\t%.3f\t%s\n' "$file" "$(stat -c %s "$file")" "$ms" "$qpdf_ms" "$(bc -l <<<"$ms / $qpdf_ms")" \
    "$rest"
done
