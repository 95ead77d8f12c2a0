#!/usr/bin/env bash
# The page-image listing (folivane-tool page-images) against pdfimages -list
# and mutool trace on corpus files with images (bench/compare/page_images.py:
# per page the number of placements and their pixel sizes in order, and each
# rectangle against the image transform within 0.01 pt), then the listing's
# speed against pdfimages -list over every page of the image-heavy files
# (hyperfine, whole process).
#
#   bench/compare/page_images.sh [--tool PATH] [--pages N] [--count N] [--no-speed] [--verbose] [PDF...]
#
# Without PDFs: the first COUNT (default 40) unencrypted real files of
# ${FOLIVANE_CORPUS}/manifest.tsv whose images pdfimages lists; --pages (pages
# per document) defaults to 20. Exits 1 when a page differs.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
pages=20
count=40
speed=1
extra=()
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --no-speed) speed=0; shift ;;
    --verbose) extra+=(--verbose); shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
for t in pdfimages mutool pdffonts pdfinfo; do
  command -v $t >/dev/null || { echo "$t is not installed" >&2; exit 2; }
done
corpus=${FOLIVANE_CORPUS}
if [ ${#inputs[@]} -eq 0 ]; then
  while IFS=$'\t' read -r path encrypted filters; do
    [ "$encrypted" = n ] && [ "$filters" != none ] && [ "$filters" != - ] || continue
    # Files whose first pages hold listed images.
    rows=$(pdfimages -l "$pages" -list "$corpus/$path" 2>/dev/null | awk 'NR > 2 && ($3 == "image" || $3 == "stencil")' | wc -l)
    [ "$rows" -gt 0 ] || continue
    inputs+=("$corpus/$path")
    [ ${#inputs[@]} -lt "$count" ] || break
  done < <(awk -F'\t' 'NR > 1 && $2 ~ /^real\// {print $2 "\t" $8 "\t" $13}' "$corpus/manifest.tsv")
fi
status=0
/usr/bin/python3 "$here/page_images.py" "$tool" --pages "$pages" "${extra[@]}" "${inputs[@]}" || status=$?

if [ "$speed" = 1 ] && command -v hyperfine >/dev/null; then
  # Every page of each image-heavy file (at least one listed image per
  # page), one process each as pdfimages lists a whole file; the median
  # file's times are the figure to read.
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  for f in "${inputs[@]}"; do
    n=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ {print $2}')
    rows=$(pdfimages -list "$f" 2>/dev/null | awk 'NR > 2 && ($3 == "image" || $3 == "stencil")' | wc -l)
    [ -n "$n" ] && [ "$rows" -ge "$n" ] || continue
    hyperfine -N --warmup 1 --runs 5 --export-json "$out/$(basename "$f").json" \
      "pdfimages -list $f" "$tool page-images $f" >/dev/null 2>&1 || continue
  done
  /usr/bin/python3 - "$out" <<'PY'
import json, os, statistics, sys
rows = []
for name in sorted(os.listdir(sys.argv[1])):
    r = json.load(open(os.path.join(sys.argv[1], name)))["results"]
    rows.append((name[:-5], r[0]["median"], r[1]["median"]))
if rows:
    rows.sort(key=lambda r: r[2] / r[1])
    mid = rows[len(rows) // 2]
    print(json.dumps({"speed_files": len(rows), "median_file": mid[0], "pdfimages_s": round(mid[1], 4),
                      "ours_s": round(mid[2], 4), "ratio": round(mid[2] / mid[1], 2)}))
PY
fi
exit $status
