#!/usr/bin/env bash
# The Type 3 font repairs on real files: each file is converted at 2b and at
# 1b (folivane-tool pdfa-convert); type3_check.py reads every glyph procedure
# of both outputs with pikepdf; the first PAGES pages (default 3) are drawn
# before and after at 150 dpi by pdftoppm and by our renderer and compared
# pixel by pixel (compare -metric AE); pdftotext of the whole file is
# compared; our validator's 6.2.11.5 and 6.2.11.8 findings on the 2b output
# and its 6.3.6 findings on the 1b output are counted, and Preflight's 3.x
# errors on the 1b output when PDFBox Preflight is installed.
#
#   bench/pdfa/type3_corpus.sh [--tool PATH] [--base PATH] [--pages N] [--preflight-timeout S] FILE...
#
# --base names a build without the Type 3 steps: renders and text are then
# compared between its 2b output and the tool's, so that what the other
# steps change is not counted.
#
# Preflight gets S seconds per file (default 120); a run without a verdict
# counts as a failed check.
#
# One line per file; exit 1 when a check fails, 77 when a peer or the tool
# is missing.
set -uo pipefail
# pdfa-convert exits 3 when it wrote a copy that does not conform; these checks
# judge the copy themselves, so a written copy counts as converted.
written() { "$@"; local rc=$?; [ $rc -eq 0 ] || [ $rc -eq 3 ]; }
here="$(cd "$(dirname "$0")" && pwd)"
tool="$here/../../build/ci/bin/folivane-tool"
pages=3
base=""
pf_timeout=120
files=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --pages) pages="$2"; shift 2 ;;
    --base) base="$2"; shift 2 ;;
    --preflight-timeout) pf_timeout="$2"; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
for t in pdftotext pdftoppm compare; do command -v $t >/dev/null || { echo "SKIP: $t missing"; exit 77; }; done
[[ -x "$tool" ]] || { echo "SKIP: folivane-tool missing"; exit 77; }
[[ -z "$base" || -x "$base" ]] || { echo "SKIP: base build $base missing"; exit 77; }
/usr/bin/python3 -c "import pikepdf" 2>/dev/null || { echo "SKIP: python3-pikepdf missing"; exit 77; }
# shellcheck source=preflight_env.sh
source "$here/preflight_env.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Total differing pixels of the pages of two render directories.
pixels() {
  local a="$1" b="$2" total=0 n f
  for f in "$a"/*.png; do
    n=$(compare -metric AE "$f" "$b/$(basename "$f")" null: 2>&1 >/dev/null | awk '{print int($1)}')
    [[ "$n" =~ ^[0-9]+$ ]] || n=999999999
    total=$((total + n))
  done
  echo "$total"
}

failed=0
for f in "${files[@]}"; do
  name="$(basename "$f")"
  rm -rf "$work"/*
  ok=1
  for level in 2b 1b; do
    if ! written "$tool" pdfa-convert "$f" "$work/$level.pdf" --level "$level" >/dev/null 2>"$work/err"; then
      echo "$name: conversion at $level failed: $(head -c 200 "$work/err")"
      ok=0
    fi
  done
  ref="$f"
  if [[ $ok = 1 && -n "$base" ]]; then
    ref="$work/base.pdf"
    written "$base" pdfa-convert "$f" "$ref" --level 2b >/dev/null 2>"$work/err" ||
      { echo "$name: base conversion failed: $(head -c 200 "$work/err")"; ok=0; }
  fi
  [[ $ok = 1 ]] || { failed=1; continue; }
  check="$(/usr/bin/python3 "$here/type3_check.py" "$work/2b.pdf" "$work/1b.pdf")" || ok=0
  faults="$(grep -c '^  [^n]' <<<"$check")"
  notes="$(grep -c 'note:' <<<"$check")"
  mkdir -p "$work/p0" "$work/p1" "$work/o0" "$work/o1"
  pdftoppm -r 150 -f 1 -l "$pages" -png "$ref" "$work/p0/p" 2>/dev/null
  pdftoppm -r 150 -f 1 -l "$pages" -png "$work/2b.pdf" "$work/p1/p" 2>/dev/null
  poppler_ae=$(pixels "$work/p0" "$work/p1")
  "$tool" render "$ref" --dpi 150 --out "$work/o0" --first 1 --last "$pages" >/dev/null 2>&1
  "$tool" render "$work/2b.pdf" --dpi 150 --out "$work/o1" --first 1 --last "$pages" >/dev/null 2>&1
  ours_ae=$(pixels "$work/o0" "$work/o1")
  pdftotext "$ref" "$work/t0.txt" 2>/dev/null
  pdftotext "$work/2b.pdf" "$work/t1.txt" 2>/dev/null
  text=same
  cmp -s "$work/t0.txt" "$work/t1.txt" || text=changed
  v2=$("$tool" pdfa "$work/2b.pdf" --level 2b 2>/dev/null | grep -cE '^6\.2\.11\.(5|8)[[:space:]]')
  v1=$("$tool" pdfa "$work/1b.pdf" --level 1b 2>/dev/null | grep -cE '^6\.3\.6[[:space:]]')
  v0=$("$tool" pdfa "$f" --level 2b 2>/dev/null | grep -cE '^6\.2\.11\.(5|8)[[:space:]]')
  pf="-"
  if [[ $preflight = 1 ]]; then
    timeout "$pf_timeout" java -cp "$classpath" org.apache.pdfbox.preflight.Validator_A1b xml "$work/1b.pdf" \
      >"$work/pf.xml" 2>/dev/null
    pf=$(grep -o '<code>3[^<]*</code>' "$work/pf.xml" | sed 's/<[^>]*>//g' | sort | uniq -c | awk '{printf "%s%s x%s", sep, $2, $1; sep=","}')
    # A run cut short by the time limit leaves no verdict: that is no pass.
    if ! grep -q '<isValid' "$work/pf.xml"; then
      pf="no verdict (over ${pf_timeout} s)"
      ok=0
    fi
    [[ -n "$pf" ]] || pf=none
  fi
  qc=ok
  qpdf --check "$work/2b.pdf" >/dev/null 2>&1 || [[ $? = 3 ]] || qc=fail
  echo "$name: type3_check faults $faults (notes $notes); AE poppler $poppler_ae, ours $ours_ae; pdftotext $text;" \
    "6.2.11.5/.8 input $v0 -> 2b $v2; 6.3.6 on 1b $v1; Preflight 3.x on 1b: $pf; qpdf --check $qc"
  [[ $ok = 1 && $poppler_ae = 0 && $ours_ae = 0 && $text = same && $v2 = 0 && $v1 = 0 && $qc = ok ]] || failed=1
  [[ $faults = 0 ]] || { grep '^  ' <<<"$check" | grep -v note: | head -5; }
done
exit $failed
