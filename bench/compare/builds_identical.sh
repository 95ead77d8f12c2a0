#!/usr/bin/env bash
# Renders every page of every PDF under a folder with two folivane-tool
# builds (before and after a change) and compares the PNG files byte for
# byte, and where the bytes differ, the pixels (as RGB); pages whose pixels
# differ are listed with the number of differing pixels, the box holding
# them and the largest channel difference.
#
#   bench/compare/builds_identical.sh --before PATH --after PATH [--dpi N] [--threads N] [--jobs N] [--last N] [--out DIR] [FOLDER|PDF...]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real, the dpi to 72, threads to 1,
# parallel documents to 4; --last N compares only the first N pages of each
# document (all pages by default). Results stay in DIR (default
# /tmp/compare-builds): differences.tsv.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

before=""
after=""
dpi=72
threads=1
jobs=4
last=0
out=/tmp/compare-builds
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift 2 ;;
    --after) after=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --last) last=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ -x "$before" ] && [ -x "$after" ] || { echo "give --before and --after builds of folivane-tool" >&2; exit 1; }
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real)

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

pixel_diff() {
  /usr/bin/python3 -c '
import sys
from PIL import Image, ImageChops
a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
if a.size != b.size:
    print("size", a.size, b.size); sys.exit()
r, g, b2 = ImageChops.difference(a, b).split()
d = ImageChops.lighter(ImageChops.lighter(r, g), b2)
m = d.point(lambda v: 255 if v else 0)
print(sum(1 for v in m.getdata() if v), "pixels in box", m.getbbox(), "max", d.getextrema()[1])
' "$1" "$2" 2>/dev/null || echo '?'
}
export -f pixel_diff
export before after dpi threads last out
compare_one() {
  local doc=$1 dir="$out/$2" a b range=()
  mkdir -p "$dir"
  [ "$last" -gt 0 ] && range=(--first 1 --last "$last")
  "$before" render "$doc" --dpi "$dpi" --threads "$threads" "${range[@]}" --out "$dir/before" >/dev/null 2>&1 || true
  "$after" render "$doc" --dpi "$dpi" --threads "$threads" "${range[@]}" --out "$dir/after" >/dev/null 2>&1 || true
  echo "pages $(find "$dir/before" -name '*.png' 2>/dev/null | wc -l)"
  for a in "$dir"/before/*.png; do
    [ -e "$a" ] || continue
    b="$dir/after/${a##*/}"
    if [ ! -e "$b" ]; then
      echo "DIFF $doc ${a##*/} missing"
    elif ! cmp -s "$a" "$b"; then
      # Other bytes can hold the same pixels (a grey page written as grey
      # by one build and as RGB by the other): only pixels count.
      local d
      d=$(pixel_diff "$a" "$b")
      case "$d" in
        "0 pixels"*) echo "SAMEPIXELS $doc ${a##*/}" ;;
        *) echo "DIFF $doc ${a##*/} $d" ;;
      esac
    fi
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
same=$(grep -c '^SAMEPIXELS ' "$out/log.txt" || true)
echo "documents ${#docs[@]}, pages $pages at $dpi dpi, $threads thread(s): $ndiff pages differ, $same more with other bytes but the same pixels, $elapsed s"
if [ "$ndiff" -gt 0 ]; then
  echo "document page differing-pixels:"
  cat "$out/differences.tsv"
  exit 1
fi
