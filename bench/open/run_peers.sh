#!/usr/bin/env bash
# Whole-process timings of opening a document and counting its pages:
# `folivane-tool info` against `mutool info` and `qpdf --show-npages`, on the
# three largest files of the corpus (or the files given), with hyperfine.
# Prints each file's means and our ratio to the faster peer (below 1 is
# faster than both). A second line per file times the walk over every object
# with every stream decoded (`folivane-tool walk`, which also reads every
# page's content) against `qpdf --check`, qpdf's own pass over all objects
# and streams. The mean CPU time (user + system) is given beside each wall
# time, as wall times of threaded programs swing on a busy machine.
#
#   bench/open/run_peers.sh [-t TOOL] [FILE...]
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

tool=build/release/bin/folivane-tool
if [[ "${1:-}" == "-t" ]]; then
  tool=$2
  shift 2
fi
corpus=${FOLIVANE_CORPUS}/real
if [[ $# -eq 0 ]]; then
  mapfile -t files < <(find "$corpus" -name '*.pdf' -type f -printf '%s %p\n' | sort -n | tail -3 | cut -d' ' -f2-)
else
  files=("$@")
fi
for cmd in hyperfine mutool qpdf jq; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 2; }
done
[[ -x "$tool" ]] || { echo "no tool at $tool (build folivane-tool first)" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for f in "${files[@]}"; do
  hyperfine -N --warmup 3 --min-runs 15 --export-json "$out/r.json" \
    -n ours "$tool info '$f'" \
    -n mutool "mutool info '$f'" \
    -n qpdf "qpdf --show-npages '$f'" >/dev/null 2>&1
  mean() { jq ".results[] | select(.command==\"$1\") | .mean" "$out/r.json"; }
  cpu() { jq ".results[] | select(.command==\"$1\") | (.user + .system)" "$out/r.json"; }
  ours=$(mean ours) ours_cpu=$(cpu ours)
  mutool=$(mean mutool) mutool_cpu=$(cpu mutool)
  qpdf=$(mean qpdf) qpdf_cpu=$(cpu qpdf)
  pages=$("$tool" info "$f" | jq .pages)
  awk -v f="$(basename "$f")" -v p="$pages" -v o="$ours" -v m="$mutool" -v q="$qpdf" \
    -v oc="$ours_cpu" -v mc="$mutool_cpu" -v qc="$qpdf_cpu" 'BEGIN {
    best = m < q ? m : q
    best_cpu = mc < qc ? mc : qc
    printf "%-24s %5d pages  open: ours %7.2f ms (cpu %6.2f)  mutool %7.2f (%6.2f)  qpdf %7.2f (%6.2f)  ours/faster peer %.2f (cpu %.2f)\n",
           f, p, o * 1000, oc * 1000, m * 1000, mc * 1000, q * 1000, qc * 1000, o / best, oc / best_cpu
  }'
  hyperfine -N -i --warmup 1 --min-runs 5 --export-json "$out/r.json" \
    -n ours "$tool walk '$f'" \
    -n qpdf "qpdf --check '$f'" >/dev/null 2>&1 || true
  ours=$(mean ours) ours_cpu=$(cpu ours)
  qpdf=$(mean qpdf) qpdf_cpu=$(cpu qpdf)
  awk -v f="$(basename "$f")" -v o="$ours" -v q="$qpdf" -v oc="$ours_cpu" -v qc="$qpdf_cpu" 'BEGIN {
    printf "%-24s              walk: ours %7.2f ms (cpu %6.2f)  qpdf --check %7.2f (%6.2f)  ratio %.2f (cpu %.2f)\n",
           f, o * 1000, oc * 1000, q * 1000, qc * 1000, o / q, oc / qc
  }'
done
