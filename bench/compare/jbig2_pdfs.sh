#!/usr/bin/env bash
# JBIG2 streams written by the test encoder (bench/codecs/jbig2_encode and
# the round-trip cases of jbig2_tests), decoded by us and by the peers.
# Real scans: pages of corpus documents at 300 dpi (`pdftoppm -mono`), each
# coded as arithmetic template 0 with TPGDON and as MMR, with the page
# information in the stream and in a globals stream, and symbol-coded as
# text scans are (components classified into a dictionary in the globals,
# one text region), arithmetic and Huffman. For every stream:
#   - `folivane-tool codec jbig2` and `jbig2dec -e -t pbm` against the source
#     page (real scans) or against each other (round-trip cases);
#   - a PDF (/JBIG2Decode, with /JBIG2Globals where there are globals, image
#     drawn 1:1 on a page of its size): the image written by
#     `folivane-tool images` against `pdfimages -png` (poppler's own JBIG2
#     decoder) and `mutool extract` (mupdf, through libjbig2dec);
#   - for the real scans, the page rendered at 72 dpi by `folivane-tool
#     render` (thresholded at 50 %) against `pdftoppm -r 72`, `mutool draw -r
#     72` and `gs -sDEVICE=pbmraw -r72`.
# Prints one line per stream ("=" for identical, else the count of differing
# pixels) and a summary.
#
#   bench/compare/jbig2_pdfs.sh [--tool PATH] [--encoder PATH] [--cases DIR] [--scans N] [--render-cases]
#
# --scans N: how many of the three real pages to code (default 3).
# --render-cases: render the cases' PDFs 1:1 too (72 dpi, the page is the
# image's size in points).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
encoder=$root/build/release/bench/jbig2_encode
cases=""
scans=3
render_cases=0
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --encoder) encoder=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --scans) scans=$2; shift 2 ;;
    --render-cases) render_cases=1; shift ;;
    -h|--help) sed -n '2,28p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
. "$here/lib.sh"
[ -n "$tool" ] || { [ -x "$root/build/ci/bin/folivane-tool" ] && tool=$root/build/ci/bin/folivane-tool; }
find_folivane_tool
[ -x "$encoder" ] || { echo "no encoder (cmake --build build/release --target jbig2_encode)" >&2; exit 1; }
for cmd in jbig2dec pdfimages pdftoppm mutool gs convert python3; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (scripts/setup installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PDF with one JBIG2 image drawn 1:1 on a page of its size.
mkpdf() {  # stream width height out [globals]
  python3 - "$@" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
w, h, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
glob = open(sys.argv[5], 'rb').read() if len(sys.argv) > 5 else None
parms = b" /DecodeParms << /JBIG2Globals 6 0 R >>" if glob else b""
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>" % (w, h),
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode%s /Length %d >>\nstream\n" % (w, h, parms, len(data)) + data + b"\nendstream"]
content = b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (w, h)
objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
if glob:
    objs.append(b"<< /Length %d >>\nstream\n" % len(glob) + glob + b"\nendstream")
out_b = b"%PDF-1.5\n"
offs = []
for i, o in enumerate(objs):
    offs.append(len(out_b))
    out_b += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
x = len(out_b)
out_b += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offs:
    out_b += b"%010d 00000 n \n" % o
out_b += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(out, 'wb').write(out_b)
EOF
}

# "=" or the number of differing pixels after both images are reduced to
# 8-bit grey thresholded at 50 %.
compare() {
  local a=$1 b=$2 sa sb n
  [ -s "$a" ] && [ -s "$b" ] || { echo "none"; return; }
  sa=$(identify -format "%w %h" "$a" 2>/dev/null | head -1) || { echo "none"; return; }
  sb=$(identify -format "%w %h" "$b" 2>/dev/null | head -1) || { echo "none"; return; }
  [ "$sa" = "$sb" ] || { echo "size"; return; }
  convert "$a" -depth 8 -colorspace gray -threshold 50% gray:"$work/a.raw"
  convert "$b" -depth 8 -colorspace gray -threshold 50% gray:"$work/b.raw"
  n=$(cmp -l "$work/a.raw" "$work/b.raw" 2>/dev/null | wc -l || true)
  [ "$n" -eq 0 ] && echo "=" || echo "$n"
}

agree=0; total=0
count() { for v in "$@"; do total=$((total + 1)); [ "$v" = "=" ] && agree=$((agree + 1)); done; return 0; }

# One stream through every check. $1 stream, $2 globals or "", $3 source PBM
# or "", $4 render (1/0).
check() {
  local s=$1 g=$2 src=$3 render=$4 name d w h
  name=$(basename "$s" .jb2)
  d="$work/out-$name"; mkdir -p "$d/ours" "$d/mutool" "$d/render"
  local gargs=(); [ -n "$g" ] && gargs=(--globals "$g")
  "$tool" codec jbig2 "$s" "${gargs[@]}" --out "$d/codec.pbm" >/dev/null 2>&1 || true
  jbig2dec -q -e -t pbm -o "$d/jbig2dec.pbm" ${g:+"$g"} "$s" >/dev/null 2>&1 || true
  local ref=${src:-$d/jbig2dec.pbm}
  local c1 c2 e1 e2 r1="-" r2="-" r3="-"
  c1=$(compare "$d/codec.pbm" "$ref")
  c2=$( [ -n "$src" ] && compare "$d/jbig2dec.pbm" "$src" || echo "-")
  read -r w h < <(head -c 64 "$d/codec.pbm" | sed -n 2p)
  [ -n "${w:-}" ] || { printf "%-44s ours failed\n" "$name"; return; }
  mkpdf "$s" "$w" "$h" "$d/doc.pdf" ${g:+"$g"}
  "$tool" images "$d/doc.pdf" --out "$d/ours" >/dev/null 2>&1 || true
  pdfimages -png "$d/doc.pdf" "$d/poppler" 2>/dev/null || true
  (cd "$d/mutool" && mutool extract "$d/doc.pdf" >/dev/null 2>&1) || true
  local ours mu
  ours=$(ls "$d"/ours/*.png 2>/dev/null | head -1 || true)
  mu=$(ls "$d"/mutool/*.p* 2>/dev/null | head -1 || true)
  e1=$(compare "$ours" "$d/poppler-000.png")
  e2=$(compare "$ours" "$mu")
  count "$c1" "$e1" "$e2"; [ "$c2" != "-" ] && count "$c2"
  if [ "$render" = 1 ]; then
    "$tool" render "$d/doc.pdf" --dpi 72 --out "$d/render" >/dev/null 2>&1 || true
    local mine; mine=$(ls "$d"/render/*.png 2>/dev/null | head -1 || true)
    # A peer that cannot read the stream fails; that shows as "none".
    pdftoppm -r 72 -gray -singlefile "$d/doc.pdf" "$d/pdftoppm" 2>/dev/null || true
    mutool draw -q -r 72 -c gray -o "$d/mutool.png" "$d/doc.pdf" 1 2>/dev/null || true
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r72 -sOutputFile="$d/gs.pbm" "$d/doc.pdf" 2>/dev/null || true
    r1=$(compare "$mine" "$d/pdftoppm.pgm"); r2=$(compare "$mine" "$d/mutool.png"); r3=$(compare "$mine" "$d/gs.pbm")
    count "$r1" "$r2" "$r3"
  fi
  printf "%-44s %6s %6s | %6s %6s | %6s %6s %6s\n" "$name" "$c1" "$c2" "$e1" "$e2" "$r1" "$r2" "$r3"
}

printf "%-44s %6s %6s | %6s %6s | %6s %6s %6s\n" stream codec jbig2dec pdfimg mutool pdftoppm mudraw gs
printf "%-44s %6s %6s | %6s %6s | %6s %6s %6s\n" "" "(vs src)" "(vs src)" "(ours vs)" "" "(72 dpi)" "" ""

# Real scans.
pages=(
  "${FOLIVANE_CORPUS}/real/npm-pdftron-samples/newsletter.pdf 1"
  "${FOLIVANE_CORPUS}/real/texlive-fonts-extra-doc/AntykwaTorunska-doc-en-2_03.pdf 2"
  "${FOLIVANE_CORPUS}/real/fonts-lxgw-wenkai-doc/$(ls ${FOLIVANE_CORPUS}/real/fonts-lxgw-wenkai-doc 2>/dev/null | grep -m1 '\.pdf$') 1"
)
n=0
for entry in "${pages[@]}"; do
  pdf=${entry% *}; pg=${entry##* }
  [ -f "$pdf" ] || continue
  [ "$n" -lt "$scans" ] || break
  n=$((n + 1))
  pdftoppm -mono -r 300 -f "$pg" -l "$pg" -singlefile "$pdf" "$work/scan$n"
  for coding in "t0-tpgdon:--template 0 --tpgdon" "mmr:--mmr"; do
    tag=${coding%%:*}; opts=${coding#*:}
    # shellcheck disable=SC2086
    "$encoder" "$work/scan$n.pbm" "$work/scan$n-$tag.jb2" $opts
    # shellcheck disable=SC2086
    "$encoder" "$work/scan$n.pbm" "$work/scan$n-$tag-globals.jb2" $opts --globals "$work/scan$n-$tag.glob"
    check "$work/scan$n-$tag.jb2" "" "$work/scan$n.pbm" 1
    check "$work/scan$n-$tag-globals.jb2" "$work/scan$n-$tag.glob" "$work/scan$n.pbm" 1
  done
  for coding in "symbols:--symbols" "symbols-huffman:--symbols --huffman"; do
    tag=${coding%%:*}; opts=${coding#*:}
    # shellcheck disable=SC2086
    "$encoder" "$work/scan$n.pbm" "$work/scan$n-$tag.jb2" $opts --globals "$work/scan$n-$tag.glob"
    check "$work/scan$n-$tag.jb2" "$work/scan$n-$tag.glob" "$work/scan$n.pbm" 1
  done
done

# The round-trip cases of the unit tests (each file: 4-byte globals length,
# globals, stream).
if [ -n "$cases" ] && [ -d "$cases" ]; then
  for f in "$cases"/*; do
    name=$(basename "$f")
    python3 - "$f" "$work/case-$name.jb2" "$work/case-$name.glob" <<'EOF'
import sys
b = open(sys.argv[1], 'rb').read()
n = int.from_bytes(b[:4], 'big')
open(sys.argv[3], 'wb').write(b[4:4 + n])
open(sys.argv[2], 'wb').write(b[4 + n:])
EOF
    g="$work/case-$name.glob"; [ -s "$g" ] || g=""
    check "$work/case-$name.jb2" "$g" "" "$render_cases"
  done
fi
echo "JBIG2: $agree of $total comparisons pixel-identical"
