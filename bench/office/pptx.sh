#!/usr/bin/env bash
# folivane-tool pptx against LibreOffice's own PDF import
# (soffice --infilter=impress_pdf_import --convert-to pptx) on the same files,
# median of 5 runs each, pinned to one core. LibreOffice's start-up (the
# time of a one-page file) is subtracted from its times. Goal: at most
# 0.25 x LibreOffice's time per page and at most its peak memory. Reports
# pages/s and the package size beside the round trip's F1 and LibreOffice's
# page count (bench/compare/office_roundtrip.py --format pptx). Then the
# slowest page of the files: the time limit is only looked at before a page.
# CORPUS_WIDE=1 gives the slowest page over every PDF of the corpus instead.
#
#   bench/office/pptx.sh BUILD_DIR [PDF...]    (default: 10 files of the development corpus)
set -euo pipefail
BUILD=${1:?usage: pptx.sh BUILD_DIR [PDF...]}
shift
TOOL=$BUILD/bin/folivane-tool
CORE=${CORE:-3}
CORPUS=${CORPUS:-/root/folivane-corpus}
HERE=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
  set -- "$CORPUS"/real/db5.3-doc/libtp_usenix.pdf "$CORPUS"/real/graphviz-doc/dotguide.pdf \
    "$CORPUS"/real/jmeter-help/jmeter_tutorial.pdf "$CORPUS"/real/npm-pdftron-samples/financial.pdf \
    "$CORPUS"/real/r-doc-pdf/R-data.pdf "$CORPUS"/real/glpk-doc/graphs.pdf \
    "$CORPUS"/real/juce-modules-source-data/VST3_Usage_Guidelines.pdf "$CORPUS"/real/npm-pdf-parse/01-valid.pdf \
    "$CORPUS"/real/libimage-exiftool-perl/MIE1.1-20070121.pdf "$CORPUS"/real/texlive-lang-european/latin7x.pdf
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work
if [ "${CORPUS_WIDE:-0}" = 1 ]; then
  find "$CORPUS" -name '*.pdf' -print0 | while IFS= read -r -d '' f; do
    timeout 600 "$TOOL" pptx "$f" "$work/cw.pptx" 2>/dev/null |
      /usr/bin/python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["slowest_page_ms"], "ms, page", r["slowest_page"], "of", r["slides"], sys.argv[1])' "${f#"$CORPUS"/}" 2>/dev/null || true
  done | sort -rn | head -5
  exit 0
fi
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Prints "seconds peak_kib" of the median run.
measure() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$CORE" "$@" >/dev/null 2>&1 || true
    cat "$work/time"
  done | sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'
}
# LibreOffice's own PDF import, as one command taskset can run.
lo_import=(sh -c 'cd "$1" && exec soffice --headless --norestore --infilter=impress_pdf_import --convert-to pptx --outdir "$1/lo" "$2"' sh "$work")
# LibreOffice's start-up: a one-page file.
qpdf --empty --pages "$1" 1 -- "$work/one.pdf"
read -r startup _ < <(measure "${lo_import[@]}" "$work/one.pdf")
echo "LibreOffice start-up (one page): ${startup} s"
printf '%-48s %5s %8s %8s %9s %9s %9s %9s %8s\n' file pages ours_s lo_s ratio/page ours_MB lo_MB pages/s pptx_kB
for f in "$@"; do
  pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  read -r ours ours_kib < <(measure "$TOOL" pptx "$f" "$work/ours.pptx")
  rm -rf "$work/lo"
  read -r lo lo_kib < <(measure "${lo_import[@]}" "$f")
  # LibreOffice's import refuses some files ("source file could not be
  # loaded") in about its start-up time: no time of its own to compare with.
  if [ ! -s "$work/lo/$(basename "${f%.*}").pptx" ]; then
    printf '%-48s %5s %8.2f %s\n' "${f#"$CORPUS"/real/}" "$pages" "$ours" "  LibreOffice's import failed: not compared"
    continue
  fi
  lo_net=$(echo "$lo - $startup" | bc -l)
  ratio=$(echo "if ($lo_net > 0) $ours / $lo_net else 0" | bc -l)
  size=$(stat -c %s "$work/ours.pptx")
  printf '%-48s %5s %8.2f %8.2f %9.3f %9.1f %9.1f %9.1f %8.1f\n' "${f#"$CORPUS"/real/}" "$pages" "$ours" "$lo_net" \
    "$ratio" "$(echo "$ours_kib / 1024" | bc -l)" "$(echo "$lo_kib / 1024" | bc -l)" \
    "$(echo "$pages / ($ours + 0.0001)" | bc -l)" "$(echo "$size / 1024" | bc -l)"
done
echo "round trip F1 (LibreOffice's PDF of our package against pdftotext of the source):"
/usr/bin/python3 "$HERE/../compare/office_roundtrip.py" "$TOOL" --format pptx "$@" || true
# The slowest single page of each file, as the export itself times its pages
# (the time limit is looked at only between pages).
echo "slowest page:"
for f in "$@"; do
  "$TOOL" pptx "$f" "$work/ours.pptx" 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["slowest_page_ms"], "ms, page", r["slowest_page"], sys.argv[1])' "${f#"$CORPUS"/real/}" 2>/dev/null || true
done | sort -rn | head -3
