#!/usr/bin/env bash
# folivane-tool pptx against LibreOffice's own PDF import
# (soffice --infilter=impress_pdf_import --convert-to pptx) on the same files,
# median of 5 runs each, pinned to one core. LibreOffice's start-up (the
# time of a one-page file) is subtracted from its times. Goal: at most
# 0.25 x LibreOffice's time per page and at most its peak memory. Reports
# pages/s and the package size beside the round trip's F1 and LibreOffice's
# page count (bench/compare/office_roundtrip.py --format pptx). Then the
# slowest page of the files: the time limit is only looked at before a page.
# CORPUS_WIDE=1 gives the slowest page over every PDF of the corpus instead.
#
#   bench/office/pptx.sh BUILD_DIR [PDF...]    (default: 10 files of the development corpus)
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
BUILD=${1:?usage: pptx.sh BUILD_DIR [PDF...]}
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
if [ "${CORPUS_WIDE:-0}" = 1 ]; then
  find "$CORPUS" -name '*.pdf' -print0 | while IFS= read -r -d '' f; do
    timeout 600 "$TOOL" pptx "$f" "$work/cw.pptx" 2>/dev/null |
      /usr/bin/python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["slowest_page_ms"], "ms, page", r["slowest_page"], "of", r["slides"], sys.argv[1])' "${f#"$CORPUS"/}" 2>/dev/null || true
  done | sort -rn | head -5
  exit 0
fi
lo_import_table pptx impress_pdf_import "$@"
echo "round trip F1 (LibreOffice's PDF of our package against pdftotext of the source):"
/usr/bin/python3 "$HERE/../compare/office_roundtrip.py" "$TOOL" --format pptx "$@" || true
# The slowest single page of each file, as the export itself times its pages
# (the time limit is looked at only between pages).
echo "slowest page:"
for f in "$@"; do
  "$TOOL" pptx "$f" "$work/ours.pptx" 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["slowest_page_ms"], "ms, page", r["slowest_page"], sys.argv[1])' "${f#"$CORPUS"/real/}" 2>/dev/null || true
done | sort -rn | head -3
