#!/usr/bin/env bash
# AES-256 protection of whole files against qpdf and mutool, one process per
# file, timed with hyperfine (whole process, one thread):
#   folivane-tool rewrite IN OUT --encrypt aes-256 u o --threads 1
#   qpdf --encrypt u o 256 -- IN OUT   (warnings about the input do not stop it)
#   mutool clean -E aes-256 -U u -O o IN OUT
# on the 50 real corpus files around the median size (unencrypted files that
# poppler opens). Every output must pass `qpdf --check --password=u` without
# a warning the input does not have too. Prints one line per file and the
# medians; the goal is folivane at no more than 1.5 x qpdf's median time.
#
#   bench/pdf-manip/encrypt_compare.sh [TOOL] [CORPUS] [FILES] [RUNS]
# TOOL defaults to build/release/bin/folivane-tool, CORPUS to
# ${FOLIVANE_CORPUS}, FILES to 50, RUNS (per command and file) to 5.
set -u
. "$(dirname "$0")/../corpus.sh"
tool=${1:-build/release/bin/folivane-tool}
corpus=${2:-${FOLIVANE_CORPUS}}
count=${3:-50}
runs=${4:-5}
for t in qpdf mutool hyperfine jq; do command -v $t >/dev/null || { echo "$t is not installed" >&2; exit 2; }; done
[[ -x "$tool" ]] || { echo "no tool at $tool (cmake --build BUILD --target folivane-tool)" >&2; exit 2; }
tool=$(realpath "$tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Columns of manifest.tsv: path 2, bytes 4, pages 5, encrypted 8.
mapfile -t files < <(awk -F'\t' 'NR > 1 && $2 ~ /^real\// && $8 == "n" && $5 != "-" { print $4 "\t" $2 }' \
  "$corpus/manifest.tsv" | sort -n | awk -F'\t' -v n="$count" '{ all[NR] = $2 }
  END { first = int((NR - n) / 2) + 1; if (first < 1) first = 1
        for (i = first; i < first + n && i <= NR; i++) print all[i] }')
echo "files: ${#files[@]} around the median size of the unencrypted real files; $runs runs each"

warnings() { qpdf --check --password=u "$1" 2>&1 | grep -c WARNING; }
checks_failed=0
: >"$work/times.tsv"
printf '%-60s %10s %10s %10s %7s\n' file folivane_s qpdf_s mutool_s ratio
for rel in "${files[@]}"; do
  in="$corpus/$rel"
  before=$(warnings "$in")
  hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/h.json" \
    -n folivane "$tool rewrite $in $work/f.pdf --encrypt aes-256 u o --threads 1" \
    -n qpdf "qpdf --warning-exit-0 --encrypt u o 256 -- $in $work/q.pdf" \
    -n mutool "mutool clean -E aes-256 -U u -O o $in $work/m.pdf" >/dev/null 2>"$work/err.txt" ||
    { echo "FAIL $rel: a command failed: $(head -c 300 "$work/err.txt")"; checks_failed=$((checks_failed + 1)); continue; }
  for out in f q m; do
    if ! qpdf --check --password=u "$work/$out.pdf" >"$work/check.txt" 2>&1; then
      echo "FAIL $rel: qpdf --check of the $out output: $(grep -v '^checking' "$work/check.txt" | head -c 300)"
      checks_failed=$((checks_failed + 1))
    elif [[ $out == f && $(grep -c WARNING "$work/check.txt") -gt $before ]]; then
      echo "FAIL $rel: qpdf warns about our output: $(grep WARNING "$work/check.txt" | head -3)"
      checks_failed=$((checks_failed + 1))
    fi
  done
  read -r f q m < <(jq -r '[.results[] | .median] | @tsv' "$work/h.json")
  ratio=$(echo "$f / $q" | bc -l)
  printf '%-60s %10.4f %10.4f %10.4f %7.2f\n' "$rel" "$f" "$q" "$m" "$ratio"
  printf '%s\t%s\t%s\t%s\n' "$f" "$q" "$m" "$ratio" >>"$work/times.tsv"
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mf=$(cut -f1 "$work/times.tsv" | median)
mq=$(cut -f2 "$work/times.tsv" | median)
mm=$(cut -f3 "$work/times.tsv" | median)
mr=$(cut -f4 "$work/times.tsv" | median)
printf 'median time: folivane %.4f s, qpdf %.4f s, mutool %.4f s; folivane / qpdf %.2f (median of per-file ratios %.2f)\n' \
  "$mf" "$mq" "$mm" "$(echo "$mf / $mq" | bc -l)" "$mr"
echo "outputs failing qpdf --check: $checks_failed"
goal=$(echo "$mf <= 1.5 * $mq" | bc -l)
[[ $goal == 1 ]] && echo "goal met: at most 1.5 x qpdf's median time" || echo "goal missed: more than 1.5 x qpdf's median time"
[[ $checks_failed -eq 0 && $goal == 1 ]]
