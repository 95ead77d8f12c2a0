#!/usr/bin/env bash
# How rendering scales with threads on as many cores, for one or two builds:
# 1, 3 and 4 threads, each run pinned with taskset to the first T CPUs of
# --cpus, on the three largest documents of the corpus at 150 dpi. Two ways
# of rendering are timed:
#
#   pages  `folivane-tool render --threads T` over the first --pages pages:
#          pages drawn side by side, each written to a PNG file (whole
#          process; CPU time from /usr/bin/time);
#   bands  `render_threads`: the same pages one after another, each drawn in
#          bands on T threads as the viewer draws a page (the renders alone,
#          the opening left out).
#
# Every run is repeated --runs times, the builds and thread counts taken in
# turn so that a change in the machine's load falls on all of them, and the
# median wall and CPU times are printed with the speed-up over one thread
# (wall time at 1 over wall time at T) and the CPU ratio (CPU time at T over
# CPU time at 1: what the threads cost beyond the work). The pages must come
# out the same: the PNG files of each count against those of one thread
# (pages), the hash of every page's pixels (bands, across builds as well).
# Beside them, others_s: the CPU time the pinned CPUs spent on anything but
# the run itself while it ran (from /proc/stat). A run of T threads on T
# CPUs is only as fast as the CPUs left to it: where others_s is more than a
# few hundredths, another process shared them and the speed-up is the
# machine's, not the renderer's.
#
#   bench/render/threads_scaling.sh [--build DIR]... [--dpi N] [--pages N] [--runs R]
#       [--cpus LIST] [--threads "1 3 4"] [--modes "pages bands"] [DOC...]
#
# A build DIR holds folivane-tool and render_threads (a release build's bin/
# and bench/ are looked in too); the default is this tree's build/release.
# Give --build twice to compare a build before a change with one after.
# Defaults: 150 dpi, 100 pages, 5 runs, CPUs 9-12, the three largest PDFs
# under ${FOLIVANE_CORPUS}.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
builds=()
dpi=150
pages=100
runs=5
cpus=9-12
counts="1 3 4"
modes="pages bands"
docs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) builds+=("$2"); shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --threads) counts=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    -h|--help) sed -n '2,34p' "$0"; exit 0 ;;
    *) docs+=("$1"); shift ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || builds=("$root/build/release")
if [ ${#docs[@]} -eq 0 ]; then
  while IFS= read -r f; do docs+=("$f"); done < <(find "$FOLIVANE_CORPUS" -name '*.pdf' -printf '%s\t%p\n' | sort -rn | head -3 | cut -f2)
fi
[ ${#docs[@]} -gt 0 ] || { echo "no documents (set FOLIVANE_CORPUS or name them)" >&2; exit 77; }

# The program NAME of a build folder.
program() {  # DIR NAME
  local p
  for p in "$1/$2" "$1/bin/$2" "$1/bench/$2"; do
    [ -x "$p" ] && { echo "$p"; return; }
  done
  echo "no $2 in $1" >&2
  exit 1
}
for b in "${builds[@]}"; do
  for m in $modes; do
    case "$m" in
      pages) program "$b" folivane-tool >/dev/null ;;
      bands) program "$b" render_threads >/dev/null ;;
      *) echo "unknown mode $m" >&2; exit 2 ;;
    esac
  done
done

work=$(mktemp -d /tmp/threads-scaling.XXXXXX)
trap 'rm -rf "$work"' EXIT
cpu_list=$(echo "$cpus" | tr ',' '\n' | awk -F- '{ if (NF == 2) for (c = $1; c <= $2; c++) print c; else print $1 }')
cpus_for() { echo "$cpu_list" | head -n "$1" | paste -sd, -; }
ticks=$(getconf CLK_TCK)
# Busy seconds of the CPUs of a comma list so far: user, nice, system, irq,
# softirq and steal time.
busy() {  # LIST
  awk -v list=",$1," -v hz="$ticks" '$1 ~ /^cpu[0-9]+$/ && index(list, "," substr($1, 4) ",") {
    s += $2 + $3 + $4 + $7 + $8 + $9 } END {printf "%.2f", s / hz}' /proc/stat
}

# One run; appends "build mode doc threads wall cpu" to $work/times and
# keeps what shows the pixels (PNG files of the first run, hashes).
run_one() {  # BUILD_INDEX MODE DOC_INDEX THREADS RUN
  local bi=$1 mode=$2 di=$3 t=$4 r=$5 doc=${docs[$3]} on wall cpu line busy0 busy1 others
  on=$(cpus_for "$t")
  busy0=$(busy "$on")
  if [ "$mode" = pages ]; then
    local out="$work/png-$bi-$di-$t"
    rm -rf "$out"
    /usr/bin/time -o "$work/time" -f '%e %U %S' taskset -c "$on" "$(program "${builds[$bi]}" folivane-tool)" \
      render "$doc" --dpi "$dpi" --threads "$t" --first 1 --last "$pages" --out "$out" >/dev/null 2>"$work/err" ||
      { echo "render failed: build $bi, $doc, $t threads" >&2; cat "$work/err" >&2; }
    read -r wall user sys < "$work/time"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')
    # Only the first run's files are compared; later runs are removed.
    if [ "$r" = 1 ]; then mv "$out" "$work/keep-$bi-$di-$t"; else rm -rf "$out"; fi
  else
    line=$(RENDER_THREADS_PAGES=1 taskset -c "$on" "$(program "${builds[$bi]}" render_threads)" "$dpi" 1 "$pages" "$t" "$doc")
    read -r _ _ _ wall _ cpu _ _ <<< "$(echo "$line" | head -1)"
    echo "$line" | tail -n +2 > "$work/hash-$bi-$di-$t-$r"
  fi
  busy1=$(busy "$on")
  # The render threads' own time is the process's (bands: the renders
  # only, so its opening counts as another's; a few hundredths).
  others=$(awk -v a="$busy0" -v b="$busy1" -v c="$cpu" 'BEGIN {d = b - a - c; printf "%.2f", (d > 0 ? d : 0)}')
  echo "$bi $mode $di $t $wall $cpu $others" >> "$work/times"
}

: > "$work/times"
for r in $(seq "$runs"); do
  for di in "${!docs[@]}"; do
    for mode in $modes; do
      for t in $counts; do
        for bi in "${!builds[@]}"; do run_one "$bi" "$mode" "$di" "$t" "$r"; done
      done
    done
  done
done

median() { sort -g | awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
first=$(set -- $counts; echo "$1")
printf '%-6s %-34s %-6s %7s %8s %8s %8s %9s %9s %s\n' mode document build threads wall_s cpu_s speedup cpu_ratio others_s pixels
status=0
for mode in $modes; do
  for di in "${!docs[@]}"; do
    for bi in "${!builds[@]}"; do
      base_wall=""
      base_cpu=""
      for t in $counts; do
        wall=$(awk -v b="$bi" -v m="$mode" -v d="$di" -v t="$t" '$1 == b && $2 == m && $3 == d && $4 == t {print $5}' "$work/times" | median)
        cpu=$(awk -v b="$bi" -v m="$mode" -v d="$di" -v t="$t" '$1 == b && $2 == m && $3 == d && $4 == t {print $6}' "$work/times" | median)
        others=$(awk -v b="$bi" -v m="$mode" -v d="$di" -v t="$t" '$1 == b && $2 == m && $3 == d && $4 == t {print $7}' "$work/times" | median)
        [ -n "$base_wall" ] || { base_wall=$wall; base_cpu=$cpu; }
        same=-
        if [ "$mode" = pages ] && [ "$t" != "$first" ]; then
          n=0; k=0
          for f in "$work/keep-$bi-$di-$first"/*.png; do
            n=$((n + 1))
            cmp -s "$f" "$work/keep-$bi-$di-$t/${f##*/}" && k=$((k + 1))
          done
          same="$k/$n"
          [ "$k" = "$n" ] || status=1
        elif [ "$mode" = bands ]; then
          # Every run of every count and build against the first build's
          # first run at the first count.
          n=$(wc -l < "$work/hash-0-$di-$first-1")
          k=$n
          for h in "$work"/hash-"$bi"-"$di"-"$t"-*; do
            cmp -s "$h" "$work/hash-0-$di-$first-1" || { k=$(( k - $(diff "$h" "$work/hash-0-$di-$first-1" | grep -c '^<' || true) )); status=1; }
          done
          same="$k/$n"
        fi
        printf '%-6s %-34s %-6s %7s %8.3f %8.3f %8.2f %9.2f %9.2f %s\n' "$mode" "$(basename "${docs[$di]}")" "$bi" "$t" "$wall" "$cpu" \
          "$(awk -v a="$base_wall" -v b="$wall" 'BEGIN {printf "%.2f", a / b}')" \
          "$(awk -v a="$base_cpu" -v b="$cpu" 'BEGIN {printf "%.2f", b / a}')" "$others" "$same"
      done
    done
  done
done
for bi in "${!builds[@]}"; do echo "build $bi: ${builds[$bi]}"; done
echo "$runs runs each (medians), $pages pages at $dpi dpi, T threads on CPUs $(cpus_for "$(echo $counts | awk '{print $NF}')") (first T), load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
