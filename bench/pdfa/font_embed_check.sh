#!/usr/bin/env bash
# The "font_embed" step against peers, on files with fonts that have no
# program: each file converted at a level (2b by default), then
#   - pdffonts before and after: fonts, fonts without a program, and the
#     fonts still without one (which the report must list as failures);
#   - the report's fonts_inspected / fonts_non_embedded / fonts_embedded;
#   - pdftotext of input and output compared;
#   - ghostscript's nullpage run of the output: any font error printed;
#   - our validator's findings of the embedded-program clause (6.2.11.4.1
#     at part 2 and 3, 6.3.4 at part 1) on the output.
# One line per file, then a total.
#
#   bench/pdfa/font_embed_check.sh [--level 2b] [--tool build/ci/bin/folivane-tool] FILE...
set -uo pipefail

level=2b
tool=build/ci/bin/folivane-tool
files=()
while (($#)); do
  case "$1" in
    --level) level=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
for peer in pdffonts pdftotext gs python3; do
  command -v "$peer" >/dev/null || { echo "skip: $peer missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pdffonts rows: name, emb column (the font table's columns are fixed-width).
fonts() { pdffonts "$1" 2>/dev/null | awk 'NR>2 { print substr($0, 1, 36) "\t" substr($0, 73, 3) }'; }

printf 'file\tfonts\tnoemb_before\tnoemb_after\tfailures\treport(inspected,non_embedded,embedded)\ttext\tgs\tprogram_findings\n'
total=0 bad=0
for f in "${files[@]}"; do
  total=$((total + 1))
  out="$work/out.pdf"
  rm -f "$out"
  report=$("$tool" pdfa-convert "$f" "$out" --level "$level" 2>/dev/null)
  if [[ ! -s "$out" ]]; then
    printf '%s\tconversion failed\n' "$f"; bad=$((bad + 1)); continue
  fi
  before=$(fonts "$f"); after=$(fonts "$out")
  n=$(printf '%s\n' "$before" | grep -c . || true)
  nb=$(printf '%s\n' "$before" | grep -c $'\tno' || true)
  na=$(printf '%s\n' "$after" | grep -c $'\tno' || true)
  counts=$(printf '%s' "$report" | python3 -c 'import json,sys; r=json.load(sys.stdin); print("%d,%d,%d\t%d" % (r["fonts_inspected"], r["fonts_non_embedded"], r["fonts_embedded"], len(r["fonts_failed"])))')
  failures=${counts#*$'\t'}; counts=${counts%$'\t'*}
  pdftotext "$f" "$work/a.txt" 2>/dev/null; pdftotext "$out" "$work/b.txt" 2>/dev/null
  if cmp -s "$work/a.txt" "$work/b.txt"; then text=same; else text="differs($(diff "$work/a.txt" "$work/b.txt" | grep -c '^[<>]'))"; fi
  gserr=$(gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage "$out" 2>&1 | grep -ci 'font' || true)
  clause=6.2.11.4.1; [[ $level == 1* ]] && clause=6.3.4
  findings=$("$tool" pdfa "$out" --level "$level" 2>/dev/null | grep -c "^${clause}[[:space:]]" || true)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "$n" "$nb" "$na" "$failures" "$counts" "$text" "gs-font-lines=$gserr" "$findings"
  if [[ "$na" != "$failures" || "$text" != same || "$gserr" != 0 ]]; then bad=$((bad + 1)); fi
done
echo "files: $total, with a difference: $bad"
