#!/usr/bin/env bash
# Rendering at 150 dpi on one thread against `mutool draw` (a black box), on
# twelve varied documents of the dev corpus, two of them pdfTeX documents
# set partly in bitmap Type 3 fonts (formular.pdf: pdfTeX-1.10b, three Type 3
# fonts of 27, 17 and 7 glyphs; dingbat.pdf: pdfTeX 14.h, two Type 3 fonts),
# and a made document set wholly in a PK-style Type 3 font (type3_pages.py,
# reported apart from the twelve). Each pair runs in one go, interleaved
# --runs times, both pinned to the same core with taskset; the figure is
# the median CPU time (user + system, which a busy machine disturbs far less
# than wall time) of whole processes writing PNG files, our time over
# mutool's per document, then the median and the total over the twelve.
#
#   bench/compare/render_mutool.sh [--tool PATH] [--runs N] [--cpu N] [--dpi N] [--corpus DIR]
#
# Defaults: the release build's folivane-tool, 3 runs, CPU 2, 150 dpi,
# ${FOLIVANE_CORPUS}/real. Documents the corpus lacks are passed over.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
runs=3
cpu=2
dpi=150
corpus=${FOLIVANE_CORPUS}/real
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
for cmd in mutool taskset python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/render-mutool.XXXXXX)
trap 'rm -rf "$work"' EXIT

# document, first page, last page (0: the last page), kind
docs=(
  "texlive-latex-extra-doc/formular.pdf 1 0 pdfTeX, Type 3"
  "texlive-fonts-extra-doc/dingbat.pdf 1 0 pdfTeX, Type 3"
  "r-doc-pdf/R-data.pdf 1 0 pdfTeX, Type 1 text"
  "graphviz-doc/dotguide.pdf 1 0 drawings"
  "debian-history/project-history.ja.pdf 1 0 CJK, xdvipdfmx"
  "texlive-lang-french/couverture.pdf 1 0 many images"
  "python3-sasview/simultaneous_1d_fitting_in_sasview_v5.pdf 1 0 screenshots"
  "npm-pdftron-samples/newsletter.pdf 1 0 Distiller, photos"
  "gutenprint-doc/gutenprint-users-manual.pdf 1 30 LibreOffice"
  "context/metafun-s.pdf 1 30 MetaPost, transparency"
  "texlive-pictures-doc/pgfmanual.pdf 1 30 pgf, shadings"
  "swig4.0-doc/SWIGDocumentation.pdf 1 30 Qt, long text"
)
made="$work/type3-made.pdf"
python3 "$here/type3_pages.py" "$made" --pages 8

# CPU seconds (user + system) of one pinned run; "-" when it fails.
cpu_time() {
  if /usr/bin/time -o "$work/time" -f '%U %S' taskset -c "$cpu" "$@" >/dev/null 2>&1; then
    awk '{printf "%.3f\n", $1 + $2}' "$work/time"
  else
    echo "-"
  fi
}
median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-58s %-28s %5s %8s %8s %6s\n' document kind pages ours_s mutool_s ratio
results="$work/results.tsv"
: > "$results"
run_pair() {  # path first last kind counted
  local path=$1 first=$2 last=$3 kind=$4 counted=$5
  local n
  n=$(mutool info "$path" 2>/dev/null | awk '/^Pages:/ {print $2}')
  [ -n "$n" ] || n=$(python3 -c 'import sys, pikepdf; print(len(pikepdf.open(sys.argv[1]).pages))' "$path")
  [ "$last" = 0 ] || [ "$last" -gt "$n" ] && last=$n
  local ours=() theirs=() r
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/o" "$work/m"
    mkdir -p "$work/o" "$work/m"
    ours+=("$(cpu_time "$tool" render "$path" --dpi "$dpi" --threads 1 --first "$first" --last "$last" --out "$work/o")")
    theirs+=("$(cpu_time mutool draw -q -r "$dpi" -o "$work/m/p%d.png" "$path" "$first-$last")")
  done
  local o m
  o=$(printf '%s\n' "${ours[@]}" | grep -v '^-$' | median)
  m=$(printf '%s\n' "${theirs[@]}" | grep -v '^-$' | median)
  local ratio=-
  [ "$o" != - ] && [ "$m" != - ] && ratio=$(awk -v a="$o" -v b="$m" 'BEGIN {printf "%.2f", a / b}')
  printf '%-58s %-28s %5s %8s %8s %6s\n' "${path#"$corpus"/}" "$kind" "$((last - first + 1))" "$o" "$m" "$ratio"
  [ "$counted" = yes ] && printf '%s\t%s\t%s\n' "$o" "$m" "$ratio" >> "$results"
  return 0
}
for d in "${docs[@]}"; do
  read -r rel first last kind <<<"$d"
  [ -f "$corpus/$rel" ] || { echo "missing: $rel" >&2; continue; }
  run_pair "$corpus/$rel" "$first" "$last" "$kind" yes
done
sort -t$'\t' -k3,3g "$results" | awk -F'\t' '$3 != "-" {o += $1; m += $2; r[++n] = $3} END {
  med = n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
  worst = r[n]
  printf "over %d documents: total ours %.2f s, mutool %.2f s, total ratio %.2f; median ratio %.2f, worst %.2f\n", n, o, m, o / m, med, worst
}'
run_pair "$made" 1 0 "made: all Type 3 (apart)" no
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), CPU $cpu, $runs runs, $dpi dpi"
