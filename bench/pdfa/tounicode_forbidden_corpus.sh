#!/usr/bin/env bash
# The "tounicode_forbidden" step on real files: the files whose font
# ToUnicode maps hold a value PDF/A forbids (tounicode_forbidden_peer.py
# scan, through qpdf) are converted at 2b (folivane-tool pdfa-convert); for
# each such map the line diff of qpdf's decoded stream before and after must
# touch only lines that held a forbidden value (or bfrange blocks that held
# one) and leave none; the script also prints the pdftotext line diff of the
# whole file and the findings of our validator under ISO 19005-2 6.2.11.7.
#
#   bench/pdfa/tounicode_forbidden_corpus.sh [--tool PATH] FILE...
#
# Exit 1 when a map changed elsewhere or kept a forbidden value, 77 when a
# peer or the tool is missing.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="$here/../../build/ci/bin/folivane-tool"
files=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
for t in qpdf pdftotext python3; do command -v $t >/dev/null || { echo "SKIP: $t missing"; exit 77; }; done
[[ -x "$tool" ]] || { echo "SKIP: folivane-tool missing"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bad=0 checked=0
while IFS=$'\t' read -r maps f; do
  [[ -n "$f" ]] || continue
  out="$work/out.pdf"
  if ! "$tool" pdfa-convert "$f" "$out" --level 2b >/dev/null 2>"$work/err"; then
    echo "FAILED $f: $(head -1 "$work/err")"; bad=$((bad + 1)); continue
  fi
  checked=$((checked + 1))
  python3 "$here/tounicode_forbidden_peer.py" compare "$f" "$out" || bad=$((bad + 1))
  pdftotext "$f" "$work/a.txt" 2>/dev/null; pdftotext "$out" "$work/b.txt" 2>/dev/null
  lines=$(diff "$work/a.txt" "$work/b.txt" | grep -c '^[<>]')
  fffd=$(diff "$work/a.txt" "$work/b.txt" | grep '^>' | grep -c $'\xef\xbf\xbd')
  findings=$("$tool" pdfa "$out" --level 2b 2>/dev/null | grep -c '^6\.2\.11\.7')
  echo "  pdftotext: $lines lines differ ($fffd new lines with U+FFFD); 6.2.11.7 findings on the output: $findings"
done < <(python3 "$here/tounicode_forbidden_peer.py" scan "${files[@]}")
echo "$checked files with forbidden ToUnicode values converted, $bad with a problem"
[[ $bad -eq 0 ]]
