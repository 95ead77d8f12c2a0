#!/usr/bin/env bash
# Runs every benchmark executable of a build folder. Comparison scripts that
# need the corpus live beside this file and are run by hand (see README).
#
# Benchmarks that measure a document take FOLIVANE_BENCH_PDF; without it they
# get the bundled sample. A benchmark that stops with an error (Google
# Benchmark's "ERROR OCCURRED") or a program that fails makes the run fail,
# after all the others have run.
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")/.." && pwd)
export FOLIVANE_BENCH_PDF=${FOLIVANE_BENCH_PDF:-$here/tests/fixtures/sample.pdf}
shopt -s nullglob
ran=0
failed=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for exe in "$build"/bench/*; do
  # Only programs: the folder also holds the build's own subfolders.
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  # Only Google Benchmark programs: the corpus and comparison tools built
  # beside them (manip_corpus, tagged_report, ...) take files of their own.
  readelf -d "$exe" 2>/dev/null | grep -q 'libbenchmark' || { echo "-- $(basename "$exe"): not a benchmark program, skipped"; continue; }
  echo "== $(basename "$exe")"
  status=0
  "$exe" --benchmark_min_time=0.2 2>&1 | tee "$log" || status=$?
  if [ "$status" -ne 0 ] || grep -q "ERROR OCCURRED" "$log"; then failed+=("$(basename "$exe")"); fi
  ran=$((ran + 1))
done
[ $ran -gt 0 ] || { echo "no benchmarks built"; exit 1; }
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: $ran programs, ${#failed[@]} with errors: ${failed[*]}"
  exit 1
fi
echo "bench: $ran programs, all ran to completion"
