#!/usr/bin/env bash
# Every corpus file through folivane-tool pdfa-convert: each run must end
# with a report (exit 0, or 3 for a copy that does not conform) or one of the conversion's seven failure texts (no crash, no
# hang: 120 s per file), and each written output must pass qpdf --check and
# open in pdfinfo with the input's page count (fewer only when the report
# says the page tree was repaired). Meant for the "dev" preset (ASan/UBSan).
#
#   bench/pdfa/convert_corpus.sh [--level L] [DIR...]   (real/ and derived/ of the corpus by default)
#
# TOOL names the program (build/dev/bin/folivane-tool by default).
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/dev/bin/folivane-tool}"
[ -x "$tool" ] || { echo "convert_corpus.sh: build folivane-tool ($tool)" >&2; exit 77; }
command -v qpdf >/dev/null && command -v pdfinfo >/dev/null || { echo "convert_corpus.sh: qpdf or pdfinfo missing" >&2; exit 77; }
level=2b
if [ "${1:-}" = --level ]; then level="$2"; shift 2; fi
corpus="${FOLIVANE_CORPUS}"
[ $# -gt 0 ] || set -- "$corpus/real" "$corpus/derived"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
texts='^(not a PDF file \(missing %PDF header\)|load failed \(all repair strategies exhausted\)|no pages could be recovered from the input|encrypted PDF \(decryption failed\)|.+ failed: .+|panic in .+|save failed: .+)$'
runs=0 reports=0 refused=0 bad=0
printf 'file\toutcome\tdetail\n'
while IFS= read -r file; do
  runs=$((runs + 1))
  out="$tmp/out.pdf"
  rm -f "$out"
  timeout 120 "$tool" pdfa-convert "$file" "$out" --level "$level" >"$tmp/stdout" 2>"$tmp/stderr"
  rc=$?
  # 3: written, but the validator finds it not conforming (its verdict is not judged here).
  if [ $rc -eq 0 ] || [ $rc -eq 3 ]; then
    report="$(tail -1 "$tmp/stdout")"
    check="$(qpdf --check "$out" 2>&1)"; qrc=$?
    pages_in="$(pdfinfo "$file" 2>/dev/null | awk '/^Pages:/ { print $2 }')"
    pages_out="$(pdfinfo "$out" 2>/dev/null | awk '/^Pages:/ { print $2 }')"
    repaired="$(/usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["page_tree_repaired"])' "$report")"
    if [ $qrc -ne 0 ] && [ $qrc -ne 3 ]; then
      bad=$((bad + 1)); printf '%s\tBAD\tqpdf --check rc %s: %s\n' "$file" "$qrc" "$(head -c 200 <<<"$check" | tr '\n' ' ')"
    elif [ -z "$pages_out" ]; then
      bad=$((bad + 1)); printf '%s\tBAD\tpdfinfo cannot open the output\n' "$file"
    elif [ -n "$pages_in" ] && [ "$pages_out" != "$pages_in" ] && [ "$repaired" != True ]; then
      bad=$((bad + 1)); printf '%s\tBAD\tpages %s -> %s without a page-tree repair\n' "$file" "$pages_in" "$pages_out"
    else
      reports=$((reports + 1))
      printf '%s\treport\tpages %s -> %s, qpdf rc %s, page_tree_repaired %s\n' "$file" "${pages_in:--}" "$pages_out" "$qrc" "$repaired"
    fi
  elif [ $rc -eq 1 ]; then
    message="$(/usr/bin/python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).read().strip().splitlines()[-1])["message"])' "$tmp/stderr" 2>/dev/null)"
    if grep -Eq "$texts" <<<"$message"; then
      refused=$((refused + 1)); printf '%s\trefused\t%s\n' "$file" "$message"
    else
      bad=$((bad + 1)); printf '%s\tBAD\tunexpected failure: %s\n' "$file" "$(tail -c 300 "$tmp/stderr" | tr '\n' ' ')"
    fi
  else
    bad=$((bad + 1)); printf '%s\tBAD\texit %s (124: timeout): %s\n' "$file" "$rc" "$(grep -m1 -E 'ERROR|runtime error' "$tmp/stderr" | head -c 300)"
  fi
done < <(find "$@" -name '*.pdf' | sort)
printf 'runs %s, reports %s, refused %s, bad %s\n' "$runs" "$reports" "$refused" "$bad"
[ "$bad" -eq 0 ]
