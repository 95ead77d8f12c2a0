#!/usr/bin/env bash
# The "symbolic_flags" step on real files: each file is converted at 2b
# (folivane-tool pdfa-convert), and for every simple font (Type 1 and TrueType) whose descriptor
# flags the conversion changed (folivane-tool pdfa-fonts before and after)
# the script checks that exactly one of Symbolic (4) and Nonsymbolic (32) is
# set; it compares pdftotext of the whole file and pdftoppm -r 50 renders of
# the first PAGES pages (default 3) before and after, and lists the findings
# of our validator under ISO 19005-2 6.2.11.6 on the output.
#
#   bench/pdfa/symbolic_flags_corpus.sh [--tool PATH] [--base PATH] [--pages N] FILE...
#
# --base names a build without the step (or with an older one): the fonts,
# texts and renders of the tool's output are then compared with that
# build's output of the same file rather than with the input, so that what
# the other steps change is not counted. Every simple font of the output
# is also checked for exactly one of the two bits.
#
# Prints one line per file and the totals; exit 1 when a changed font has
# not exactly one bit, a text or a render differs, or a 6.2.11.6 finding
# names a font the step changed; 77 when a peer or the tool is missing.
set -uo pipefail
# pdfa-convert exits 3 when it wrote a copy that does not conform; these checks
# judge the copy themselves, so a written copy counts as converted.
written() { "$@"; local rc=$?; [ $rc -eq 0 ] || [ $rc -eq 3 ]; }
here="$(cd "$(dirname "$0")" && pwd)"
tool="$here/../../build/ci/bin/folivane-tool"
base=""
pages=3
files=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --base) base="$2"; shift 2 ;;
    --pages) pages="$2"; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
for t in pdftotext pdftoppm jq; do command -v $t >/dev/null || { echo "SKIP: $t missing"; exit 77; }; done
[[ -x "$tool" ]] || { echo "SKIP: folivane-tool missing"; exit 77; }
[[ -z "$base" || -x "$base" ]] || { echo "SKIP: base build $base missing"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bad=0 fonts=0 converted=0
for f in "${files[@]}"; do
  out="$work/out.pdf"
  if ! written "$tool" pdfa-convert "$f" "$out" --level 2b >/dev/null 2>"$work/err"; then
    echo "FAILED $f: $(head -1 "$work/err")"; bad=$((bad + 1)); continue
  fi
  ref="$f"
  if [[ -n "$base" ]]; then
    ref="$work/base.pdf"
    if ! written "$base" pdfa-convert "$f" "$ref" --level 2b >/dev/null 2>"$work/err"; then
      echo "FAILED (base) $f: $(head -1 "$work/err")"; bad=$((bad + 1)); continue
    fi
  fi
  converted=$((converted + 1))
  "$tool" pdfa-fonts "$ref" | jq -c 'select(.flags != null) | {descriptor, flags, base_font}' | sort >"$work/before"
  "$tool" pdfa-fonts "$out" | jq -c 'select(.flags != null) | {descriptor, flags, base_font}' | sort >"$work/after"
  simple_wrong=$("$tool" pdfa-fonts "$out" | jq -c 'select(.flags != null and (.subtype == "Type1" or
    .subtype == "MMType1" or .subtype == "TrueType")) | select((((.flags / 4 | floor) % 2) + ((.flags / 32 | floor) % 2)) != 1)' |
    wc -l)
  changed="$(comm -13 "$work/before" "$work/after")"
  n=0 wrong=0
  while IFS= read -r line; do
    [[ -n "$line" ]] || continue
    n=$((n + 1))
    flags=$(jq '.flags' <<<"$line")
    bits=$(( (flags & 4 ? 1 : 0) + (flags & 32 ? 1 : 0) ))
    [[ $bits -eq 1 ]] || { wrong=$((wrong + 1)); echo "  BITS $line"; }
  done <<<"$changed"
  fonts=$((fonts + n))
  pdftotext "$ref" "$work/a.txt" 2>/dev/null; pdftotext "$out" "$work/b.txt" 2>/dev/null
  text=same; cmp -s "$work/a.txt" "$work/b.txt" || text=DIFFERENT
  rm -f "$work"/a-*.png "$work"/b-*.png
  pdftoppm -r 50 -l "$pages" -png "$ref" "$work/a" 2>/dev/null; pdftoppm -r 50 -l "$pages" -png "$out" "$work/b" 2>/dev/null
  pixels=same
  for a in "$work"/a-*.png; do
    b="$work/b-${a##*/a-}"
    cmp -s "$a" "$b" || pixels=DIFFERENT
  done
  findings=0
  if [[ $n -gt 0 ]]; then
    "$tool" pdfa "$out" --level 2b 2>/dev/null | grep -E '^6\.2\.11\.6' >"$work/findings" || true
    while IFS= read -r line; do
      [[ -n "$line" ]] || continue
      name=$(jq -r '.base_font' <<<"$line")
      grep -qF -- "$name" "$work/findings" && { findings=$((findings + 1)); echo "  6.2.11.6 $name: $(grep -F -- "$name" "$work/findings" | head -1)"; }
    done <<<"$changed"
  fi
  echo "$f: $n fonts changed, $wrong without exactly one bit ($simple_wrong of all simple fonts), text $text," \
    "renders of $pages pages $pixels, $findings 6.2.11.6 findings on changed fonts"
  [[ $wrong -eq 0 && $simple_wrong -eq 0 && $text == same && $pixels == same && $findings -eq 0 ]] || bad=$((bad + 1))
done
echo "$converted files converted, $fonts fonts changed, $bad files with a problem"
[[ $bad -eq 0 ]]
