#!/usr/bin/env bash
# Runs every benchmark executable of a build folder. Comparison scripts that
# need the corpus live beside this file and are run by hand (see README).
set -euo pipefail
build=${1:-build/release}
shopt -s nullglob
ran=0
for exe in "$build"/bench/*; do
  # Only programs: the folder also holds the build's own subfolders.
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_min_time=0.2
  ran=1
done
[ $ran -eq 1 ] || echo "no benchmarks built"
