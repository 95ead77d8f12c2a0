#!/usr/bin/env bash
# Renders page 1 of each drawing reproduction from other projects' test suites
# at 72 dpi with folivane-tool, `mutool draw` and `pdftoppm`, and prints per
# file the PSNR (plain and after the 3 x 3 blur of imgcmp.py) of ours against
# each peer beside the peers' agreement with each other, with our peak memory.
# Then the memory checks: the page of 63 tiling patterns with steps larger
# than the page under a 256 MB address-space cap (it must render), and a page
# too large to fit under that cap (it must fail with "out of memory while
# rendering page 1" and status 1, not abort). Before them, pages made here
# against the same peers: abutting DeviceCMYK bands, a knockout group and
# luminosity masks with transfer functions beyond 0..1.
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
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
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

# Made pages: 200 abutting DeviceCMYK bands stepping black from 0 to 1 (at
# 72 and at 150 dpi, where the band edges fall inside pixels), a knockout
# group and luminosity soft masks whose transfer functions map outside 0..1.
python3 - "$out" <<'EOF_MADE'
import sys
out = sys.argv[1]
def write(path, objs):
    data = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        data += b"%010d 00000 n \n" % off
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(path, "wb").write(data)
def stream(d, content):
    return d + b" /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
def page(box, content, resources=b"", extra=()):
    return [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox " + box + b" /Contents 4 0 R /Resources << " + resources + b" >> >>",
            stream(b"<<", content)] + list(extra)
ramp = b"\n".join(b"0 0 0 %.4f k 0 %d 300 1 re f" % (i / 199, i) for i in range(200))
write(out + "/made-cmyk-bands.pdf", page(b"[0 0 300 200]", ramp))
group = b"/GS1 gs 1 0 0 rg 20 20 100 60 re f 0 0 1 rg 70 40 100 60 re f"
write(out + "/made-knockout.pdf", page(b"[0 0 200 120]", b"0 1 0 rg 0 60 200 20 re f /G1 Do",
      b"/XObject << /G1 5 0 R >>",
      [stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 120] /Group << /S /Transparency /K true /I true >> "
              b"/Resources << /ExtGState << /GS1 << /ca 0.5 >> >> >>", group)]))
bars = b"0 g 0 0 40 100 re f 0.25 g 40 0 40 100 re f 0.5 g 80 0 40 100 re f 0.75 g 120 0 40 100 re f 1 g 160 0 40 100 re f"
write(out + "/made-mask-transfer.pdf", page(b"[0 0 200 200]",
      b"q /S1 gs 0 0 1 rg 0 0 200 100 re f Q q 1 0 0 1 0 100 cm /S2 gs 0 0 1 rg 0 0 200 100 re f Q",
      b"/ExtGState << /S1 << /SMask << /S /Luminosity /G 5 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [-0.5] /C1 [1.5] /N 1 >> >> >> "
      b"/S2 << /SMask << /S /Luminosity /G 5 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [1.5] /C1 [-0.5] /N 1 >> >> >> >>",
      [stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>", bars)]))
EOF_MADE
for made in made-cmyk-bands@72 made-cmyk-bands@150 made-knockout@72 made-mask-transfer@72; do
  name=${made%@*}; dpi=${made#*@}
  pdf=$out/$name.pdf
  base=$out/$name-$dpi
  mkdir -p "$base"
  "$tool" render "$pdf" --dpi "$dpi" --out "$base/ours" >/dev/null 2>"$base/ours.err" || true
  mutool draw -q -r "$dpi" -o "$base/mutool.png" "$pdf" 1 2>/dev/null || true
  pdftoppm -r "$dpi" -singlefile -png "$pdf" "$base/pdftoppm" 2>/dev/null || true
  ours=$base/ours/page-1.png
  printf '%-48s %-22s %-22s %-22s\n' "$name.pdf @$dpi" "$(psnr "$ours" "$base/mutool.png")" \
    "$(psnr "$ours" "$base/pdftoppm.png")" "$(psnr "$base/mutool.png" "$base/pdftoppm.png")"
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
