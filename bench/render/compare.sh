#!/bin/bash
# Single-threaded page rendering at 150 dpi, whole process, against mutool
# draw and pdftoppm: every tool renders the same pages of each document to
# PNG files, timed with hyperfine. Prints one line per document with the mean
# times and our time divided by theirs, then the median ratios. With --threads
# it also times a large page on all cores against one thread.
#
#   bench/render/compare.sh [--tool PATH] [--pages N] [--runs N] [--threads] [DOC...]
#
# DOC defaults to a set of corpus documents under ${FOLIVANE_CORPUS}/real.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool="$root/build/release/bin/folivane-tool"
pages=5
runs=5
threads=0
docs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --threads) threads=1; shift ;;
    *) docs+=("$1"); shift ;;
  esac
done
corpus=${FOLIVANE_CORPUS}/real
if [ ${#docs[@]} -eq 0 ]; then
  docs=(
    "$corpus/graphviz-doc/dotguide.pdf"
    "$corpus/ettercap-common/ettercap_curses.8.pdf"
    "$corpus/glpk-doc/cnfsat.pdf"
    "$corpus/npm-pdf-parse/04-valid.pdf"
    "$corpus/asymptote-doc/TeXShopAndAsymptote.pdf"
    "$corpus/npm-pdf-parse/02-valid.pdf"
    "$corpus/npm-pdftron-samples/US061222892-a.pdf"
    "$corpus/npm-pdftron-samples/lorem_ipsum.pdf"
  )
fi
for cmd in hyperfine mutool pdftoppm; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "no folivane-tool at $tool (use --tool)" >&2; exit 1; }

work=$(mktemp -d /tmp/render-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export PDF_RENDER_THREADS=1

mean_of() {  # hyperfine JSON export -> mean seconds of command $2
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$1" "$2"
}

printf '%-44s %5s %9s %9s %9s %8s %8s\n' document pages ours_s mutool_s ppm_s /mutool /pdftoppm
ratios_m=()
ratios_p=()
for doc in "${docs[@]}"; do
  [ -f "$doc" ] || { echo "missing $doc" >&2; continue; }
  n=$(pdfinfo "$doc" 2>/dev/null | awk '/^Pages:/ {print $2}')
  [ -n "$n" ] || n=1
  last=$(( n < pages ? n : pages ))
  out="$work/out"; mkdir -p "$out"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/h.json" \
    "$tool render $doc --dpi 150 --out $out --first 1 --last $last --threads 0" \
    "mutool draw -q -r 150 -o $out/m-%d.png $doc 1-$last" \
    "pdftoppm -r 150 -png -f 1 -l $last $doc $out/p" >/dev/null 2>&1 || { echo "hyperfine failed on $doc" >&2; continue; }
  ours=$(mean_of "$work/h.json" 0)
  mut=$(mean_of "$work/h.json" 1)
  ppm=$(mean_of "$work/h.json" 2)
  rm=$(python3 -c "print(f'{$ours/$mut:.2f}')")
  rp=$(python3 -c "print(f'{$ours/$ppm:.2f}')")
  ratios_m+=("$rm"); ratios_p+=("$rp")
  printf '%-44s %5s %9.3f %9.3f %9.3f %8s %8s\n' "${doc#$corpus/}" "$last" "$ours" "$mut" "$ppm" "$rm" "$rp"
  rm -rf "$out"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {if (NR==0) print "-"; else if (NR%2) print a[(NR+1)/2]; else printf "%.2f\n", (a[NR/2]+a[NR/2+1])/2}'; }
echo "median ours/mutool: $(median "${ratios_m[@]}")   median ours/pdftoppm: $(median "${ratios_p[@]}")"

if [ "$threads" = 1 ]; then
  # A large page: the first page of a vector-heavy document at 600 dpi.
  big="$corpus/graphviz-doc/dotguide.pdf"
  out="$work/big"; mkdir -p "$out"
  cores=$(nproc)
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/t.json" \
    "$tool render $big --dpi 600 --out $out --first 1 --last 1 --threads 0" \
    "$tool render $big --dpi 600 --out $out --first 1 --last 1 --threads $cores" >/dev/null 2>&1
  one=$(mean_of "$work/t.json" 0)
  all=$(mean_of "$work/t.json" 1)
  echo "large page (600 dpi): 1 thread $(printf %.3f "$one") s, $cores threads $(printf %.3f "$all") s, speed-up $(python3 -c "print(f'{$one/$all:.2f}')")x"
fi
