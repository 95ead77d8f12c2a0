#!/usr/bin/env bash
# folivane-tool docx against LibreOffice's own PDF import
# (soffice --infilter=writer_pdf_import --convert-to docx) on the same files,
# median of 5 runs each, pinned to one core. LibreOffice's start-up (the
# time of a one-page file) is subtracted from its times. Goal: at most
# 0.25 x LibreOffice's time per page and at most its peak memory. Reports
# pages/s and the package size beside the round trip's F1
# (bench/compare/office_roundtrip.py).
#
#   bench/office/docx.sh BUILD_DIR [PDF...]    (default: 10 files of the development corpus)
set -euo pipefail
BUILD=${1:?usage: docx.sh BUILD_DIR [PDF...]}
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
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Prints "seconds peak_kib" of the median run.
measure() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$CORE" "$@" >/dev/null 2>&1 || true
    cat "$work/time"
  done | sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'
}
# LibreOffice's own PDF import, as one command taskset can run.
lo_import=(sh -c 'cd "$1" && exec soffice --headless --norestore --infilter=writer_pdf_import --convert-to docx --outdir "$1/lo" "$2"' sh "$work")
# LibreOffice's start-up: a one-page file.
qpdf --empty --pages "$1" 1 -- "$work/one.pdf"
read -r startup _ < <(measure "${lo_import[@]}" "$work/one.pdf")
echo "LibreOffice start-up (one page): ${startup} s"
printf '%-48s %5s %8s %8s %9s %9s %9s %9s %8s\n' file pages ours_s lo_s ratio/page ours_MB lo_MB pages/s docx_kB
for f in "$@"; do
  pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  read -r ours ours_kib < <(measure "$TOOL" docx "$f" "$work/ours.docx")
  read -r lo lo_kib < <(measure "${lo_import[@]}" "$f")
  lo_net=$(echo "$lo - $startup" | bc -l)
  ratio=$(echo "if ($lo_net > 0) $ours / $lo_net else 0" | bc -l)
  size=$(stat -c %s "$work/ours.docx")
  printf '%-48s %5s %8.2f %8.2f %9.3f %9.1f %9.1f %9.1f %8.1f\n' "${f#"$CORPUS"/real/}" "$pages" "$ours" "$lo_net" \
    "$ratio" "$(echo "$ours_kib / 1024" | bc -l)" "$(echo "$lo_kib / 1024" | bc -l)" \
    "$(echo "$pages / ($ours + 0.0001)" | bc -l)" "$(echo "$size / 1024" | bc -l)"
done
echo "round trip F1 (LibreOffice's PDF of our package against pdftotext of the source):"
/usr/bin/python3 "$HERE/../compare/office_roundtrip.py" "$TOOL" --min 0 "$@" || true
