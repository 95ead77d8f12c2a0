#!/usr/bin/env bash
# The whole PDF/A-2b conversion against ghostscript's on every file of a
# corpus folder: for each PDF, folivane-tool pdfa-convert --level 2b and
# peer.sh (ghostscript, PDF/A-2b) run in turn on the same CPU (taskset),
# with wall time and peak RSS (/usr/bin/time -v) of each, the output sizes,
# and the ratios ours / ghostscript's. JOBS files go at once, each on its
# own CPU of the list. The summary gives the median and the largest time
# and RSS ratios over the files both converted, and how many are above 3x
# (time) and 2x (RSS); the load average is printed at the start and end.
#
#   bench/pdfa/corpus_vs_gs.sh [--cpus 4,5,6] [--out DIR] [FOLDER|PDF...]
#
# FOLDER defaults to the dev corpus's real/ folder. TOOL names the program
# (build/release/bin/folivane-tool by default). Each run gets 600 s.
# DIR (default /tmp/corpus-vs-gs) keeps results.tsv; outputs are deleted.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
tool="${TOOL:-$root/build/release/bin/folivane-tool}"
cpus="4,5,6"
out=/tmp/corpus-vs-gs
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ -x "$tool" ] || { echo "corpus_vs_gs.sh: build folivane-tool ($tool)" >&2; exit 77; }
for t in gs taskset /usr/bin/time; do command -v $t >/dev/null || { echo "corpus_vs_gs.sh: $t missing" >&2; exit 77; }; done
[ ${#inputs[@]} -gt 0 ] || inputs=("${FOLIVANE_CORPUS}/real")
files=()
for i in "${inputs[@]}"; do
  if [ -d "$i" ]; then while IFS= read -r f; do files+=("$f"); done < <(find "$i" -name '*.pdf' | sort); else files+=("$i"); fi
done
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
IFS=, read -r -a cpu_list <<<"$cpus"

# One file on one CPU: prints the row.
one() {
  local cpu=$1 file=$2 n=$3 d="$work/$3"
  mkdir -p "$d"
  local o_ms o_rss o_rc g_ms g_rss g_rc start
  start=$(date +%s%N)
  /usr/bin/time -v -o "$d/t1" taskset -c "$cpu" timeout 600 "$tool" pdfa-convert "$file" "$d/ours.pdf" --level 2b >/dev/null 2>"$d/e1" && o_rc=0 || o_rc=$?
  o_ms=$((($(date +%s%N) - start) / 1000000))
  o_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$d/t1")
  start=$(date +%s%N)
  /usr/bin/time -v -o "$d/t2" taskset -c "$cpu" timeout 600 bash "$here/peer.sh" "$file" "$d/gs.pdf" 2b >/dev/null 2>"$d/e2" && g_rc=0 || g_rc=$?
  g_ms=$((($(date +%s%N) - start) / 1000000))
  g_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$d/t2")
  local o_bytes=- g_bytes=- tr=- rr=-
  [ $o_rc = 0 ] && [ -f "$d/ours.pdf" ] && o_bytes=$(stat -c %s "$d/ours.pdf")
  [ $g_rc = 0 ] && [ -f "$d/gs.pdf" ] && g_bytes=$(stat -c %s "$d/gs.pdf")
  if [ $o_rc = 0 ] && [ $g_rc = 0 ]; then
    tr=$(awk -v a="$o_ms" -v b="$g_ms" 'BEGIN { printf "%.3f", a / (b > 0 ? b : 1) }')
    rr=$(awk -v a="$o_rss" -v b="$g_rss" 'BEGIN { printf "%.3f", a / (b > 0 ? b : 1) }')
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${file#"${FOLIVANE_CORPUS}"/}" \
    "$o_rc" "$o_ms" "$o_rss" "$o_bytes" "$g_rc" "$g_ms" "$g_rss" "$g_bytes" "$tr" "$rr" >"$d/row"
  rm -f "$d/ours.pdf" "$d/gs.pdf"
}

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg); ${#files[@]} files on CPUs $cpus"
printf 'file\tours_rc\tours_ms\tours_rss_kb\tours_bytes\tgs_rc\tgs_ms\tgs_rss_kb\tgs_bytes\ttime_ratio\trss_ratio\n' >"$out/results.tsv"
# A simple pool: one background job per CPU, each taking the next file.
next=0
declare -A busy=()
while [ $next -lt ${#files[@]} ] || [ ${#busy[@]} -gt 0 ]; do
  for cpu in "${cpu_list[@]}"; do
    pid=${busy[$cpu]:-}
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then wait "$pid" || true; unset "busy[$cpu]"; pid=""; fi
    if [ -z "$pid" ] && [ $next -lt ${#files[@]} ]; then
      one "$cpu" "${files[$next]}" "$next" &
      busy[$cpu]=$!
      next=$((next + 1))
    fi
  done
  sleep 0.2
done
for ((n = 0; n < ${#files[@]}; n++)); do cat "$work/$n/row"; done >>"$out/results.tsv"
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -F'\t' 'NR > 1 {
    if ($2 != 0) ours_failed++
    if ($6 != 0) gs_failed++
    if ($10 != "-") { n++; t[n] = $10; r[n] = $11; if ($10 > 3) over3++; if ($11 > 2) rss_over2++
                      if ($10 > tmax) { tmax = $10; tfile = $1 } if ($11 > rmax) { rmax = $11; rfile = $1 } }
  }
  function median(a, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    printf "files both converted: %d (ours failed %d, ghostscript failed %d)\n", n, ours_failed, gs_failed
    if (n == 0) exit 1
    printf "time ours/gs: median %.3f, largest %.3f (%s), above 3x: %d\n", median(t, n), tmax, tfile, over3
    printf "peak RSS ours/gs: median %.3f, largest %.3f (%s), above 2x: %d\n", median(r, n), rmax, rfile, rss_over2
  }' "$out/results.tsv"
echo "rows: $out/results.tsv"
