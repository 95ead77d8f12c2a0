#!/usr/bin/env bash
# Renders page 1 of each drawing reproduction from other projects' test suites
# at 72 dpi with folivane-tool, `mutool draw` and `pdftoppm`, and prints per
# file the PSNR (plain and after the 3 x 3 blur of imgcmp.py) of ours against
# each peer beside the peers' agreement with each other, with our peak memory.
# Then the memory checks: the page of 63 tiling patterns with steps larger
# than the page under a 256 MB address-space cap (it must render), and a page
# too large to fit under that cap (it must fail with "out of memory while
# rendering page 1" and status 1, not abort).
#
#   bench/compare/external_render.sh [--tool PATH] [--out DIR] [FOLDER]
#
# FOLDER defaults to /work/shared/corpus/external; files missing there are
# skipped. Images stay in DIR (default /tmp/compare-external-render).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
out=/tmp/compare-external-render
folder=/work/shared/corpus/external
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
for cmd in mutool pdftoppm prlimit python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out"

files=(
  pdfjs--tiling-pattern-box.pdf
  pysample--imagemagick-ASCII85Decode.pdf
  pdfjs--bug1755507.pdf
  pdfium--bug_304.pdf
  pdfjs--jpx_smaskindata.pdf
  pdfjs--cmykjpeg.pdf
  pdfjs--knockout_blend_multiply.pdf
  pdfium--annotation_markup_multiline_no_ap.pdf
)

psnr() { python3 "$here/imgcmp.py" "$1" "$2" | python3 -c 'import json,sys; d=json.load(sys.stdin); print("%s/%s" % (d.get("psnr"), d.get("psnr_blur")) + ("" if d["size_a"] == d["size_b"] else " (size %sx%s vs %sx%s)" % tuple(d["size_a"] + d["size_b"])))'; }

printf '%-48s %-22s %-22s %-22s %s\n' file "ours~mutool" "ours~pdftoppm" "mutool~pdftoppm" "peak MB"
for name in "${files[@]}"; do
  pdf=$folder/$name
  [ -f "$pdf" ] || { echo "$name: missing, skipped"; continue; }
  base=$out/${name%.pdf}
  mkdir -p "$base"
  /usr/bin/time -o "$base/time" -f '%M' timeout 60 "$tool" render "$pdf" --dpi 72 --first 1 --last 1 \
    --out "$base/ours" >/dev/null 2>"$base/ours.err" || true
  peak=$(tail -1 "$base/time")
  ours=$(ls "$base"/ours/page-*.png 2>/dev/null | head -1)
  mutool draw -q -r 72 -o "$base/mutool.png" "$pdf" 1 2>/dev/null || true
  pdftoppm -r 72 -f 1 -l 1 -singlefile -png "$pdf" "$base/pdftoppm" 2>/dev/null || true
  a=-; b=-; c=-
  [ -n "$ours" ] && [ -f "$base/mutool.png" ] && a=$(psnr "$ours" "$base/mutool.png")
  [ -n "$ours" ] && [ -f "$base/pdftoppm.png" ] && b=$(psnr "$ours" "$base/pdftoppm.png")
  [ -f "$base/mutool.png" ] && [ -f "$base/pdftoppm.png" ] && c=$(psnr "$base/mutool.png" "$base/pdftoppm.png")
  printf '%-48s %-22s %-22s %-22s %s\n' "$name" "$a" "$b" "$c" "$(( ${peak:-0} / 1024 ))"
done

echo
echo "memory checks (prlimit --as=268435456):"
tiling=$folder/pdfjs--tiling-pattern-box.pdf
if [ -f "$tiling" ]; then
  set +e
  prlimit --as=268435456 "$tool" render "$tiling" --dpi 72 --out "$out/capped" >"$out/capped.out" 2>"$out/capped.err"
  status=$?
  set -e
  echo "  tiling-pattern-box: status $status $(head -c 200 "$out/capped.err" | tr '\n' ' ')"
fi
# A page of 16000 x 16000 units: 1 GB of pixels at 72 dpi, under the pixel limit.
python3 - "$out/huge.pdf" <<'EOF'
import sys
content = b"0 0 1 rg 0 0 16000 16000 re f"
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 16000 16000] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for off in offsets:
    out += b"%010d 00000 n \n" % off
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
EOF
set +e
prlimit --as=268435456 "$tool" render "$out/huge.pdf" --dpi 72 --out "$out/huge" >"$out/huge.out" 2>"$out/huge.err"
status=$?
set -e
echo "  16000-unit page: status $status $(head -c 200 "$out/huge.err" | tr '\n' ' ')"
