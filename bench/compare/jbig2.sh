#!/usr/bin/env bash
# The whole JBIG2 encoder matrix against the peers (the heavy run, outside
# CI). Every stream the unit tests write (generic, refinement, symbol and
# text, refinement and aggregate symbols, pattern dictionaries and halftone
# regions; `jbig2_tests` with JBIG2_SEED_DIR), plus halftones of a grey
# corpus page (`pdftoppm -gray`, quantised and drawn with ordered-dither
# patterns: MMR and arithmetic planes, skip, a rotated grid, the combination
# operators), goes through bench/compare/jbig2_pdfs.sh: `folivane-tool codec
# jbig2` against `jbig2dec -t pbm`, the image of a PDF against `pdfimages
# -png` and `mutool extract`, and its 1:1 render against `pdftoppm`,
# `mutool draw` and `gs`. One line per stream ("=" identical, else the
# number of differing pixels) and a summary.
#
#   bench/compare/jbig2.sh [--tests PATH] [--tool PATH] [--encoder PATH] [--scans N]
#                          [--jobs N] [--memory] [--speed]
#
# --jobs N: the streams split over N runs of jbig2_pdfs.sh at once (each
#   stream takes a few seconds of peer programs).
# --no-matrix: only the --memory and --speed parts.
# --memory: peak resident memory of `folivane-tool codec jbig2` and of
#   `jbig2dec` on the rows of the benchmark table (`jbig2_bench --dump`),
#   and of `folivane-tool codec jbig2` on the hostile streams of the budget
#   tests (JBIG2_BUDGET_DIR), which must fail within the 1 GiB budget plus
#   64 MiB.
# --speed: hyperfine of `folivane-tool render` of a 10-page JBIG2 scan (pages
#   of a corpus document at 300 dpi, symbol-coded, each dictionary in its
#   JBIG2Globals) at 150 dpi against `mutool draw -r 150` and `pdftoppm -r
#   150`.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tests=$root/build/ci/bin/jbig2_tests
tool=""
encoder=$root/build/release/bench/jbig2_encode
bench=$root/build/release/bench/jbig2_bench
scans=1
jobs=1
matrix=1
memory=0
speed=0
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) tests=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --encoder) encoder=$2; shift 2 ;;
    --scans) scans=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --no-matrix) matrix=0; shift ;;
    --memory) memory=1; shift ;;
    --speed) speed=1; shift ;;
    -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
[ -x "$tests" ] || { echo "no jbig2_tests (cmake --build build/ci --target jbig2_tests)" >&2; exit 1; }
[ -x "$encoder" ] || { echo "no encoder (cmake --build build/release --target jbig2_encode)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cases" "$work/budget"

JBIG2_SEED_DIR=$work/cases JBIG2_BUDGET_DIR=$work/budget "$tests" >/dev/null 2>&1 || echo "jbig2_tests reported failures" >&2

# Halftones of a grey corpus page: each stream in the cases' layout (4-byte
# globals length 0, then the stream).
grey=${FOLIVANE_CORPUS}/real/npm-pdftron-samples/newsletter.pdf
if [ -f "$grey" ]; then
  pdftoppm -gray -r 100 -f 1 -l 1 -singlefile "$grey" "$work/grey"
  for variant in "arith:" "mmr:--mmr" "skip-rotated:--skip --rotate --template 1" "mmr-rotated:--mmr --rotate" \
                 "cell8-levels33:--cell 8 --levels 33 --template 2" "combop-xor:--combop 2 --cell 3 --levels 10" \
                 "pattern-mmr:--pattern-mmr --template 3"; do
    tag=${variant%%:*}; opts=${variant#*:}
    # shellcheck disable=SC2086
    "$encoder" "$work/grey.pgm" "$work/ht.jb2" --halftone $opts 2>/dev/null
    { printf '\0\0\0\0'; cat "$work/ht.jb2"; } > "$work/cases/corpus-halftone-$tag"
  done
fi
echo "$(ls "$work/cases" | wc -l) streams"
if [ "$matrix" = 0 ]; then
  :
elif [ "$jobs" -le 1 ]; then
  "$here/jbig2_pdfs.sh" --tool "$tool" --encoder "$encoder" --cases "$work/cases" --scans "$scans" --render-cases
else
  # The real scans in the first run, the cases dealt round-robin.
  i=0
  for f in "$work"/cases/*; do
    mkdir -p "$work/shard$((i % jobs))"
    mv "$f" "$work/shard$((i % jobs))/"
    i=$((i + 1))
  done
  pids=()
  for ((k = 0; k < jobs; k++)); do
    n=0; [ "$k" = 0 ] && n=$scans
    "$here/jbig2_pdfs.sh" --tool "$tool" --encoder "$encoder" --cases "$work/shard$k" --scans "$n" --render-cases \
      > "$work/shard$k.log" 2>/dev/null &
    pids+=($!)
  done
  wait "${pids[@]}" || true
  cat "$work"/shard*.log | grep -v '^JBIG2: ' | awk 'NR <= 2 || !/^stream|^ *\(vs src\)/'
  cat "$work"/shard*.log | awk '/^JBIG2: / {a += $2; t += $4} END {print "JBIG2: " a " of " t " comparisons pixel-identical"}'
fi

if [ "$memory" = 1 ]; then
  rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}'; }
  echo
  echo "peak resident memory, kB: folivane-tool codec jbig2 / jbig2dec"
  if [ -x "$bench" ]; then
    mkdir -p "$work/rows"
    "$bench" --dump "$work/rows"
    for s in "$work"/rows/*.jb2; do
      g=${s%.jb2}.glob
      ga=(); [ -f "$g" ] && ga=(--globals "$g")
      a=$(rss "$tool" codec jbig2 "$s" "${ga[@]}" --out "$work/o.pbm")
      b=$(rss jbig2dec -q -e -t pbm -o "$work/j.pbm" ${ga:+"$g"} "$s")
      printf "%-28s %8s %8s\n" "$(basename "$s" .jb2)" "$a" "$b"
    done
  fi
  a=$(rss "$tool" version)
  printf "%-28s %8s\n" "(folivane-tool version)" "$a"
  echo "hostile streams (budget 1 GiB = 1048576 kB, limit + 64 MiB = 1114112 kB):"
  for s in "$work"/budget/*.jb2; do
    out=$( { /usr/bin/time -v "$tool" codec jbig2 "$s" --out "$work/o.pbm"; } 2>&1 || true)
    printf "%-28s %8s  %s\n" "$(basename "$s" .jb2)" "$(echo "$out" | awk '/Maximum resident/ {print $6}')" \
      "$(echo "$out" | grep -o 'decoding failed: .*' || echo 'decoded')"
  done
fi

if [ "$speed" = 1 ]; then
  command -v hyperfine >/dev/null || { echo "missing hyperfine" >&2; exit 1; }
  src=${FOLIVANE_CORPUS}/real/texlive-fonts-extra-doc/AntykwaTorunska-doc-en-2_03.pdf
  [ -f "$src" ] || { echo "no source document $src" >&2; exit 1; }
  mkdir -p "$work/scan"
  pdftoppm -mono -r 300 -f 1 -l 10 "$src" "$work/scan/p"
  # One PDF of ten pages, each a symbol-coded JBIG2 image with its own
  # globals, drawn over the page at 300 dpi.
  i=0
  for p in "$work"/scan/p-*.pbm; do
    i=$((i + 1))
    "$encoder" "$p" "$work/scan/$i.jb2" --symbols --globals "$work/scan/$i.glob" 2>/dev/null
  done
  python3 - "$work/scan" "$i" "$work/scan10.pdf" <<'EOF'
import sys, os
d, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
objs = []
def add(b):
    objs.append(b); return len(objs)
pages_id = 2
add(b"<< /Type /Catalog /Pages 2 0 R >>")
add(b"")  # pages, filled below
kids = []
for i in range(1, n + 1):
    data = open(os.path.join(d, "%d.jb2" % i), "rb").read()
    glob = open(os.path.join(d, "%d.glob" % i), "rb").read()
    pbm = open(os.path.join(d, sorted(f for f in os.listdir(d) if f.endswith(".pbm"))[i - 1]), "rb").read().split(b"\n")
    w, h = map(int, pbm[1].split())
    g = add(b"<< /Length %d >>\nstream\n" % len(glob) + glob + b"\nendstream")
    im = add(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals %d 0 R >> /Length %d >>\nstream\n" % (w, h, g, len(data)) + data + b"\nendstream")
    pw, ph = w * 72.0 / 300, h * 72.0 / 300
    content = b"q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q" % (pw, ph)
    c = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    kids.append(add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << /XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>" % (pw, ph, im, c)))
objs[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
o = b"%PDF-1.5\n"
offs = []
for i, b in enumerate(objs):
    offs.append(len(o)); o += b"%d 0 obj\n" % (i + 1) + b + b"\nendobj\n"
x = len(o)
o += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % f for f in offs)
o += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(out, "wb").write(o)
EOF
  mkdir -p "$work/r1" "$work/r2" "$work/r3"
  hyperfine -w 1 -r 5 \
    -n folivane "$tool render $work/scan10.pdf --dpi 150 --out $work/r1" \
    -n mutool "mutool draw -q -r 150 -o $work/r2/p%d.png $work/scan10.pdf" \
    -n pdftoppm "pdftoppm -r 150 -png $work/scan10.pdf $work/r3/p"
fi
