#!/usr/bin/env bash
# Fax images against the peers' decoders. For every PDF given (default: the
# corpus files whose `pdfimages -list` shows ccitt images) the images written
# by `folivane-tool images` are compared with `pdfimages -png` (poppler's
# decoder) pixel by pixel, after both are reduced to 8-bit grey with
# ImageMagick and thresholded at 50 %. Prints one line per fax image:
# "equal" or the count of differing pixels, and a summary.
#
#   bench/compare/ccitt_images.sh [FILE.pdf ...]
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=${FOLIVANE_TOOL:-$root/build/release/bin/folivane-tool}
[ -x "$tool" ] || tool=$root/build/ci/bin/folivane-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  while IFS= read -r f; do
    if timeout 30 pdfimages -list "$f" 2>/dev/null | awk '$9=="ccitt"{found=1} END{exit !found}'; then files+=("$f"); fi
  done < <(find ${FOLIVANE_CORPUS}/real ${FOLIVANE_CORPUS}/derived /work/shared/corpus/external -name '*.pdf' 2>/dev/null | sort)
fi

equal=0; differ=0; missing=0
for f in "${files[@]}"; do
  d="$work/$(basename "$f" .pdf)"
  mkdir -p "$d/peer" "$d/ours"
  pdfimages -png "$f" "$d/peer/img" 2>/dev/null || true
  "$tool" images "$f" --out "$d/ours" > "$d/ours.json" 2>/dev/null || true
  # The peer's list: number, page, width, height of each ccitt image.
  pdfimages -list "$f" 2>/dev/null | awk '$9=="ccitt"{print $2, $1, $4, $5, $3}' > "$d/list"
  while read -r num page w h kind; do
    peer=$(printf "%s/peer/img-%03d.png" "$d" "$num")
    convert "$peer" -depth 8 -threshold 50% gray:"$d/peer.raw" 2>/dev/null || { missing=$((missing+1)); echo "$f #$num: no peer image"; continue; }
    best=""
    # Ours are named by page and order; any of ours on that page with the
    # same size may be the one.
    for cand in "$d"/ours/image_p"${page}"_*.png; do
      [ -e "$cand" ] || continue
      size=$(identify -format "%w %h" "$cand" 2>/dev/null || true)
      [ "$size" = "$w $h" ] || continue
      # Stencil masks: the peers write a mask's 1 samples black, we write
      # the painted samples (0 under the default /Decode) black; compare
      # ours negated so that only decoding differences count.
      negate=(); [ "$kind" = stencil ] && negate=(-negate)
      convert "$cand" "${negate[@]}" -depth 8 -threshold 50% gray:"$d/ours.raw" 2>/dev/null || continue
      n=$(cmp -l "$d/peer.raw" "$d/ours.raw" 2>/dev/null | wc -l || true)
      if [ -z "$best" ] || [ "$n" -lt "$best" ]; then best=$n; fi
      [ "$n" -eq 0 ] && break
    done
    if [ -z "$best" ]; then
      missing=$((missing+1)); echo "$(basename "$f") page $page #$num ${w}x$h: no image of ours"
    elif [ "$best" -eq 0 ]; then
      equal=$((equal+1)); echo "$(basename "$f") page $page #$num ${w}x$h $kind: equal"
    else
      differ=$((differ+1)); echo "$(basename "$f") page $page #$num ${w}x$h: $best pixels differ"
    fi
  done < "$d/list"
done
echo "fax images: $equal equal (stencil masks compared negated), $differ differ, $missing missing"
