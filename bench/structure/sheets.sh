#!/usr/bin/env bash
# Table-only documents printed by LibreOffice Calc: CSV files (no grid
# lines) and gridded twins, their ground truth beside them.
#
#   bench/structure/sheets.sh OUT [--count N] [--seed S]
#
# OUT/src the CSV and FODS sources, OUT/untagged the PDFs, OUT/gt the truth.
# Score with `tables.sh OUT --tool PATH`. Needs libreoffice-calc-nogui.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: sheets.sh OUT [--count N] [--seed S]}"
shift
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -rf "$out/src" "$out/untagged" "$out/gt"
/usr/bin/python3 "$here/sheets.py" "$out" "$@"
# Every column imported as text (format 2), UTF-8, comma separated.
cols="1/2/2/2/3/2/4/2/5/2/6/2"
soffice -env:UserInstallation="file://$out/profile" --headless --infilter="CSV:44,34,76,1,$cols" \
  --convert-to pdf --outdir "$out/untagged" "$out"/src/*.csv >"$out/convert.log" 2>&1
soffice -env:UserInstallation="file://$out/profile" --headless \
  --convert-to pdf --outdir "$out/untagged" "$out"/src/*.fods >>"$out/convert.log" 2>&1
echo "sheets.sh: $(ls "$out"/untagged/*.pdf | wc -l) documents"
