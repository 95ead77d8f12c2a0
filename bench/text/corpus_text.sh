#!/usr/bin/env bash
# Plain text of every page of every document with `folivane-tool text`: one
# line per document with its page count, pages that failed, characters,
# wall time and pdftotext's time over the same pages; then the totals. A
# crash (signal), a time-out or a page count that differs from the form
# feeds written counts as a failure of the document.
#
#   bench/text/corpus_text.sh [--tool PATH] [--timeout S] [FOLDER|PDF...]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real. No passwords are passed: a document
# that needs one is listed as "password" and is not a failure. A document
# the read side refuses to open (a truncated file, say) is listed as
# "refused:KIND" and counted apart: text extraction never ran on it.
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
limit=300
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real)
. "$root/bench/compare/lib.sh"
find_folivane_tool
for cmd in pdftotext pdfinfo python3 timeout; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/corpus-text-XXXXXX)
trap 'rm -rf "$work"' EXIT

docs=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do docs+=("$f"); done < <(find "$input" -name '*.pdf' | sort)
  else
    docs+=("$input")
  fi
done

now() { date +%s.%N; }
printf '%-60s %6s %6s %9s %9s %9s %s\n' document pages failed chars ours_s pdftotext_s status
total_pages=0 total_failed=0 total_ours=0 total_peer=0 bad_docs=0 refused=0
for doc in "${docs[@]}"; do
  name=${doc#${FOLIVANE_CORPUS}/}
  pages=$(pdfinfo "$doc" 2>/dev/null | awk '/^Pages:/ {print $2}')
  t0=$(now)
  timeout "$limit" "$tool" text "$doc" > "$work/ours.txt" 2> "$work/ours.err"
  rc=$?
  t1=$(now)
  timeout "$limit" pdftotext "$doc" "$work/peer.txt" 2>/dev/null
  t2=$(now)
  feeds=$(tr -cd '\f' < "$work/ours.txt" | wc -c)
  failed=$(grep -c '^folivane-tool text: page' "$work/ours.err")
  chars=$(python3 -c 'import sys; print(len(open(sys.argv[1], encoding="utf-8", errors="replace").read()))' "$work/ours.txt")
  status=ok
  if [ $rc -eq 124 ]; then status=timeout
  elif [ $rc -gt 128 ]; then status="signal$((rc - 128))"
  elif [ $rc -eq 1 ] && grep -q '"error":"Decryption"' "$work/ours.err"; then status=password
  elif [ $rc -eq 1 ] && grep -q '^{"error":' "$work/ours.err"; then
    status="refused:$(sed -n 's/^{"error":"\([^"]*\)".*/\1/p' "$work/ours.err")"
  elif [ $rc -ne 0 ] && [ "$failed" -eq 0 ]; then status="exit$rc:$(head -c 80 "$work/ours.err" | tr '\n' ' ')"
  elif [ -n "$pages" ] && [ "$feeds" -ne "$pages" ]; then status="pages:$feeds"
  elif [ "$failed" -gt 0 ]; then status="page-errors"
  fi
  ours=$(python3 -c "print(f'{$t1 - $t0:.3f}')")
  peer=$(python3 -c "print(f'{$t2 - $t1:.3f}')")
  printf '%-60s %6s %6s %9s %9s %9s %s\n' "$name" "${pages:-?}" "$failed" "$chars" "$ours" "$peer" "$status"
  total_pages=$((total_pages + ${pages:-0}))
  total_failed=$((total_failed + failed))
  total_ours=$(python3 -c "print($total_ours + $t1 - $t0)")
  total_peer=$(python3 -c "print($total_peer + $t2 - $t1)")
  case $status in
    ok|page-errors|password) ;;
    refused:*) refused=$((refused + 1)) ;;
    *) bad_docs=$((bad_docs + 1)) ;;
  esac
done
python3 - "$total_pages" "$total_failed" "$total_ours" "$total_peer" "$bad_docs" "${#docs[@]}" "$refused" <<'PY'
import sys
pages, failed, ours, peer, bad, docs, refused = sys.argv[1:]
pages = int(pages); ours = float(ours); peer = float(peer)
print(f"documents {docs}, failed documents {bad}, refused at open {refused}, pages {pages}, failed pages {failed}")
print(f"ours {ours:.2f} s ({pages / ours if ours else 0:.0f} pages/s), pdftotext {peer:.2f} s ({pages / peer if peer else 0:.0f} pages/s)")
PY
[ "$bad_docs" -eq 0 ]
