#!/usr/bin/env bash
# `folivane-tool render --threads T` against `mutool draw -T T` (banded
# rendering on T threads; one thread: no bands) on the three largest
# documents of a folder (by file size), both pinned with taskset to the same
# cores: wall and CPU time of each run, each one's speed-up over its own one
# thread run, our time over mutool's at the same count, and whether every
# page's PNG of ours is byte-identical to our one-thread page. Both render
# the same pages (--pages, default 100) at the same resolution to PNG files.
# With --runs R each run is repeated R times and the run of median wall time
# is shown. With --matched a run of T threads (ours and mutool's) is pinned
# to the first T CPUs of the list instead of all of them: T threads on T
# cores, as the speed-up goals are stated.
#
#   bench/compare/threads_speed.sh [--tool PATH] [--dpi N] [--pages N] [--cpus LIST] [--matched] [--threads "1 2 3 4"] [--runs R] [FOLDER]
#
# Defaults: the release build, 150 dpi, 100 pages, CPUs 4-7, thread counts
# 1 2 3 4, 1 run, the dev corpus's real/ folder. Wall times mean little on a
# loaded machine: the load average is printed with them (see
# bench/render/band_balance for figures from per-tile CPU time).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
dpi=150
pages=100
cpus=4-7
runs=1
matched=0
counts="1 2 3 4"
folder=${FOLIVANE_CORPUS}/real
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --matched) matched=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --threads) counts=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
work=$(mktemp -d /tmp/threads-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT

command -v mutool >/dev/null || { echo "mutool is not installed" >&2; exit 77; }
# The CPUs of the list, one per line (ranges and commas as taskset takes them).
cpu_list=$(echo "$cpus" | tr ',' '\n' | awk -F- '{ if (NF == 2) for (c = $1; c <= $2; c++) print c; else print $1 }')
# The CPUs a run of T threads is pinned to.
cpus_for() {  # T
  if [ "$matched" = 1 ]; then echo "$cpu_list" | head -n "$1" | paste -sd, -; else echo "$cpus"; fi
}
# The run of median wall time of a command on CPUS: "wall user sys".
timed() {  # CPUS COMMAND...
  local on=$1; shift
  : > "$work/times"
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f '%e %U %S' taskset -c "$on" "$@" >/dev/null 2>&1 || true
    cat "$work/time" >> "$work/times"
  done
  sort -n "$work/times" | sed -n "$(((runs + 1) / 2))p"
}

printf '%-40s %5s %7s %8s %8s %7s %9s %8s %7s %6s %s\n' document pages threads wall_s cpu_s speedup mutool_s m_cpu_s m_speed ratio pages_identical
while IFS= read -r doc; do
  base=""
  mbase=""
  for t in $counts; do
    rm -rf "$work/t$t" "$work/m$t"
    mkdir -p "$work/m$t"
    read -r wall user sys < <(timed "$(cpus_for "$t")" "$tool" render "$doc" --dpi "$dpi" --threads "$t" --first 1 --last "$pages" --out "$work/t$t")
    if [ "$t" = 1 ]; then
      read -r mwall muser msys < <(timed "$(cpus_for "$t")" mutool draw -q -r "$dpi" -o "$work/m$t/p%d.png" "$doc" "1-$pages")
    else
      read -r mwall muser msys < <(timed "$(cpus_for "$t")" mutool draw -q -T "$t" -r "$dpi" -o "$work/m$t/p%d.png" "$doc" "1-$pages")
    fi
    [ -n "$base" ] || base=$wall
    [ -n "$mbase" ] || mbase=$mwall
    n=$(find "$work/t$t" -name '*.png' | wc -l)
    first=$(set -- $counts; echo "$1")
    same=-
    if [ "$t" != "$first" ]; then
      same=0
      for f in "$work"/t"$first"/*.png; do cmp -s "$f" "$work/t$t/${f##*/}" && same=$((same + 1)); done
      same="$same/$n"
    fi
    printf '%-40s %5s %7s %8s %8.2f %7s %9s %8.2f %7s %6s %s\n' "${doc#"$folder"/}" "$n" "$t" "$wall" \
      "$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')" "$(awk -v a="$base" -v b="$wall" 'BEGIN {printf "%.2f", a / b}')" \
      "$mwall" "$(awk -v u="$muser" -v s="$msys" 'BEGIN {print u + s}')" "$(awk -v a="$mbase" -v b="$mwall" 'BEGIN {printf "%.2f", a / b}')" \
      "$(awk -v a="$wall" -v b="$mwall" 'BEGIN {printf "%.2f", a / b}')" "$same"
    rm -rf "$work/m$t"
  done
  for t in $counts; do rm -rf "$work/t$t"; done
done < <(find "$folder" -name '*.pdf' -printf '%s\t%p\n' | sort -rn | head -3 | cut -f2)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), CPUs $cpus$([ "$matched" = 1 ] && echo ", T threads on the first T"), $dpi dpi"
