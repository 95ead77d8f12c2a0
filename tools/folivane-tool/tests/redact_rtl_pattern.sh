#!/usr/bin/env bash
# Redaction by pattern of right-to-left text as LibreOffice writes it (each
# word's glyphs in visual order): a pattern typed in reading order takes the
# words it names, as pdftotext reads them before and after, and qpdf finds
# the output sound. Exit 77 when a peer is missing.
set -uo pipefail
TOOL=$1
for peer in soffice pdftotext qpdf python3; do
    command -v "$peer" >/dev/null || { echo "SKIP: $peer is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'مرحبا بالعالم هذا نص تجريبي\nالسطر الثاني من النص\nA Latin line for contrast.\n' >"$work/arabic.txt"
timeout 120 soffice "-env:UserInstallation=file://$work/lo" --headless --convert-to pdf --outdir "$work" "$work/arabic.txt" \
    >/dev/null 2>&1 || { echo "SKIP: soffice could not convert"; exit 77; }
# pdftotext's lines without its embedding marks, spaces collapsed.
lines() {
    pdftotext "$1" - | python3 -c 'import re, sys
for line in re.sub("[\u202a-\u202e]", "", sys.stdin.read()).split("\n"):
    if line.strip(): print(" ".join(line.split()))'
}
before=$(lines "$work/arabic.pdf")
[ "$before" = $'مرحبا بالعالم هذا نص تجريبي\nالسطر الثاني من النص\nA Latin line for contrast.' ] ||
    { echo "FAIL: pdftotext reads the fixture as: $before"; exit 1; }

failures=0
# check PATTERN EXPECTED-TEXT-AFTER
check() {
    rm -f "$work/out.pdf"
    if ! "$TOOL" redact-search "$work/arabic.pdf" "$work/out.pdf" --search "$1" --regex >"$work/report.json"; then
        echo "FAIL: $1: $(cat "$work/report.json")"; failures=$((failures + 1)); return
    fi
    grep -q '"matches_found":1' "$work/report.json" || { echo "FAIL: $1: $(cat "$work/report.json")"; failures=$((failures + 1)); }
    qpdf --check "$work/out.pdf" >/dev/null 2>&1 || { echo "FAIL: $1: qpdf --check refuses the output"; failures=$((failures + 1)); }
    local after
    after=$(lines "$work/out.pdf")
    [ "$after" = "$2" ] || { echo "FAIL: $1: pdftotext reads: $after"; failures=$((failures + 1)); }
}
check 'تجر\S+' $'مرحبا بالعالم هذا نص\nالسطر الثاني من النص\nA Latin line for contrast.'
check 'السطر\s+الثاني' $'مرحبا بالعالم هذا نص تجريبي\nمن النص\nA Latin line for contrast.'
[ "$failures" -eq 0 ] || exit 1
echo "ok"
