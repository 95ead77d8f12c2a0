#!/bin/sh
# fc-match for the benchmark's 10 typefaces, whole process, under hyperfine:
# the yardstick for BM_FontconfigStep (which matches the same 10 in-process).
set -eu
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (scripts/setup)"; exit 77; }
hyperfine --warmup 3 --runs 20 -N \
  "sh -c 'fc-match \"Liberation Sans:weight=80:slant=0\"; fc-match \"Liberation Sans:weight=200:slant=0\"; \
fc-match \"Liberation Serif:weight=80:slant=0\"; fc-match \"Liberation Serif:weight=80:slant=100\"; \
fc-match \"Liberation Mono:weight=80:slant=0\"; fc-match \"Arial:weight=80:slant=0\"; \
fc-match \"Times New Roman:weight=200:slant=0\"; fc-match \"Courier New:weight=80:slant=0\"; \
fc-match \"DejaVu Sans:weight=80:slant=0\"; fc-match \"Noto Sans:weight=80:slant=0\"' >/dev/null" \
  "fc-match 'Liberation Sans:weight=80:slant=0'"
