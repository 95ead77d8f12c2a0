#!/usr/bin/env bash
# folivane-tool docx against LibreOffice's own PDF import
# (soffice --infilter=writer_pdf_import --convert-to docx) on the same files,
# median of 5 runs each, pinned to one core. LibreOffice's start-up (the
# time of a one-page file) is subtracted from its times. Goal: at most
# 0.25 x LibreOffice's time per page and at most its peak memory. Reports
# pages/s and the package size beside the round trip's F1
# (bench/compare/office_roundtrip.py).
#
#   bench/office/docx.sh BUILD_DIR [PDF...]    (default: 10 files of the development corpus)
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
BUILD=${1:?usage: docx.sh BUILD_DIR [PDF...]}
shift
TOOL=$BUILD/bin/folivane-tool
CORE=${CORE:-3}
CORPUS=${CORPUS:-${FOLIVANE_CORPUS}}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lo_import.sh"
if [ $# -eq 0 ]; then
  mapfile -t files < <(office_default_files)
  set -- "${files[@]}"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work
lo_import_table docx writer_pdf_import "$@"
echo "round trip F1 (LibreOffice's PDF of our package against pdftotext of the source):"
/usr/bin/python3 "$HERE/../compare/office_roundtrip.py" "$TOOL" --min 0 "$@" || true
