#!/usr/bin/env bash
# How close a converted file stays to its input:
#
#   bench/pdfa/fidelity.sh IN OUT
#   bench/pdfa/fidelity.sh --tsv [--pages N] [--cache DIR] IN OUT
#
# prints qpdf --check of OUT, the page-by-page pixel difference of
# pdftoppm -r 72 renders (bench/compare/imgcmp.py), the pdftotext
# difference, and the pdffonts tables of both.
#
# --tsv prints one tab-separated line instead, for the corpus scripts:
# qpdf --check's exit status, the page counts of IN and OUT, the text
# ("same" when pdftotext reads the same text, "spacing" when only its white
# space differs, which moved glyphs do, "reordered" when the same characters
# come in another order, which wider glyphs do, else the share of IN's words
# OUT still holds, counted as a multiset, and the number lost), and the mean
# and largest per-page mean absolute difference per channel (0 to 255) of
# the pdftoppm -r 72 renders, ImageMagick's MAE; "-" where nothing was
# compared. --pages N renders only the first N pages. --cache DIR keeps IN's
# text and renders in DIR, so that the conversions of one input at several
# levels read and render it once (guarded by a lock for parallel callers).
set -uo pipefail
tsv=0 pages="" cache=""
while [ $# -gt 2 ]; do
  case "$1" in
    --tsv) tsv=1; shift ;;
    --pages) pages="$2"; shift 2 ;;
    --cache) cache="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "usage: fidelity.sh [--tsv [--pages N] [--cache DIR]] IN OUT" >&2; exit 2; }
root="$(cd "$(dirname "$0")/../.." && pwd)"
for t in qpdf pdftoppm pdftotext pdffonts; do command -v $t >/dev/null || { echo "fidelity.sh: $t missing" >&2; exit 77; }; done
in="$1" out="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ $tsv = 1 ]; then
  command -v compare >/dev/null || { echo "fidelity.sh: ImageMagick's compare missing" >&2; exit 77; }
  range=()
  [ -z "$pages" ] || range=(-l "$pages")
  indir="$work/in"
  if [ -n "$cache" ]; then indir="$cache"; fi
  mkdir -p "$indir"
  (
    flock 9
    if [ ! -f "$indir/done" ]; then
      pdftotext "$in" "$indir/text.txt" 2>/dev/null || : >"$indir/text.txt"
      pdftoppm -r 72 "${range[@]}" "$in" "$indir/p" 2>/dev/null
      touch "$indir/done"
    fi
  ) 9>"$indir.lock"
  qrc=0
  qpdf --check "$out" >/dev/null 2>&1 || qrc=$?
  count() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }
  pin="$(count "$in")" pout="$(count "$out")"
  pdftotext "$out" "$work/out.txt" 2>/dev/null || : >"$work/out.txt"
  if cmp -s "$indir/text.txt" "$work/out.txt"; then
    text=same
  else
    text="$(/usr/bin/python3 - "$indir/text.txt" "$work/out.txt" <<'PY'
import collections, sys
ta = open(sys.argv[1], encoding="utf-8", errors="replace").read()
tb = open(sys.argv[2], encoding="utf-8", errors="replace").read()
if "".join(ta.split()) == "".join(tb.split()):
    print("spacing")
    sys.exit()
if sorted("".join(ta.split())) == sorted("".join(tb.split())):
    print("reordered")
    sys.exit()
a = collections.Counter(ta.split())
b = collections.Counter(tb.split())
total = sum(a.values())
kept = sum((a & b).values())
print(f"{100.0 * kept / total if total else 100.0:.2f}% -{total - kept}")
PY
)"
  fi
  pdftoppm -r 72 "${range[@]}" "$out" "$work/q" 2>/dev/null
  # One MAE per page pair: identical files are 0 without asking ImageMagick;
  # pages of different sizes count as 255 (nothing lines up).
  diffs=()
  for a in "$indir"/p-*.ppm; do
    [ -f "$a" ] || continue
    b="$work/q-${a##*/p-}"
    [ -f "$b" ] || continue
    if cmp -s "$a" "$b"; then
      diffs+=(0)
    else
      m="$(compare -metric MAE "$a" "$b" null: 2>&1 | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p')"
      if [ -n "$m" ]; then diffs+=("$(awk -v m="$m" 'BEGIN { printf "%.4f", m * 255 }')"); else diffs+=(255); fi
    fi
  done
  if [ ${#diffs[@]} -gt 0 ]; then
    read -r mean max < <(printf '%s\n' "${diffs[@]}" | awk '{ s += $1; if ($1 > m) m = $1 } END { printf "%.3f %.3f\n", s / NR, m }')
  else
    mean=- max=-
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$qrc" "${pin:--}" "${pout:--}" "$text" "$mean" "$max"
  exit 0
fi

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
