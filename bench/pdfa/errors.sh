#!/usr/bin/env bash
# The conversion's failure texts on real files of the corpus:
#  - a JPEG renamed .pdf: "not a PDF file (missing %PDF header)"
#  - real/npm-pdf-parse/03-invalid.pdf: a report or a load text, never a crash
#  - each derived/*/enc-r4-aes-128.pdf (user password "user"):
#    "encrypted PDF (decryption failed)"
#  - each derived/*/enc-r3-owner-only.pdf: a report with encryption_removed
#    true, and qpdf --show-encryption of the output says "File is not encrypted"
#
#   bench/pdfa/errors.sh            (TOOL: build/dev/bin/folivane-tool by default)
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/dev/bin/folivane-tool}"
[ -x "$tool" ] || { echo "errors.sh: build folivane-tool ($tool)" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "errors.sh: qpdf missing" >&2; exit 77; }
corpus="${FOLIVANE_CORPUS}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fails=0
convert() {  # IN -> prints the outcome: the report's JSON or the error message
  "$tool" pdfa-convert "$1" "$work/out.pdf" --level 2b 2>"$work/err"
  local rc=$?
  [ $rc -eq 1 ] && /usr/bin/python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).read().strip().splitlines()[-1])["message"])' "$work/err"
  return $rc
}
expect() {  # LABEL WANTED GOT
  if [ "$2" = "$3" ]; then echo "ok    $1: $3"; else echo "FAIL  $1: wanted '$2', got '$3'"; fails=$((fails + 1)); fi
}
jpeg="$(find /usr/share -name '*.jpg' -size +10k 2>/dev/null | head -1)"
if [ -n "$jpeg" ]; then
  cp "$jpeg" "$work/photo.pdf"
  expect "JPEG renamed .pdf" "not a PDF file (missing %PDF header)" "$(convert "$work/photo.pdf")"
fi
got="$(convert "$corpus/real/npm-pdf-parse/03-invalid.pdf")"; rc=$?
case $rc in
  0) echo "ok    03-invalid.pdf: converted: $got" ;;
  1) echo "ok    03-invalid.pdf: $got" ;;
  *) echo "FAIL  03-invalid.pdf: exit $rc"; fails=$((fails + 1)) ;;
esac
for f in "$corpus"/derived/*/enc-r4-aes-128.pdf; do
  expect "${f#"$corpus"/}" "encrypted PDF (decryption failed)" "$(convert "$f")"
done
for f in "$corpus"/derived/*/enc-r3-owner-only.pdf; do
  report="$(convert "$f")" || { expect "${f#"$corpus"/}" report "$report"; continue; }
  removed="$(/usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["encryption_removed"])' "$report")"
  shown="$(qpdf --show-encryption "$work/out.pdf" 2>&1 | head -1)"
  expect "${f#"$corpus"/}" "True File is not encrypted" "$removed $shown"
done
echo "failures: $fails"
[ "$fails" -eq 0 ]
