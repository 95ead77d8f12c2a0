#!/usr/bin/env bash
# The CMap and CIDFont steps of the fix-up pass on real files, against
# independent readers:
#
#   bench/pdfa/cmap_fixups_check.sh [--level L] FILE...
#
# Each file goes through the fix-up pass alone (pdfa_fixups_run, level 2b by
# default). Printed per file: the CIDFontType2 fonts before and after and
# how many have no /CIDToGIDMap after (pikepdf), whether every page's glyph
# ids are the same (mutool trace), the largest pixel difference of the
# first three pages (pdftoppm at 72 dpi, ImageMagick's AE), whether the text
# is the same (pdftotext), and whether some font now draws only spaces
# (a font whose glyphs in mutool trace are all one id while they were not).
# Exit 1 when a file fails one of these, 77 without a tool.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
run="${RUN:-$root/build/ci/bench/pdfa_fixups_run}"
level=2b
if [ "${1:-}" = --level ]; then level="$2"; shift 2; fi
[ -x "$run" ] || { echo "cmap_fixups_check.sh: build pdfa_fixups_run ($run)" >&2; exit 77; }
for t in mutool pdftoppm pdftotext compare; do
  command -v "$t" >/dev/null || { echo "cmap_fixups_check.sh: $t missing" >&2; exit 77; }
done
/usr/bin/python3 -c 'import pikepdf' 2>/dev/null || { echo "cmap_fixups_check.sh: pikepdf missing" >&2; exit 77; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/fonts.py" <<'PY'
import pikepdf, sys
p = pikepdf.open(sys.argv[1])
total = missing = 0
for o in p.objects:
    if isinstance(o, pikepdf.Dictionary) and o.get('/Subtype') == '/CIDFontType2':
        total += 1
        if o.get('/CIDToGIDMap') is None:
            missing += 1
print(total, missing)
PY
# Glyph ids shown per font, in order, from mutool trace.
glyphs() { mutool trace "$1" 2>/dev/null | sed -n 's/.*<g unicode="[^"]*" glyph="\([^"]*\)".*/\1/p; s/.*<span font="\([^"]*\)".*/F \1/p'; }
bad=0
printf 'file\tcidfonttype2\tno_map_before\tno_map_after\tglyphs\tmax_ae\ttext\tspaces_only\n'
for file in "$@"; do
  out="$tmp/out.pdf"
  "$run" "$file" "$out" --level "$level" >"$tmp/report" 2>/dev/null || { printf '%s\trun failed\n' "$file"; bad=1; continue; }
  read -r total before < <(/usr/bin/python3 "$tmp/fonts.py" "$file")
  read -r _ after < <(/usr/bin/python3 "$tmp/fonts.py" "$out")
  glyphs "$file" >"$tmp/g1"; glyphs "$out" >"$tmp/g2"
  gsame=same; cmp -s "$tmp/g1" "$tmp/g2" || gsame=DIFFER
  max=0
  rm -f "$tmp"/a-* "$tmp"/b-*
  pdftoppm -r 72 -l 3 "$file" "$tmp/a" 2>/dev/null; pdftoppm -r 72 -l 3 "$out" "$tmp/b" 2>/dev/null
  for a in "$tmp"/a-*.ppm; do
    [ -e "$a" ] || continue
    b="$tmp/b-${a##*/a-}"
    ae="$(compare -metric AE "$a" "$b" null: 2>&1 || true)"
    ae="${ae%% *}"
    [ -e "$b" ] || ae=missing
    if [ "$ae" != 0 ]; then max="$ae"; fi
  done
  pdftotext "$file" "$tmp/t1" 2>/dev/null; pdftotext "$out" "$tmp/t2" 2>/dev/null
  tsame=same; cmp -s "$tmp/t1" "$tmp/t2" || tsame=DIFFER
  # A font drawing one glyph id only after the pass, where it drew several before.
  spaces=no
  if awk '/^F /{f=$2; next} {n[f]++; g[f, $1]=1} END {for (k in g) {split(k, p, SUBSEP); d[p[1]]++} for (f in d) print f, d[f]}' "$tmp/g1" | sort >"$tmp/d1" &&
     awk '/^F /{f=$2; next} {n[f]++; g[f, $1]=1} END {for (k in g) {split(k, p, SUBSEP); d[p[1]]++} for (f in d) print f, d[f]}' "$tmp/g2" | sort >"$tmp/d2" &&
     join "$tmp/d1" "$tmp/d2" | awk '$2 > 1 && $3 == 1 {found=1} END {exit !found}'; then spaces=YES; fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${file##*/}" "$total" "$before" "$after" "$gsame" "$max" "$tsame" "$spaces"
  if [ "$after" != 0 ] || [ "$gsame" != same ] || [ "$max" != 0 ] || [ "$tsame" != same ] || [ "$spaces" != no ]; then bad=1; fi
done
exit $bad
