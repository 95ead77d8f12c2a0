#!/usr/bin/env bash
# folivane-tool ocr on a 10-page 300-dpi scan against tesseract run directly
# on the ten PNGs of the same pages.
#
#   bench/ocr/speed.sh [TOOL] [TEXT.pdf] [ROUNDS]
#   OLD=other/folivane-tool bench/ocr/speed.sh ...   (and an older build in alternation)
#
# TEXT.pdf (10 pages with text, default a corpus manual) is rasterised at
# 300 dpi and wrapped as an image-only PDF with img2pdf; the reference PNGs
# are pdftoppm -r 300 of that scan, in colour (as pdftoppm writes them) and
# in grey (made with python3-pil; the scan is grey, and Tesseract reads a
# grey PNG faster).
# Both sides run Tesseract with one thread. On a shared machine wall time
# shows the load rather than the work, so the runs alternate, ROUNDS times
# (default 3), and the main figure is the CPU time (user and system,
# Tesseract included) of each, median over the rounds; wall time is shown
# too, since the tool draws the next page while Tesseract reads one (pin the
# script to two CPUs with taskset to see that). A run with a stand-in
# Tesseract that only reads the page gives our own part alone.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
tool=$(realpath "${1:-build/release/bin/folivane-tool}")
text=${2:-${FOLIVANE_CORPUS}/real/texlive-extra-utils/arara-quickstart.pdf}
rounds=${3:-3}
old=${OLD:+$(realpath "$OLD")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
pdftoppm -r 300 -gray -png -l 10 "$text" s
img2pdf --pagesize Letter s-*.png -o scan10.pdf
pdftoppm -r 300 -png scan10.pdf q
# pdftoppm writes RGB PNGs even with -gray: the grey PNGs come from PIL.
/usr/bin/python3 -c '
import glob
from PIL import Image
for f in sorted(glob.glob("q-*.png")):
    Image.open(f).convert("L").save("g" + f[1:])'
export OMP_THREAD_LIMIT=1

# The tool finds its OCR component next to itself; the stand-in goes into a
# copy of that folder, padded to the size the manifest pins.
stand_in() {  # NAME TOOL: NAME/bin/folivane-tool with a Tesseract that only reads
  mkdir -p "$1/bin" "$1/share/folivane/resources"
  cp "$2" "$1/bin/"
  cp -a "$(dirname "$2")/../share/folivane/resources/ocr" "$1/share/folivane/resources/"
  local fake=$1/share/folivane/resources/ocr/bin/tesseract
  local real_size
  real_size=$(stat -L -c %s "$fake")
  rm "$fake"
  printf '#!/bin/sh\n[ "$1" = stdin ] && { cat > /dev/null; printf "level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"; }\nexit 0\n#' > "$fake"
  head -c $((real_size - $(stat -c %s "$fake") - 1)) /dev/zero | tr '\0' x >> "$fake"
  echo >> "$fake"
  chmod +x "$fake"
}
stand_in stand "$tool"
[ -n "$old" ] && stand_in stand-old "$old"

measure() {  # FILE command...: appends "cpu wall" seconds of it and its children
  local f=$1
  shift
  /usr/bin/time -f '%U %S %e' -o cpu.txt "$@" > /dev/null 2>&1
  awk '{printf "%.2f %.2f\n", $1 + $2, $3}' cpu.txt >> "$f"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
runs=(tesseract-rgb tesseract-grey new new-alone)
[ -n "$old" ] && runs+=(old old-alone)
for r in "${runs[@]}"; do : > "$r.txt"; done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  measure tesseract-rgb.txt bash -c 'for f in q-*.png; do tesseract "$f" - --dpi 300 -l eng tsv; done'
  measure tesseract-grey.txt bash -c 'for f in g-*.png; do tesseract "$f" - --dpi 300 -l eng tsv; done'
  measure new.txt "$tool" ocr scan10.pdf out.pdf --lang eng
  measure new-alone.txt stand/bin/folivane-tool ocr scan10.pdf out2.pdf --lang eng
  if [ -n "$old" ]; then
    measure old.txt "$old" ocr scan10.pdf out3.pdf --lang eng
    measure old-alone.txt stand-old/bin/folivane-tool ocr scan10.pdf out4.pdf --lang eng
  fi
  line="round $round (CPU s, wall s):"
  for r in "${runs[@]}"; do line+=" $r $(tail -1 "$r.txt" | tr ' ' /)"; done
  echo "$line"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A cpu wall
for r in "${runs[@]}"; do
  cpu[$r]=$(cut -d' ' -f1 "$r.txt" | median)
  wall[$r]=$(cut -d' ' -f2 "$r.txt" | median)
done
report() {  # LABEL RUN ALONE
  awk -v l="$1" -v f="${cpu[$2]}" -v fw="${wall[$2]}" -v o="${cpu[$3]}" -v t="${cpu[tesseract-rgb]}" \
      -v tw="${wall[tesseract-rgb]}" -v g="${cpu[tesseract-grey]}" -v gw="${wall[tesseract-grey]}" 'BEGIN {
    printf "%s: CPU s a page %.3f: %+.0f%% over tesseract on the colour PNGs (%.3f), %+.0f%% over it on the grey PNGs (%.3f); our part alone %.3f (%.0f%% of tesseract on the grey PNGs)\n",
      l, f / 10, (f - t) / t * 100, t / 10, (f - g) / g * 100, g / 10, o / 10, o / g * 100
    printf "%s: wall s a page %.3f: %+.0f%% over tesseract on the colour PNGs (%.3f), %+.0f%% on the grey PNGs (%.3f)\n",
      l, fw / 10, (fw - tw) / tw * 100, tw / 10, (fw - gw) / gw * 100, gw / 10 }'
}
echo "medians of the rounds:"
report "folivane-tool" new new-alone
[ -n "$old" ] && report "older folivane-tool" old old-alone
exit 0
