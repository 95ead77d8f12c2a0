#!/usr/bin/env bash
# Replaces one word on each of 20 corpus pages of three producers
# (Ghostscript with standard Type 1 fonts, LibreOffice with subset TrueType,
# pdfTeX with Type 1 subsets) and checks every result with pdftotext,
# mutool trace, pdftoppm and qpdf (replace.py says how).
#
#   bench/text-edit/replace.sh [BUILD_DIR] [CORPUS_DIR]
#
# BUILD_DIR defaults to build/release, CORPUS_DIR to ${FOLIVANE_CORPUS}.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
corpus=${2:-${FOLIVANE_CORPUS}}
tool=$build/bin/folivane-tool
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
r=$corpus/real
pages=(
  # Ghostscript, standard Type 1 fonts (not embedded) and Type 1C subsets
  "$r/sqlite3-doc/copyright-release.pdf:1"
  "$r/texlive-latex-extra-doc/animate.pdf:2"
  "$r/texlive-latex-extra-doc/animate.pdf:3"
  "$r/texlive-latex-extra-doc/animate.pdf:5"
  "$r/texlive-latex-extra-doc/animate.pdf:8"
  "$r/texlive-latex-extra-doc/animate.pdf:12"
  # LibreOffice, subset TrueType
  "$r/juce-modules-source-data/VST3_Usage_Guidelines.pdf:1"
  "$r/juce-modules-source-data/VST3_Usage_Guidelines.pdf:2"
  "$r/juce-modules-source-data/VST3_License_Agreement.pdf:1"
  "$r/juce-modules-source-data/VST3_License_Agreement.pdf:3"
  "$r/python3-sasview/simultaneous_1d_fitting_in_sasview_v5.pdf:1"
  "$r/python3-sasview/simultaneous_1d_fitting_in_sasview_v5.pdf:4"
  "$r/forensics-samples-files/a-text.pdf:1"
  # pdfTeX, Type 1 subsets
  "$r/r-doc-pdf/R-data.pdf:3"
  "$r/r-doc-pdf/R-data.pdf:7"
  "$r/r-doc-pdf/R-data.pdf:12"
  "$r/sioyek/tutorial.pdf:2"
  "$r/texlive-formats-extra/hitexman.pdf:5"
  "$r/octave-doc/refcard-a4.pdf:1"
  "$r/graphviz-doc/dotguide.pdf:5"
)
python3 "$here/replace.py" "$tool" "$out" "${pages[@]}"
