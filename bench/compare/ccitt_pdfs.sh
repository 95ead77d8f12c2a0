#!/usr/bin/env bash
# Fax-coded PDFs made by other programs, decoded and drawn by us and by the
# peers. Bilevel sources (a 300-dpi text page from `pdftoppm -mono`, a
# dithered gradient and a few synthetic patterns) are coded by libtiff
# (`tiffcp -c g4 | g3:1d | g3:2d | g3:2d:fill`), wrapped by `tiff2pdf` and,
# for Group 4, by `img2pdf`. For every PDF:
#   - the image written by `folivane-tool images` is compared with
#     `pdfimages -png` (poppler's decoder) and `mutool extract` (mupdf's);
#   - the page, the size of the image at 72 dpi, rendered by
#     `folivane-tool render` at 72 dpi and thresholded at 50 %, is compared
#     with `pdftoppm -r 72 -mono`, `mutool draw -r 72` (thresholded) and
#     `gs -sDEVICE=pbmraw -r72`.
# Prints one line per PDF with the number of differing pixels per peer
# ("=" for none) and a summary.
#
#   bench/compare/ccitt_pdfs.sh [--tool PATH] [--source PDF]
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
source_pdf=${FOLIVANE_CORPUS}/real/npm-pdftron-samples/newsletter.pdf
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --source) source_pdf=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
. "$here/lib.sh"
[ -n "$tool" ] || { [ -x "$root/build/ci/bin/folivane-tool" ] && tool=$root/build/ci/bin/folivane-tool; }
find_folivane_tool
for cmd in tiffcp tiff2pdf img2pdf pdfimages pdftoppm mutool gs convert; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (scripts/setup installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sources, as PBM (1 = black).
src="$work/src"; mkdir -p "$src"
pdftoppm -mono -r 300 -f 1 -l 1 "$source_pdf" "$src/text" && mv "$src"/text*.pbm "$src/text.pbm"
convert -size 900x700 gradient:white-black -rotate 30 -crop 900x700+0+0 +repage -monochrome "$src/dither.pbm"
convert -size 2561x9 xc:white -fill black -draw "rectangle 0,2 2560,4" "$src/longrun.pbm"
convert -size 33x64 pattern:checkerboard -monochrome "$src/checker.pbm"
convert -size 1x40 pattern:gray50 -monochrome "$src/onecol.pbm"

# Compares two images after reducing both to 8-bit grey thresholded at 50 %;
# prints "=" or the number of differing pixels (or "size" when they differ).
compare() {
  local a=$1 b=$2
  local sa sb
  sa=$(identify -format "%w %h" "$a" 2>/dev/null | head -1) || { echo "none"; return; }
  sb=$(identify -format "%w %h" "$b" 2>/dev/null | head -1) || { echo "none"; return; }
  [ "$sa" = "$sb" ] || { echo "size($sa/$sb)"; return; }
  convert "$a" -depth 8 -colorspace gray -threshold 50% gray:"$work/a.raw"
  convert "$b" -depth 8 -colorspace gray -threshold 50% gray:"$work/b.raw"
  local n
  n=$(cmp -l "$work/a.raw" "$work/b.raw" 2>/dev/null | wc -l || true)
  [ "$n" -eq 0 ] && echo "=" || echo "$n"
}

total=0; agree=0
printf "%-22s %8s %8s | %8s %8s %8s\n" pdf pdfimages mutool pdftoppm mutool gs
for s in "$src"/*.pbm; do
  name=$(basename "$s" .pbm)
  # 72 dpi in the TIFF: the PDF page is then the image's pixel size at 72 dpi.
  convert "$s" -density 72 -units PixelsPerInch -compress none "$work/$name.tif"
  pdfs=()
  for c in g4 g3:1d g3:2d g3:2d:fill; do
    tag=$(echo "$c" | tr ':' '-')
    tiffcp -c "$c" "$work/$name.tif" "$work/$name-$tag.tif"
    tiff2pdf -o "$work/$name-$tag-tiff2pdf.pdf" "$work/$name-$tag.tif" 2>/dev/null
    pdfs+=("$work/$name-$tag-tiff2pdf.pdf")
  done
  img2pdf -o "$work/$name-g4-img2pdf.pdf" "$work/$name-g4.tif" 2>/dev/null && pdfs+=("$work/$name-g4-img2pdf.pdf")
  for pdf in "${pdfs[@]}"; do
    d="$work/out-$(basename "$pdf" .pdf)"; mkdir -p "$d/ours" "$d/mutool" "$d/render"
    "$tool" images "$pdf" --out "$d/ours" >/dev/null 2>&1 || true
    pdfimages -png "$pdf" "$d/poppler" 2>/dev/null || true
    (cd "$d/mutool" && mutool extract "$pdf" >/dev/null 2>&1) || true
    ours=$(ls "$d"/ours/*.png 2>/dev/null | head -1 || true)
    peer_mu=$(ls "$d"/mutool/*.p* 2>/dev/null | head -1 || true)
    e1=$(compare "$ours" "$d/poppler-000.png")
    e2=$(compare "$ours" "$peer_mu")
    "$tool" render "$pdf" --dpi 72 --out "$d/render" >/dev/null 2>&1 || true
    mine=$(ls "$d"/render/*.png 2>/dev/null | head -1 || true)
    pdftoppm -r 72 -mono -singlefile "$pdf" "$d/pdftoppm"
    mutool draw -q -r 72 -c gray -o "$d/mutool.png" "$pdf" 1 2>/dev/null
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r72 -sOutputFile="$d/gs.pbm" "$pdf" 2>/dev/null
    r1=$(compare "$mine" "$d/pdftoppm.pbm")
    r2=$(compare "$mine" "$d/mutool.png")
    r3=$(compare "$mine" "$d/gs.pbm")
    printf "%-22s %8s %8s | %8s %8s %8s\n" "$(basename "$pdf" .pdf)" "$e1" "$e2" "$r1" "$r2" "$r3"
    total=$((total + 5))
    for v in "$e1" "$e2" "$r1" "$r2" "$r3"; do [ "$v" = "=" ] && agree=$((agree + 1)); done
  done
done
echo "fax PDFs: $agree of $total comparisons pixel-identical"
