#!/usr/bin/env bash
# folivane-tool ocr on a 10-page 300-dpi scan against tesseract run directly
# on the ten PNGs of the same pages (hyperfine, sum of the ten runs).
#
#   bench/ocr/speed.sh [TOOL] [TEXT.pdf]
#
# TEXT.pdf (10 pages with text, default a corpus manual) is rasterised at
# 300 dpi and wrapped as an image-only PDF with img2pdf; the reference PNGs
# are pdftoppm -r 300 of that scan. Both sides run Tesseract with one thread.
set -euo pipefail
tool=$(realpath "${1:-build/release/bin/folivane-tool}")
text=${2:-/work/corpus/real/texlive-extra-utils/arara-quickstart.pdf}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
pdftoppm -r 300 -gray -png -l 10 "$text" s
img2pdf --pagesize Letter s-*.png -o scan10.pdf
pdftoppm -r 300 -png scan10.pdf q
export OMP_THREAD_LIMIT=1
hyperfine --runs 3 \
  -n tesseract 'for f in q-*.png; do tesseract "$f" - --dpi 300 -l eng tsv > /dev/null 2>&1; done' \
  -n folivane-tool "'$tool' ocr scan10.pdf out.pdf --lang eng > /dev/null 2>&1"
