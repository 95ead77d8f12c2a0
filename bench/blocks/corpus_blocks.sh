#!/usr/bin/env bash
# Every page of every document through `folivane-tool blocks --json` with the
# default options, one process per document under a time limit: one line per
# document with its page count, block count, wall time and mutool's
# `draw -F stext` time over the same file, then the totals and the median of
# the per-document time ratios. A crash (signal) or a time-out counts as a
# failure of the document; a document that needs a password or that the
# read side refuses is listed apart.
#
#   bench/blocks/corpus_blocks.sh [--tool PATH] [--timeout S] [--no-peer] [--cpu N] [FOLDER|PDF...]
#
# FOLDER defaults to ${FOLIVANE_CORPUS} (real and derived files). With --cpu N both
# programs run pinned to CPU N (one thread: the page pool has one worker) and
# the times are CPU seconds (perf's task clock) instead of wall time, which a
# loaded machine disturbs less.
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
limit=300
peer=1
cpu=""
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --no-peer) peer=0; shift ;;
    --cpu) cpu=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS})
. "$root/bench/compare/lib.sh"
find_folivane_tool

work=$(mktemp -d /tmp/corpus-blocks-XXXXXX)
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
# Runs a command under the time limit; its time (wall, or CPU with --cpu) goes to $work/time.
timed() {
  if [ -n "$cpu" ]; then
    perf stat -x, -e task-clock -o "$work/cpu" -- timeout "$limit" taskset -c "$cpu" "$@"
    local rc=$?
    awk -F, '$3 == "task-clock" {printf "%.3f\n", $1 / 1000}' "$work/cpu" > "$work/time"
    return $rc
  fi
  local t0 t1 rc
  t0=$(now)
  timeout "$limit" "$@"
  rc=$?
  t1=$(now)
  python3 -c "print(f'{$t1 - $t0:.3f}')" > "$work/time"
  return $rc
}
printf '%-64s %6s %7s %8s %8s %s\n' document pages blocks ours_s mutool_s status
: > "$work/rows"
for doc in "${docs[@]}"; do
  name=${doc#${FOLIVANE_CORPUS}/}
  pages=$(pdfinfo "$doc" 2>/dev/null | awk '/^Pages:/ {print $2}')
  timed "$tool" blocks "$doc" --json > "$work/ours.txt" 2> "$work/ours.err"
  rc=$?
  ours=$(cat "$work/time")
  theirs=0
  if [ $peer -eq 1 ]; then
    timed mutool draw -q -F stext -o /dev/null "$doc" >/dev/null 2>&1
    theirs=$(cat "$work/time")
  fi
  blocks=$(grep -c '^{"bbox"' "$work/ours.txt")
  status=ok
  if [ $rc -eq 124 ]; then status=timeout
  elif [ $rc -gt 128 ]; then status="signal$((rc - 128))"
  elif [ $rc -eq 1 ] && cat "$work/ours.txt" "$work/ours.err" | grep -q '"error":"Decryption"'; then status=password
  elif [ $rc -eq 1 ] && grep -q '^{"error":' "$work/ours.txt"; then
    status="refused:$(sed -n 's/^{"error":"\([^"]*\)".*/\1/p' "$work/ours.txt")"
  elif [ $rc -ne 0 ]; then status="exit$rc:$(head -c 80 "$work/ours.err" | tr '\n' ' ')"
  fi
  printf '%-64s %6s %7s %8s %8s %s\n' "$name" "${pages:-?}" "$blocks" "$ours" "$theirs" "$status"
  echo "$status ${pages:-0} $blocks $ours $theirs" >> "$work/rows"
done
python3 - "$work/rows" "$peer" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
bad = [r for r in rows if r[0] not in ("ok", "password") and not r[0].startswith("refused")]
ok = [r for r in rows if r[0] == "ok"]
pages = sum(int(r[1]) for r in ok)
blocks = sum(int(r[2]) for r in ok)
ours = sum(float(r[3]) for r in ok)
print(f"documents {len(rows)}, failed {len(bad)}, refused or locked {len(rows) - len(ok) - len(bad)}, "
      f"pages {pages}, blocks {blocks}, ours {ours:.2f} s")
if sys.argv[2] == "1":
    ratios = sorted(float(r[3]) / float(r[4]) for r in ok if float(r[4]) > 0)
    if ratios:
        print(f"median time ratio ours / mutool stext: {ratios[len(ratios) // 2]:.2f} over {len(ratios)} documents")
PY
