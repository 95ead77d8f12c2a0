#!/usr/bin/env bash
# folivane-tool xlsx against pdftotext -layout on the same files (both read
# the text of the first 500 pages once), median of 5 runs each, pinned to one
# core; goal: at most 3 x pdftotext's time. Then where the time goes on the
# largest file (bench_office_xlsx): the workbook writing should be at most
# 20 % of the whole. The writer's scratch folder is made in XDG_RUNTIME_DIR
# when it is set (a desktop session's, in memory), else in the temporary
# folder: outside a session, point XDG_RUNTIME_DIR at a private folder on a
# tmpfs to time what a user's export does.
#
#   bench/office/xlsx.sh BUILD_DIR [PDF...]     (default: 20 files of the development corpus)
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
BUILD=${1:?usage: xlsx.sh BUILD_DIR [PDF...]}
shift
TOOL=$BUILD/bin/folivane-tool
CORE=${CORE:-3}
CORPUS=${CORPUS:-${FOLIVANE_CORPUS}}
. "$(cd "$(dirname "$0")" && pwd)/lo_import.sh"
if [ $# -eq 0 ]; then
  # Twenty files of every size from the corpus manifest: the ten largest in
  # pages and ten with tables.
  mapfile -t files < <(awk -F'\t' 'NR > 1 && $8 == "n" { print $5 "\t" $2 }' "$CORPUS/manifest.tsv" |
    sort -rn | head -10 | cut -f2 | sed "s|^|$CORPUS/|")
  for f in npm-pdftron-samples/table.pdf npm-pdftron-samples/financial.pdf npm-pdftron-samples/paragraphs_and_tables.pdf \
           npm-pdf-parse/01-valid.pdf r-doc-pdf/R-data.pdf libimage-exiftool-perl/MIE1.1-20070121.pdf \
           texlive-lang-european/latin7x.pdf glpk-doc/graphs.pdf texlive-lang-chinese/ctex-faq.pdf \
           debian-history/project-history.fr.pdf; do
    files+=("$CORPUS/real/$f")
  done
else
  files=("$@")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
time_runs() {
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    taskset -c "$CORE" "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
  done | median
}
ours_total=0 theirs_total=0 largest="" largest_pages=0
printf '%-60s %6s %9s %9s %6s\n' file pages ours_s pdftotext_s ratio
for f in "${files[@]}"; do
  pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  ours=$(time_runs "$TOOL" xlsx "$f" "$work/out.xlsx")
  theirs=$(time_runs pdftotext -layout -l 500 "$f" "$work/out.txt")
  ours_total=$(echo "$ours_total + $ours" | bc)
  theirs_total=$(echo "$theirs_total + $theirs" | bc)
  printf '%-60s %6s %9.3f %9.3f %6.2f\n' "${f#"$CORPUS"/}" "$pages" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
  if [ "${pages:-0}" -gt "$largest_pages" ]; then largest=$f largest_pages=$pages; fi
done
printf 'total: ours %.3f s, pdftotext %.3f s, ratio %.2f (goal at most 3)\n' "$ours_total" "$theirs_total" \
  "$(echo "$ours_total / $theirs_total" | bc -l)"
[ -x "$BUILD/bench/bench_office_xlsx" ] && taskset -c "$CORE" "$BUILD/bench/bench_office_xlsx" "$largest"
