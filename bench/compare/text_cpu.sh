#!/usr/bin/env bash
# CPU time of plain text extraction of whole documents: folivane-tool text
# (one or two builds) against mutool draw -F txt and pdftotext, measured with
# `perf stat -e task-clock` (whole process). For each document the programs
# run back to back, RUNS times each, so swings of the machine's load hit
# them alike. Documents for which pdftotext finds no text are left out.
#
#   bench/compare/text_cpu.sh [--runs N] [--before TOOL] [--tool TOOL] [FOLDER]
#
# TOOL defaults to build/release/bin/folivane-tool, FOLDER to
# ${FOLIVANE_CORPUS}/real, RUNS to 3. With --before, the summary gives both builds.
# Prints one line per document (mean ms of each program) and the medians,
# the median ratios and the number of documents where ours is faster.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool="$root/build/release/bin/folivane-tool"
before=""
runs=3
dir=${FOLIVANE_CORPUS}/real
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) dir=$1; shift ;;
  esac
done
[ -x "$tool" ] || { echo "no folivane-tool at $tool (use --tool)" >&2; exit 1; }
[ -z "$before" ] || [ -x "$before" ] || { echo "no folivane-tool at $before" >&2; exit 1; }
for cmd in perf pdftotext mutool python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done

# Mean task-clock milliseconds of RUNS runs of a command.
cpu_ms() {
  local total=0 ms
  for _ in $(seq "$runs"); do
    ms=$(perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ {print $1}' | tail -1)
    total=$(python3 -c "print($total + ${ms:-0})")
  done
  python3 -c "print(round($total / $runs, 2))"
}

out=$(mktemp /tmp/compare-text-cpu-XXXXXX)
trap 'rm -f "$out"' EXIT
while IFS= read -r doc; do
  [ -n "$(pdftotext -q "$doc" - 2>/dev/null | tr -d '[:space:]' | head -c 1)" ] || continue
  ours=$(cpu_ms "$tool" text "$doc")
  old=-
  [ -z "$before" ] || old=$(cpu_ms "$before" text "$doc")
  mu=$(cpu_ms mutool draw -q -F txt -o /dev/null "$doc")
  pt=$(cpu_ms pdftotext -q "$doc" /dev/null)
  printf '%s\t%s\t%s\t%s\t%s\n' "$ours" "$old" "$mu" "$pt" "${doc#"$dir"/}" | tee -a "$out"
done < <(find "$dir" -name '*.pdf' | sort)

python3 - "$out" <<'PY'
import statistics, sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
ours = [float(r[0]) for r in rows]
old = [float(r[1]) for r in rows] if rows and rows[0][1] != "-" else None
mu = [float(r[2]) for r in rows]
pt = [float(r[3]) for r in rows]
n = len(rows)
def line(name, xs):
    ratio_mu = statistics.median(a / b for a, b in zip(xs, mu))
    ratio_pt = statistics.median(a / b for a, b in zip(xs, pt))
    fast_mu = sum(a < b for a, b in zip(xs, mu))
    fast_pt = sum(a < b for a, b in zip(xs, pt))
    print(f"{name}: median {statistics.median(xs):.1f} ms; ratio to mutool {ratio_mu:.2f}, to pdftotext {ratio_pt:.2f};"
          f" faster than mutool on {fast_mu}/{n}, than pdftotext on {fast_pt}/{n}; total {sum(xs) / 1000:.1f} s")
print(f"{n} documents with text, task-clock ms, mean of the runs")
if old:
    line("before", old)
line("ours", ours)
print(f"mutool: median {statistics.median(mu):.1f} ms, total {sum(mu) / 1000:.1f} s;"
      f" pdftotext: median {statistics.median(pt):.1f} ms, total {sum(pt) / 1000:.1f} s")
PY
