#!/usr/bin/env bash
# Changes the size and then the colour of one run on real pages of a
# LibreOffice export and of TeX files, checked with pdftotext, mutool trace,
# pdftoppm, mutool draw and qpdf (format.py says how).
#
#   bench/text-edit/format.sh [BUILD_DIR] [CORPUS_DIR]
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
corpus=${2:-${FOLIVANE_CORPUS}}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
r=$corpus/real
pages=(
  # LibreOffice, subset TrueType
  "$r/juce-modules-source-data/VST3_Usage_Guidelines.pdf:1"
  "$r/juce-modules-source-data/VST3_Usage_Guidelines.pdf:2"
  "$r/juce-modules-source-data/VST3_License_Agreement.pdf:1"
  "$r/juce-modules-source-data/VST3_License_Agreement.pdf:2"
  # pdfTeX, Type 1 subsets
  "$r/sioyek/tutorial.pdf:2"
  "$r/sioyek/tutorial.pdf:3"
  "$r/octave-doc/refcard-a4.pdf:1"
)
python3 "$here/format.py" "$build/bin/folivane-tool" "$out" "${pages[@]}"
