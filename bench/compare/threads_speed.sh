#!/usr/bin/env bash
# `folivane-tool render --threads 1/2/4` on the three largest documents of a
# folder (by file size), pinned with taskset to four cores: wall and CPU
# time of each run, the speed-up over one thread, and whether every page's
# PNG is byte-identical to the one-thread page. The page count per document
# is capped (--pages, default 100) so a run stays short. With --runs R each
# count runs R times and the run of median wall time is shown.
#
#   bench/compare/threads_speed.sh [--tool PATH] [--dpi N] [--pages N] [--cpus LIST] [--runs R] [FOLDER]
#
# Defaults: the release build, 150 dpi, 100 pages, CPUs 4-7, 1 run,
# /work/corpus-dev/real. Wall times mean little on a loaded machine: the
# load average is printed with them (see bench/render/band_balance for
# figures from per-tile CPU time).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
dpi=150
pages=100
cpus=4-7
runs=1
folder=/work/corpus-dev/real
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
work=$(mktemp -d /tmp/threads-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT

printf '%-52s %5s %7s %8s %8s %8s %s\n' document pages threads wall_s cpu_s speedup pages_identical
while IFS= read -r doc; do
  base=""
  for t in 1 2 4; do
    : > "$work/times"
    for _ in $(seq "$runs"); do
      rm -rf "$work/t$t"
      /usr/bin/time -o "$work/time" -f '%e %U %S' taskset -c "$cpus" "$tool" render "$doc" --dpi "$dpi" --threads "$t" \
        --first 1 --last "$pages" --out "$work/t$t" >/dev/null 2>&1 || true
      cat "$work/time" >> "$work/times"
    done
    read -r wall user sys < <(sort -n "$work/times" | sed -n "$(((runs + 1) / 2))p")
    [ "$t" = 1 ] && base=$wall
    n=$(find "$work/t$t" -name '*.png' | wc -l)
    same=-
    if [ "$t" != 1 ]; then
      same=0
      for f in "$work"/t1/*.png; do cmp -s "$f" "$work/t$t/${f##*/}" && same=$((same + 1)); done
      same="$same/$n"
    fi
    printf '%-52s %5s %7s %8s %8.2f %8s %s\n' "${doc#"$folder"/}" "$n" "$t" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')" \
      "$(awk -v a="$base" -v b="$wall" 'BEGIN {printf "%.2f", a / b}')" "$same"
  done
done < <(find "$folder" -name '*.pdf' -printf '%s\t%p\n' | sort -rn | head -3 | cut -f2)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), CPUs $cpus, $dpi dpi"
