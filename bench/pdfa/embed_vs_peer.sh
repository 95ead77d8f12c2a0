#!/usr/bin/env bash
# The "font_embed" step against ghostscript's PDF/A conversion (peer.sh):
# each file converted by both at a level (2b by default); pdffonts' emb and
# uni columns of both outputs compared font by font (names without their
# subset tags, in pdffonts' order). One line per font that differs, then
# per file the fonts left without a program by each, then the totals.
#
#   bench/pdfa/embed_vs_peer.sh [--level 2b] [--tool build/ci/bin/folivane-tool] FILE...
set -uo pipefail
cd "$(dirname "$0")/../.."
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
command -v pdffonts >/dev/null || { echo "skip: pdffonts missing"; exit 77; }
command -v gs >/dev/null || { echo "skip: ghostscript missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# name (subset tag dropped), emb, uni
rows() { pdffonts "$1" 2>/dev/null | awk 'NR>2 { n = substr($0, 1, 36); sub(/ +$/, "", n); sub(/^[A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]\+/, "", n); print n "\t" substr($0, 73, 3) "\t" substr($0, 81, 3) }'; }
fonts=0 differ=0 ours_left=0 peer_left=0 peer_failed=0
for f in "${files[@]}"; do
  "$tool" pdfa-convert "$f" "$work/ours.pdf" --level "$level" >/dev/null 2>&1 || { echo "ours failed: $f"; continue; }
  if ! bash bench/pdfa/peer.sh "$f" "$work/peer.pdf" "$level" >/dev/null 2>&1; then
    echo "peer failed: $f"; peer_failed=$((peer_failed + 1)); continue
  fi
  rows "$work/ours.pdf" | sort > "$work/a"; rows "$work/peer.pdf" | sort > "$work/b"
  a_left=$(awk -F'\t' '$2 == "no "' "$work/a" | wc -l); b_left=$(awk -F'\t' '$2 == "no "' "$work/b" | wc -l)
  ours_left=$((ours_left + a_left)); peer_left=$((peer_left + b_left))
  fonts=$((fonts + $(wc -l < "$work/a")))
  while IFS=$'\t' read -r name emb uni; do
    peer=$(awk -F'\t' -v n="$name" '$1 == n { print $2 "\t" $3; exit }' "$work/b")
    [[ -z $peer ]] && continue
    if [[ "$emb"$'\t'"$uni" != "$peer" ]]; then
      differ=$((differ + 1))
      printf 'DIFF\t%s\t%s\tours emb=%s uni=%s\tgs emb=%s uni=%s\n' "$f" "$name" "$emb" "$uni" "${peer%%$'\t'*}" "${peer##*$'\t'}"
    fi
  done < "$work/a"
  printf 'FILE\t%s\tours_left=%s\tgs_left=%s\n' "$f" "$a_left" "$b_left"
done
echo "fonts: $fonts, differing emb/uni: $differ, left without program: ours $ours_left, gs $peer_left, gs failed: $peer_failed"
