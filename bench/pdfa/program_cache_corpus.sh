#!/usr/bin/env bash
# The font steps' decoded-program cache over the corpus: every real/ file
# converted at LEVEL (2b by default) twice by pdfa_program_cache_convert,
# with the cache and decoding at every read. Prints a line per file (the
# runner's: same or DIFFERENT bytes, programs, reads, decodes, font-step and
# whole-run milliseconds with and without the cache) and the totals, and
# fails when any output differs. Files that do not open for conversion
# (encrypted, unreadable) are counted apart.
#
#   bench/pdfa/program_cache_corpus.sh [LEVEL]
#
# BIN names the runner (build/release/bench/pdfa_program_cache_convert by
# default); JOBS runs that many files at once (3).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BIN:-$root/build/release/bench/pdfa_program_cache_convert}"
[ -x "$bin" ] || { echo "program_cache_corpus.sh: build pdfa_program_cache_convert ($bin)" >&2; exit 77; }
corpus="${FOLIVANE_CORPUS}"
[ -d "$corpus/real" ] || { echo "program_cache_corpus.sh: $corpus/real missing" >&2; exit 77; }
level="${1:-2b}"
jobs="${JOBS:-3}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
total=$(find "$corpus/real" -name '*.pdf' | wc -l)
find "$corpus/real" -name '*.pdf' -print0 | sort -z |
  xargs -0 -P "$jobs" -I{} sh -c 'timeout 600 "$0" "$1" "$2" 2>/dev/null || true' "$bin" {} "$level" >"$out"
sort "$out"
# A file without a line crashed or timed out: it counts as differing.
awk -F'\t' -v total="$total" '$2 == "FAILED" { failed++; next }
  { n++; if ($2 != "same") diff++; p += $3; r += $4; d += $5; fc += $6; fu += $7; ac += $8; au += $9 }
  END { lost = total - n - failed; diff += lost
        printf "files %d: %d converted, outputs differing %d (%d without a line), not converted %d\n", total, n, diff, lost, failed
        printf "programs %d, reads %d, decodes %d\n", p, r, d
        printf "font steps %.0f ms with the cache, %.0f ms without; all steps %.0f ms and %.0f ms\n", fc, fu, ac, au
        exit diff > 0 }' "$out"
