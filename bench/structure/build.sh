#!/usr/bin/env bash
# Builds the structured-extraction ground-truth set.
#
#   bench/structure/build.sh OUT [--small] [--count N] [--seed S] [--learned N] [--vary]
#
# OUT/src      generated Flat ODT documents and their element lists
# OUT/sheets   table-only documents printed by LibreOffice Calc (sheets.sh), count / 8
#              more of them, class "sheets"; merged into untagged/ and gt/
# OUT/tagged   the PDFs LibreOffice writes with a structure tree
# OUT/untagged the same documents without one (what the extractors are scored on)
# OUT/gt       per document: elements with pages (NAME.json) and Markdown (NAME.md)
# OUT/dropped.tsv, OUT/versions.txt, OUT/build-time.txt
#
# Needs libreoffice-writer-nogui, libreoffice-calc-nogui and poppler-utils (`make bench-setup`).
# --small makes 12 short documents (at most three pages) for the committed fixtures.
# --learned N adds N documents of each class of kinds the learned stages need
# (generate.py's LEARNED_CLASSES); none by default, so the standard set stays as it was.
# --vary sets the documents at other page margins and left edges, with text in
# other faces and sizes (generate.py --vary: training seeds only).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
py=/usr/bin/python3

out="${1:?usage: build.sh OUT [--small] [--count N] [--seed S] [--learned N] [--vary]}"
shift
count=160
seed=1
small=()
learned=0
vary=()
while [ $# -gt 0 ]; do
  case "$1" in
    --small) small=(--small); count=12; seed=7 ;;
    --count) count="$2"; shift ;;
    --seed) seed="$2"; shift ;;
    --learned) learned="$2"; shift ;;
    --vary) vary=(--vary) ;;
    *) echo "build.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for tool in soffice pdfinfo pdftotext; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool is missing (run make bench-setup)" >&2; exit 1; }
done

mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -rf "$out/src" "$out/tagged" "$out/untagged" "$out/gt"
start=$(date +%s)
$py "$here/generate.py" "$out/src" --count "$count" --seed "$seed" --learned "$learned" "${small[@]}" "${vary[@]}"

# One LibreOffice process per twin converts the whole batch; a private profile
# keeps parallel or earlier runs from sharing settings. LibreOffice can loop
# for good in the layout of a document (seen once in 2,700 here, at full
# CPU): a batch that runs past its time limit is stopped, the document it
# was on (the first without a PDF, as documents are converted in order) is
# listed in OUT/TWIN-hung.txt and left without a PDF (finish.py drops it),
# and the rest are converted by a new process.
convert() {
  local twin="$1" tagged="$2" todo f
  mkdir -p "$out/$twin"
  : >"$out/$twin.log"
  : >"$out/$twin-hung.txt"
  while true; do
    todo=()
    for f in "$out"/src/*.fodt; do
      [ -e "$out/$twin/$(basename "$f" .fodt).pdf" ] || grep -qxF "$f" "$out/$twin-hung.txt" || todo+=("$f")
    done
    [ ${#todo[@]} -gt 0 ] || return 0
    # About a quarter of a second a document on a busy machine: four times that, and half a minute to start.
    if timeout -k 10 $((30 + ${#todo[@]})) soffice -env:UserInstallation="file://$out/profile" --headless \
      --convert-to "pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"$tagged\"}}" \
      --outdir "$out/$twin" "${todo[@]}" >>"$out/$twin.log" 2>&1; then
      return 0
    fi
    for f in "${todo[@]}"; do
      [ -e "$out/$twin/$(basename "$f" .fodt).pdf" ] || { echo "$f" >>"$out/$twin-hung.txt"; break; }
    done
  done
}
convert tagged true
convert untagged false
# The full set also holds Calc sheets: CSV files (no grid lines) and gridded twins.
if [ ${#small[@]} -eq 0 ]; then
  rm -rf "$out/sheets"
  bash "$here/sheets.sh" "$out/sheets" --count $((count / 8)) --seed "$seed" >/dev/null
fi

$py "$here/finish.py" "$out"
end=$(date +%s)
dpkg-query -W libreoffice-writer-nogui libreoffice-calc-nogui poppler-utils >"$out/versions.txt"
echo "$((end - start)) s for $(ls "$out"/gt/*.md | wc -l) documents" >"$out/build-time.txt"
pages=$(cat "$out"/gt/*.json | $py -c 'import sys,json,re; print(sum(int(m) for m in re.findall(r"\"pages\": (\d+)", sys.stdin.read())))')
echo "build.sh: $(ls "$out"/gt/*.md | wc -l) documents kept, $pages pages, $(($(wc -l <"$out/dropped.tsv") - 1)) dropped, $((end - start)) s"
