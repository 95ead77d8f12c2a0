#!/usr/bin/env bash
# folivane-tool ocr on a 10-page 300-dpi scan against tesseract run directly
# on the ten PNGs of the same pages.
#
#   bench/ocr/speed.sh [TOOL] [TEXT.pdf] [ROUNDS]
#
# TEXT.pdf (10 pages with text, default a corpus manual) is rasterised at
# 300 dpi and wrapped as an image-only PDF with img2pdf; the reference PNGs
# are pdftoppm -r 300 of that scan. Both sides run Tesseract with one thread.
# On a shared machine wall time shows the load rather than the work, so the
# two sides run in alternation, ROUNDS times (default 3), and the figure is
# the CPU time (user and system, Tesseract included) of each, median over the
# rounds. A third run with a stand-in Tesseract that only reads the page
# gives our own part alone.
set -euo pipefail
tool=$(realpath "${1:-build/release/bin/folivane-tool}")
text=${2:-/work/corpus/real/texlive-extra-utils/arara-quickstart.pdf}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
pdftoppm -r 300 -gray -png -l 10 "$text" s
img2pdf --pagesize Letter s-*.png -o scan10.pdf
pdftoppm -r 300 -png scan10.pdf q
export OMP_THREAD_LIMIT=1

# The tool finds its OCR component next to itself; the stand-in goes into a
# copy of that folder, padded to the size the manifest pins.
mkdir -p stand/bin stand/share/folivane/resources
cp "$tool" stand/bin/
cp -a "$(dirname "$tool")/../share/folivane/resources/ocr" stand/share/folivane/resources/
fake=stand/share/folivane/resources/ocr/bin/tesseract
real_size=$(stat -L -c %s "$fake")
rm "$fake"
printf '#!/bin/sh\n[ "$1" = stdin ] && { cat > /dev/null; printf "level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"; }\nexit 0\n#' > "$fake"
head -c $((real_size - $(stat -c %s "$fake") - 1)) /dev/zero | tr '\0' x >> "$fake"
echo >> "$fake"
chmod +x "$fake"

cpu() {  # command...: user+system seconds of it and its children
  /usr/bin/time -f '%U %S' -o cpu.txt "$@" > /dev/null 2>&1
  awk '{printf "%.2f\n", $1 + $2}' cpu.txt
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
: > t.txt; : > f.txt; : > o.txt
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$rounds"); do
  cpu bash -c 'for f in q-*.png; do tesseract "$f" - --dpi 300 -l eng tsv; done' >> t.txt
  cpu "$tool" ocr scan10.pdf out.pdf --lang eng >> f.txt
  cpu stand/bin/folivane-tool ocr scan10.pdf out2.pdf --lang eng >> o.txt
  echo "round $r: tesseract $(tail -1 t.txt) s, folivane-tool $(tail -1 f.txt) s, folivane-tool without recognition $(tail -1 o.txt) s"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
t=$(median < t.txt); f=$(median < f.txt); o=$(median < o.txt)
awk -v t="$t" -v f="$f" -v o="$o" 'BEGIN {
  printf "CPU seconds per page (median of the rounds): tesseract %.2f, folivane-tool %.2f (%+.0f%%), our part alone %.2f (%.0f%% of tesseract)\n",
    t / 10, f / 10, (f - t) / t * 100, o / 10, o / t * 100 }'
