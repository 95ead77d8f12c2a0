#!/usr/bin/env bash
# The "subset_fonts" step's time on the 20 largest real corpus files with
# embedded fonts (manifest.tsv: no non-embedded font, some font type),
# against qpdf --qdf's wall time on the same file: one line per file with
# both and the step's program count and bytes saved.
#
#   bench/pdfa/subset_step_bench.sh     (TOOL: build/rel/bin/folivane-tool)
#
# Run pinned with taskset; the goal is the step within qpdf's time.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/rel/bin/folivane-tool}"
[ -x "$tool" ] || { echo "subset_step_bench.sh: build folivane-tool ($tool)" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "subset_step_bench.sh: qpdf missing" >&2; exit 77; }
corpus="${FOLIVANE_CORPUS}"
[ -f "$corpus/manifest.tsv" ] || { echo "subset_step_bench.sh: $corpus/manifest.tsv missing" >&2; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
awk -F'\t' 'NR > 1 && $2 ~ /^real/ && $11 != "none" && $11 != "" && $12 == 0 { print $4 "\t" $2 }' \
  "$corpus/manifest.tsv" | sort -rn | head -20 |
while IFS=$'\t' read -r size path; do
  f="$corpus/$path"
  /usr/bin/time -o "$work/qpdf.time" -f "%e" qpdf --qdf "$f" "$work/q.pdf" >/dev/null 2>&1 || true
  report=$("$tool" pdfa-convert "$f" "$work/o.pdf" --level 2b --steps-csv "$work/steps.csv" 2>/dev/null |
    grep -o '"programs_subsetted":[0-9]*,"subset_bytes_saved":[0-9]*' || true)
  step=$(grep '^subset_fonts,' "$work/steps.csv" 2>/dev/null | cut -d, -f2 || true)
  printf '%s\t%s bytes\tsubset_fonts %s ms\tqpdf --qdf %s s\t%s\n' "$path" "$size" "${step:--}" \
    "$(tail -1 "$work/qpdf.time")" "$report"
  rm -f "$work/q.pdf" "$work/o.pdf" "$work/steps.csv"
done
