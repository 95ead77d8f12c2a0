#!/usr/bin/env bash
# Open plus page count over every file of a folder, whole process, warm
# cache: `folivane-tool info` against `qpdf --show-npages` and `mutool info`,
# timed with hyperfine. Prints one line per file (mean wall times, the mean
# CPU time of each, and our ratio to the faster peer by wall and by CPU),
# then the median ratios and the worst files. Optionally a second tool
# (an older build) is timed beside ours.
#
#   bench/open/run_corpus_peers.sh [-t TOOL] [-o OLD_TOOL] [-r RUNS] [FOLDER]
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

tool=build/release/bin/folivane-tool
old=""
runs=10
while [[ $# -gt 0 && "$1" == -* ]]; do
  case $1 in
    -t) tool=$2; shift 2 ;;
    -o) old=$2; shift 2 ;;
    -r) runs=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
folder=${1:-${FOLIVANE_CORPUS}/real}
for cmd in hyperfine mutool qpdf jq; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 2; }
done
[[ -x "$tool" ]] || { echo "no tool at $tool (build folivane-tool first)" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
: >"$out/rows"
while IFS= read -r -d '' f; do
  # Files a peer cannot open are timed all the same: the peer's failure is
  # fast and counts against us, never for us.
  cmds=(-n ours "$tool info '$f'" -n qpdf "qpdf --show-npages '$f'" -n mutool "mutool info '$f'")
  [[ -n "$old" ]] && cmds+=(-n old "$old info '$f'")
  hyperfine -N -i --warmup 2 --min-runs "$runs" --export-json "$out/r.json" "${cmds[@]}" >/dev/null 2>&1 || continue
  get() { jq -r ".results[] | select(.command==\"$1\") | $2" "$out/r.json"; }
  o=$(get ours .mean) oc=$(get ours '(.user + .system)')
  q=$(get qpdf .mean) qc=$(get qpdf '(.user + .system)')
  m=$(get mutool .mean) mc=$(get mutool '(.user + .system)')
  p=0
  [[ -n "$old" ]] && p=$(get old .mean)
  echo "$(basename "$f") $o $oc $q $qc $m $mc $p" >>"$out/rows"
done < <(find "$folder" -name '*.pdf' -type f -print0 | sort -z)

awk -v with_old="$([[ -n "$old" ]] && echo 1 || echo 0)" '
function median(a, n,   i, j, t) {
  for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
  best = $4 < $6 ? $4 : $6; best_cpu = $5 < $7 ? $5 : $7
  n++; r[n] = $2 / best; rc[n] = $3 / best_cpu; name[n] = $1; wr[n] = r[n]
  if (with_old) ro[n] = $8 / best
  printf "%-40s ours %7.2f ms (cpu %6.2f)  qpdf %7.2f (%6.2f)  mutool %7.2f (%6.2f)  ratio %.2f (cpu %.2f)", \
         $1, $2 * 1000, $3 * 1000, $4 * 1000, $5 * 1000, $6 * 1000, $7 * 1000, r[n], rc[n]
  if (with_old) printf "  old %7.2f ms ratio %.2f", $8 * 1000, ro[n]
  printf "\n"
}
END {
  if (n == 0) exit
  printf "\nfiles %d; median ratio to the faster peer: wall %.2f, cpu %.2f", n, median(r, n), median(rc, n)
  if (with_old) printf "; old build wall %.2f", median(ro, n)
  printf "\n"
}' "$out/rows" | tee "$out/table"
echo "worst files by wall ratio:"
grep ' ratio ' "$out/table" | sort -t' ' -k1,1 | awk '{for (i = 1; i <= NF; i++) if ($i == "ratio") print $(i + 1), $1}' | sort -rn | head -5
