#!/usr/bin/env bash
# Ghostscript's PDF/A conversion of IN into OUT at LEVEL (1b, 2b, 3b, ...),
# the peer of folivane-tool pdfa-convert:
#
#   bench/pdfa/peer.sh IN OUT LEVEL
#
# Ghostscript reads its PDFA_def.ps and the sRGB profile from the working
# folder: both are copied into a scratch folder and named relatively there
# (with an absolute profile path ghostscript prints "PDF/A processing
# aborted" and still writes a file without a usable output intent, so the
# script fails on that text).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: peer.sh IN OUT LEVEL" >&2; exit 2; }
command -v gs >/dev/null || { echo "peer.sh: ghostscript not found" >&2; exit 77; }
in="$(realpath "$1")" out="$(realpath -m "$2")" level="$3"
part="${level:0:1}"
case "$part" in 1 | 2 | 3) ;; *) echo "peer.sh: level $level" >&2; exit 2 ;; esac
gsdir="$(dirname "$(ls /usr/share/ghostscript/*/lib/PDFA_def.ps | sort -V | tail -1)")/.."
[ -f "$gsdir/lib/PDFA_def.ps" ] && [ -f "$gsdir/iccprofiles/srgb.icc" ] ||
  { echo "peer.sh: PDFA_def.ps or srgb.icc missing under $gsdir" >&2; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$gsdir/lib/PDFA_def.ps" "$gsdir/iccprofiles/srgb.icc" "$work/"
cd "$work"
log="$work/gs.log"
gs -q -dBATCH -dNOPAUSE -dSAFER --permit-file-read=srgb.icc -dPDFA="$part" -dPDFACompatibilityPolicy=1 \
  -sColorConversionStrategy=RGB -sDEVICE=pdfwrite -sOutputFile="$out" PDFA_def.ps "$in" >"$log" 2>&1 || {
  cat "$log" >&2; exit 1; }
if grep -q "PDF/A processing aborted" "$log"; then
  cat "$log" >&2
  echo "peer.sh: ghostscript aborted its PDF/A processing; $out has no usable output intent" >&2
  exit 1
fi
