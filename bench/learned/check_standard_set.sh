#!/usr/bin/env bash
# Checks that the standard structure set (bench/structure/build.sh with its
# default seed 1) still comes out byte for byte as recorded in
# standard_set.sha256, so the figures of bench/structure/README.md stay
# comparable after the generator gains kinds.
#
#   bench/learned/check_standard_set.sh [--full] [--keep DIR]
#
# By default only the generator runs (a few seconds): src/*.fodt and the
# element lists. --full builds the whole set with LibreOffice (about two
# minutes) and checks gt/*.json too. Exits 77 when a needed program is
# missing, 1 naming the files that differ.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
full=0
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1 ;;
    --keep) keep="$2"; shift ;;
    *) echo "check_standard_set.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
need=(sha256sum)
[ "$full" = 0 ] || need+=(soffice pdfinfo pdftotext)
for tool in "${need[@]}"; do
  command -v "$tool" >/dev/null || { echo "check_standard_set.sh: $tool is missing: skipped"; exit 77; }
done
if [ -n "$keep" ]; then
  work="$keep"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
if [ "$full" = 1 ]; then
  bash "$here/../structure/build.sh" "$work" >"$work/build.log" 2>&1 || { tail -5 "$work/build.log"; exit 1; }
  pattern='^[0-9a-f]+  (src|gt)/'
else
  /usr/bin/python3 "$here/../structure/generate.py" "$work/src" --seed 1
  pattern='^[0-9a-f]+  src/'
fi
recorded="$(grep -E "$pattern" "$here/standard_set.sha256")"
if ! (cd "$work" && sha256sum --quiet -c - <<<"$recorded"); then
  echo "check_standard_set.sh: the standard set changed (files above); every recorded score would stop being comparable"
  exit 1
fi
made=$(cd "$work" && ls src/*.fodt src/*.json $([ "$full" = 1 ] && echo gt/*.json) | wc -l)
[ "$made" = "$(wc -l <<<"$recorded")" ] ||
  { echo "check_standard_set.sh: $made files made, $(wc -l <<<"$recorded") recorded"; exit 1; }
echo "check_standard_set.sh: $made files as recorded"
