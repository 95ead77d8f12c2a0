#!/usr/bin/env bash
# folivane-tool pdfa-convert: a report as one JSON line on standard output
# and an output qpdf accepts; a file that is not a PDF gives the
# conversion's text on standard error with exit 1, OUT untouched; a level
# the converter does not know is a usage error (2).
set -uo pipefail
TOOL=$1
SAMPLE=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$TOOL" pdfa-convert "$SAMPLE" "$work/out.pdf" --level 2b --steps-csv "$work/steps.csv" >"$work/report" 2>"$work/err" ||
  fail "conversion of the sample: $(cat "$work/err")"
/usr/bin/python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).read()); assert list(r)[0]=="page_count" and list(r)[-1]=="warnings" and r["page_count"]>0, r' "$work/report" ||
  fail "the report: $(cat "$work/report")"
head -1 "$work/steps.csv" | grep -qx 'step,ms' || fail "steps.csv header"
grep -q '^normalize_colorspaces (post-fixups),' "$work/steps.csv" || fail "steps.csv lacks the second colour run"
if command -v qpdf >/dev/null; then
  qpdf --check "$work/out.pdf" >/dev/null 2>&1 || fail "qpdf --check of the output"
fi

echo "hello, not a PDF" >"$work/notes.pdf"
echo keep >"$work/kept.pdf"
"$TOOL" pdfa-convert "$work/notes.pdf" "$work/kept.pdf" --level 1b >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "not a PDF: exit status"
grep -q '"message":"not a PDF file (missing %PDF header)"' "$work/err" || fail "not a PDF: $(cat "$work/err")"
[ "$(cat "$work/kept.pdf")" = keep ] || fail "OUT was touched"

"$TOOL" pdfa-convert "$SAMPLE" "$work/x.pdf" --level 4f >"$work/out" 2>"$work/err"
[ $? -eq 2 ] || fail "level 4f: exit status"
[ -e "$work/x.pdf" ] && fail "level 4f wrote a file"

[ "$failures" -eq 0 ] && echo "pdfa-convert: all checks passed"
[ "$failures" -eq 0 ]
