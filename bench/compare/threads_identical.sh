#!/usr/bin/env bash
# Renders every page of every PDF under a folder with `--threads 1`, then
# with each further thread count, and compares the PNG files byte for byte.
# Pages whose bytes differ are listed with the number of pixels that differ
# (the PNG encoder is deterministic, so equal pixels give equal files).
# Exits 1 when any page differs or a render fails in one run and not in the
# other.
#
#   bench/compare/threads_identical.sh [--tool PATH] [--dpi N] [--threads "2 4"] [--jobs N] [--out DIR] [FOLDER|PDF...]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real, the dpi to 72, the thread counts
# compared with one thread to "2 4", parallel documents (--jobs) to 4.
# Results stay in DIR (default /tmp/compare-threads): differences.tsv.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
dpi=72
counts="2 4"
jobs=4
out=/tmp/compare-threads
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --threads) counts=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real)
. "$here/lib.sh"
find_folivane_tool
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 1; }

docs=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do docs+=("$f"); done < <(find "$input" -name '*.pdf' | sort)
  else
    docs+=("$input")
  fi
done

rm -rf "$out"
mkdir -p "$out"
printf '%s\n' "${docs[@]}" > "$out/docs.txt"

# Differing pixels of two PNGs and the box holding them.
pixel_diff() {
  /usr/bin/python3 -c '
import sys
from PIL import Image, ImageChops
a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
if a.size != b.size:
    print("size", a.size, b.size); sys.exit()
r, g, b2 = ImageChops.difference(a, b).split()
d = ImageChops.lighter(ImageChops.lighter(r, g), b2).point(lambda v: 255 if v else 0)
print(sum(1 for v in d.getdata() if v), "pixels in box", d.getbbox())
' "$1" "$2" 2>/dev/null || echo '?'
}
export -f pixel_diff

# One document: every page once per thread count, then the comparison.
# Prints "pages N" and one "DIFF doc threads page pixels" line per page.
export tool dpi counts out here
compare_one() {
  local doc=$1 idx=$2 dir="$out/$2" t
  mkdir -p "$dir"
  for t in 1 $counts; do
    "$tool" render "$doc" --dpi "$dpi" --threads "$t" --out "$dir/t$t" >/dev/null 2>"$dir/t$t.err" || true
  done
  local pages
  pages=$(find "$dir/t1" -name '*.png' 2>/dev/null | wc -l)
  echo "pages $pages"
  for t in $counts; do
    local a b
    for a in "$dir"/t1/*.png "$dir/t$t"/*.png; do
      [ -e "$a" ] || continue
      b="$dir/t1/${a##*/}"
      [ -e "$b" ] || { echo "DIFF $doc $t ${a##*/} missing-in-t1"; continue; }
    done
    for a in "$dir"/t1/*.png; do
      [ -e "$a" ] || continue
      b="$dir/t$t/${a##*/}"
      if [ ! -e "$b" ]; then
        echo "DIFF $doc $t ${a##*/} missing"
      elif ! cmp -s "$a" "$b"; then
        echo "DIFF $doc $t ${a##*/} $(pixel_diff "$a" "$b")"
      fi
    done
  done
  rm -rf "$dir"
}
export -f compare_one

start=$(date +%s)
i=0
for doc in "${docs[@]}"; do
  i=$((i + 1))
  printf '%s\0%s\0' "$doc" "$i"
done | xargs -0 -n 2 -P "$jobs" bash -c 'compare_one "$1" "$2"' _ > "$out/log.txt"

pages=$(awk '$1 == "pages" {s += $2} END {print s + 0}' "$out/log.txt")
grep '^DIFF ' "$out/log.txt" | cut -d' ' -f2- > "$out/differences.tsv" || true
ndiff=$(wc -l < "$out/differences.tsv")
elapsed=$(( $(date +%s) - start ))
echo "documents ${#docs[@]}, pages $pages at $dpi dpi, thread counts 1 against $counts: $ndiff differing page renders, $elapsed s"
if [ "$ndiff" -gt 0 ]; then
  echo "document threads page differing-pixels:"
  cat "$out/differences.tsv"
  exit 1
fi
