#!/usr/bin/env bash
# Pages look the same after the colour repair: for ghostscript's PDFs of
# tests/fixtures/pdfa/cmyk.ps (ColorConversionStrategy=CMYK) and rgb.ps and
# for the files given, `folivane-tool pdfa-convert --level 2b`, then the
# first three pages rendered at 72 dpi before and after, by our renderer
# (`folivane-tool render`: DefaultCMYK carries the profile it paints
# DeviceCMYK with, so the pixels must be identical) and by pdftoppm
# (bench/compare/imgcmp.py's mean absolute difference; poppler paints
# DeviceCMYK by formula and DefaultCMYK through the profile, so only the
# RGB and gray files are held to less than 1 level). The 1b outputs are
# left in OUT/PDF_A-1b for bench/pdfa/compare.sh (Preflight).
#
#   bench/pdfa/colour_renders.sh OUT [FILE...]
#
# TOOL names the program (build/rel/bin/folivane-tool by default).
set -uo pipefail
# pdfa-convert exits 3 when it wrote a copy that does not conform; these checks
# judge the copy themselves, so a written copy counts as converted.
written() { "$@"; local rc=$?; [ $rc -eq 0 ] || [ $rc -eq 3 ]; }
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/rel/bin/folivane-tool}"
[ -x "$tool" ] || { echo "colour_renders: build folivane-tool ($tool)" >&2; exit 77; }
# The census that says which files hold CMYK, from the same build tree.
census="${CENSUS:-$(dirname "$tool")/../bench/pdfa_colour_census}"
[ -x "$census" ] || { echo "colour_renders: build pdfa_colour_census ($census)" >&2; exit 77; }
shopt -s nullglob
for t in gs pdftoppm qpdf; do command -v $t >/dev/null || { echo "colour_renders: $t missing" >&2; exit 77; }; done
out="${1:?usage: colour_renders.sh OUT [FILE...]}"
shift
mkdir -p "$out/PDF_A-1b" "$out/work"
work="$out/work"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sColorConversionStrategy=CMYK -o "$work/cmyk.pdf" \
  "$root/tests/fixtures/pdfa/cmyk.ps"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o "$work/rgb.pdf" "$root/tests/fixtures/pdfa/rgb.ps"
bad=0
printf 'file\tfamilies\tours_identical\tpdftoppm_mad\tverdict\n'
for f in "$work/cmyk.pdf" "$work/rgb.pdf" "$@"; do
  name=$(basename "$f" .pdf)
  rm -rf "$work/$name"
  mkdir -p "$work/$name"
  if ! written "$tool" pdfa-convert "$f" "$work/$name/after.pdf" --level 2b >/dev/null 2>"$work/$name/err"; then
    printf '%s\t-\t-\t-\tconversion failed\n' "$f"
    continue
  fi
  written "$tool" pdfa-convert "$f" "$out/PDF_A-1b/$name-pass-1b.pdf" --level 1b >/dev/null 2>&1
  families=$("$census" "$f" 2>/dev/null | cut -f2)
  # qpdf prints the count even when it warns about a damaged file.
  pages=$(qpdf --show-npages "$f" 2>/dev/null | head -1)
  [[ "$pages" =~ ^[0-9]+$ ]] || pages=1
  last=$((pages < 3 ? pages : 3))
  "$tool" render "$f" --dpi 72 --out "$work/$name/ob" --last "$last" >/dev/null 2>&1
  "$tool" render "$work/$name/after.pdf" --dpi 72 --out "$work/$name/oa" --last "$last" >/dev/null 2>&1
  same=yes
  for p in "$work/$name/ob"/page-*.png; do
    cmp -s "$p" "$work/$name/oa/$(basename "$p")" && continue
    # Same pixels in a different PNG coding also count.
    m=$(python3 "$root/bench/compare/imgcmp.py" "$p" "$work/$name/oa/$(basename "$p")" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["mad"] == 0 and d["psnr"] >= 99)')
    [ "$m" = True ] || same=no
  done
  pdftoppm -r 72 -l "$last" "$f" "$work/$name/pb" 2>/dev/null
  pdftoppm -r 72 -l "$last" "$work/$name/after.pdf" "$work/$name/pa" 2>/dev/null
  mad=$(for p in "$work/$name"/pb-*.ppm; do
          python3 "$root/bench/compare/imgcmp.py" "$p" "${p/\/pb-/\/pa-}"
        done | python3 -c 'import json,sys; v=[json.loads(l)["mad"] for l in sys.stdin if l.strip()]; print("%.3f" % max(v) if v else "-")')
  verdict=ok
  [ "$same" = yes ] || verdict="FAIL: our render changed"
  if [[ "$families" != *cmyk=1* ]] && [ "$mad" != - ] && python3 -c "import sys; sys.exit(0 if float('$mad') >= 1 else 1)"; then
    verdict="FAIL: pdftoppm differs by $mad"
  fi
  [ "$verdict" = ok ] || bad=1
  printf '%s\t%s\t%s\t%s\t%s\n' "$f" "$families" "$same" "$mad" "$verdict"
  rm -rf "$work/$name"
done
exit $bad
