#!/usr/bin/env bash
# The PDF/A fix-up pass alone over real files (pdfa_fixups_run), against
# qpdf --qdf of the same file (one decode and encode of every stream):
#
#   bench/pdfa/fixups.sh [--level L] [--fidelity] [DIR or FILE...]
#
# prints per file the pass's milliseconds, qpdf --qdf's, their ratio,
# qpdf --check of input and output ("clean", "warn" or "error"), the slowest
# step, the report's non-zero fields and the warnings; then the median ratio
# and the outputs whose qpdf --check is worse than their input's. With
# --fidelity, the first PAGES pages (5 by default) of input and output are
# rendered with pdftoppm -r 72 and compared pixel for pixel, and their
# pdftotext compared. STEPS_CSV=FILE appends "file,step,ms" for every step.
# Goal once every step has landed: the pass at most 5 x qpdf --qdf at the
# median. The real/ and derived/ folders of the corpus by default.
#
# BIN names the program (build/rel/bench/pdfa_fixups_run, else
# build/release/bench/pdfa_fixups_run). Pin it with taskset for timings.
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${BIN:-}"
if [ -z "$bin" ]; then
  for b in "$root/build/rel/bench/pdfa_fixups_run" "$root/build/release/bench/pdfa_fixups_run"; do
    [ -x "$b" ] && { bin="$b"; break; }
  done
fi
[ -n "$bin" ] && [ -x "$bin" ] || { echo "fixups.sh: build pdfa_fixups_run" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "fixups.sh: qpdf missing" >&2; exit 77; }
level=2b fidelity=0
while [ $# -gt 0 ]; do
  case "$1" in
    --level) level="$2"; shift 2 ;;
    --fidelity) fidelity=1; shift ;;
    *) break ;;
  esac
done
if [ $fidelity -eq 1 ]; then
  for t in pdftoppm pdftotext; do command -v $t >/dev/null || { echo "fixups.sh: $t missing" >&2; exit 77; }; done
fi
pages="${PAGES:-5}"
corpus="${FOLIVANE_CORPUS}"
[ $# -gt 0 ] || set -- "$corpus/real" "$corpus/derived"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
check() {  # clean, warn or error
  qpdf --check "$1" >/dev/null 2>&1
  case $? in 0) echo clean ;; 3) echo warn ;; *) echo error ;; esac
}
rank() { case "$1" in clean) echo 0 ;; warn) echo 1 ;; *) echo 2 ;; esac; }

printf 'file\tpass_ms\tqdf_ms\tratio\tcheck_in\tcheck_out\tslowest\tfields\twarnings%s\n' \
  "$([ $fidelity -eq 1 ] && printf '\tpixels\ttext')"
: >"$tmp/ratios"
worse=0 runs=0 failed=0 pixel_changes=0 text_changes=0
while IFS= read -r file; do
  runs=$((runs + 1))
  out="$tmp/out.pdf"
  rm -f "$out"
  line="$(timeout 300 "$bin" "$file" "$out" --level "$level" 2>"$tmp/err")"
  if [ $? -ne 0 ] || [ ! -s "$out" ]; then
    failed=$((failed + 1))
    printf '%s\tREFUSED\t-\t-\t%s\t-\t-\t-\t%s\n' "$file" "$(check "$file")" "$(head -c 200 "$tmp/err" | tr '\n\t' '  ')"
    continue
  fi
  IFS=$'\t' read -r pass_ms steps fields warnings <<<"$line"
  start=$(ms_now)
  qpdf --qdf --object-streams=disable "$file" "$tmp/qdf.pdf" >/dev/null 2>&1
  qdf_ms=$(( $(ms_now) - start ))
  [ "$qdf_ms" -gt 0 ] || qdf_ms=1
  ratio="$(awk -v a="$pass_ms" -v b="$qdf_ms" 'BEGIN { printf "%.3f", a / b }')"
  echo "$ratio" >>"$tmp/ratios"
  slowest="$(tr ',' '\n' <<<"$steps" | sort -t= -k2 -g | tail -1)"
  if [ -n "${STEPS_CSV:-}" ]; then
    tr ',' '\n' <<<"$steps" | awk -F= -v f="$file" '{ print f "," $1 "," $2 }' >>"$STEPS_CSV"
  fi
  cin="$(check "$file")" cout="$(check "$out")"
  [ "$(rank "$cout")" -gt "$(rank "$cin")" ] && worse=$((worse + 1))
  extra=""
  if [ $fidelity -eq 1 ]; then
    rm -f "$tmp"/a-*.ppm "$tmp"/b-*.ppm
    pdftoppm -r 72 -l "$pages" "$file" "$tmp/a" 2>/dev/null
    pdftoppm -r 72 -l "$pages" "$out" "$tmp/b" 2>/dev/null
    differ=0 total=0
    for a in "$tmp"/a-*.ppm; do
      [ -f "$a" ] || continue
      total=$((total + 1))
      cmp -s "$a" "$tmp/b-${a##*/a-}" || differ=$((differ + 1))
    done
    [ $differ -gt 0 ] && pixel_changes=$((pixel_changes + 1))
    pdftotext -l "$pages" "$file" "$tmp/a.txt" 2>/dev/null
    pdftotext -l "$pages" "$out" "$tmp/b.txt" 2>/dev/null
    if cmp -s "$tmp/a.txt" "$tmp/b.txt"; then text=same; else text=differs; text_changes=$((text_changes + 1)); fi
    extra="$(printf '\t%s/%s pages differ\t%s' "$differ" "$total" "$text")"
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s%s\n' "$file" "$pass_ms" "$qdf_ms" "$ratio" "$cin" "$cout" "$slowest" \
    "$fields" "$warnings" "$extra"
done < <(for p in "$@"; do if [ -d "$p" ]; then find "$p" -name '*.pdf' | sort; else echo "$p"; fi; done)

median="$(sort -g "$tmp/ratios" | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }')"
printf '# %s files, %s refused by the loader; median pass/qpdf --qdf %s; qpdf --check worse than the input: %s\n' \
  "$runs" "$failed" "$median" "$worse"
[ $fidelity -eq 1 ] && printf '# files with changed pixels: %s; with changed text: %s\n' "$pixel_changes" "$text_changes"
exit 0
