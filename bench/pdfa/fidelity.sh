#!/usr/bin/env bash
# How close a converted file stays to its input:
#
#   bench/pdfa/fidelity.sh IN OUT
#
# prints qpdf --check of OUT, the page-by-page pixel difference of
# pdftoppm -r 72 renders (bench/compare/imgcmp.py), the pdftotext
# difference, and the pdffonts tables of both.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: fidelity.sh IN OUT" >&2; exit 2; }
root="$(cd "$(dirname "$0")/../.." && pwd)"
for t in qpdf pdftoppm pdftotext pdffonts; do command -v $t >/dev/null || { echo "fidelity.sh: $t missing" >&2; exit 77; }; done
in="$1" out="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "== qpdf --check $out"
qpdf --check "$out" 2>&1 | tail -3
echo "== pixels (pdftoppm -r 72)"
pdftoppm -r 72 -png "$in" "$work/a" 2>/dev/null
pdftoppm -r 72 -png "$out" "$work/b" 2>/dev/null
: >"$work/pairs"
for a in "$work"/a-*.png; do
  b="$work/b-${a##*/a-}"
  [ -f "$b" ] && printf '%s\t%s\tpage %s\n' "$a" "$b" "$(sed 's/.*-0*\([0-9]*\)\.png/\1/' <<<"$a")" >>"$work/pairs"
done
printf 'pages rendered: %s in, %s out\n' "$(ls "$work"/a-*.png 2>/dev/null | wc -l)" "$(ls "$work"/b-*.png 2>/dev/null | wc -l)"
[ -s "$work/pairs" ] && /usr/bin/python3 "$root/bench/compare/imgcmp.py" --pairs "$work/pairs"
echo "== pdftotext difference"
pdftotext "$in" "$work/a.txt" 2>/dev/null; pdftotext "$out" "$work/b.txt" 2>/dev/null
if cmp -s "$work/a.txt" "$work/b.txt"; then echo "identical"; else diff "$work/a.txt" "$work/b.txt" | head -40; fi
echo "== pdffonts $in"; pdffonts "$in" 2>&1
echo "== pdffonts $out"; pdffonts "$out" 2>&1
