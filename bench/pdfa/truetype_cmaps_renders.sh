#!/usr/bin/env bash
# Renders and glyph traces before and after the two cmap steps, for the
# files truetype_cmaps_check.py ran on (its OUTDIR/N/out.pdf is file N's
# output):
#
#   truetype_cmaps_renders.sh OUTDIR FILE.pdf...
#
# For every file whose output differs: `mutool trace` must give the same
# glyph of every shown code, and `pdftoppm -r 72` must render every page
# alike (ImageMagick's AE 0). Prints one line per file and a summary; exit
# 1 on any difference, 77 when a peer is missing.
set -uo pipefail
for tool in mutool pdftoppm compare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
out="$1"; shift
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
i=0; files=0; bad=0; pages=0
for pdf in "$@"; do
  after="$out/$i/out.pdf"; i=$((i + 1))
  [ -f "$after" ] || continue
  ls "$out/$((i - 1))"/*.after.ttf >/dev/null 2>&1 || continue
  files=$((files + 1))
  glyphs() { mutool trace "$1" 2>/dev/null | grep -o '<g [^>]*' | sed 's/ x=.*//' ; }
  if ! cmp -s <(glyphs "$pdf") <(glyphs "$after"); then
    echo "$pdf: mutool trace glyphs differ ($(diff <(glyphs "$pdf") <(glyphs "$after") | grep -c '^<') lines)"
    bad=$((bad + 1))
  fi
  rm -f "$work"/*.png
  pdftoppm -r 72 -png "$pdf" "$work/a" 2>/dev/null
  pdftoppm -r 72 -png "$after" "$work/b" 2>/dev/null
  worst=0
  for a in "$work"/a-*.png; do
    [ -f "$a" ] || continue
    b="$work/b-${a##*/a-}"
    pages=$((pages + 1))
    if [ ! -f "$b" ]; then worst=missing; break; fi
    ae=$(compare -metric AE "$a" "$b" null: 2>&1 >/dev/null | awk '{print $1}')
    [ "$ae" != "0" ] && worst="$ae on ${a##*/}"
  done
  if [ "$worst" != "0" ]; then
    echo "$pdf: pdftoppm AE $worst"
    bad=$((bad + 1))
  else
    echo "$pdf: same glyphs, AE 0"
  fi
done
echo "$files changed files, $pages pages, $bad with differences"
[ "$bad" -eq 0 ]
