#!/usr/bin/env bash
# Runs every page of every PDF under the corpus folder through the content
# interpreter ("folivane-tool interpret", recording device) with a time limit
# per file, and reports crashes and hangs. Files that do not open are counted
# apart: refusing a file is not a fault of the interpreter.
#
#   bench/interpret/run_corpus.sh [CORPUS_DIR]
#
# Environment: BUILD (build folder, default build/interp), TIMEOUT (seconds per
# file, default 120). Exit status 1 when any file crashed or hung.
set -u
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/interp}
TOOL=$BUILD/bin/folivane-tool
CORPUS=${1:-/work/corpus/real}
TIMEOUT=${TIMEOUT:-120}

if [[ ! -x $TOOL ]]; then
  echo "no $TOOL: build the folivane-tool target in $BUILD first" >&2
  exit 2
fi

ok=0 refused=0 crashed=0 hung=0 pages=0 calls=0 operators=0
slowest_file="" slowest=0
while IFS= read -r -d '' file; do
  start=$(date +%s.%N)
  out=$(timeout "$TIMEOUT" "$TOOL" interpret "$file" 2>/dev/null)
  rc=$?
  took=$(echo "$(date +%s.%N) - $start" | bc)
  if [[ $rc -eq 0 ]]; then
    ok=$((ok + 1))
    summary=$(echo "$out" | tail -n 1)
    # "pages: N, calls: C, operators: O, seconds: S"
    p=$(echo "$summary" | sed -E 's/^pages: ([0-9]+), calls: ([0-9]+), operators: ([0-9]+).*/\1 \2 \3/')
    read -r np nc no <<<"$p"
    pages=$((pages + np)) calls=$((calls + nc)) operators=$((operators + no))
    if (($(echo "$took > $slowest" | bc))); then slowest=$took slowest_file=$file; fi
  elif [[ $rc -eq 1 ]]; then
    refused=$((refused + 1))
  elif [[ $rc -eq 124 ]]; then
    hung=$((hung + 1))
    echo "HANG  $file"
  else
    crashed=$((crashed + 1))
    echo "CRASH $file (exit $rc)"
  fi
done < <(find "$CORPUS" -type f -iname '*.pdf' -print0 | sort -z)

echo "files interpreted: $ok, refused at opening: $refused, crashed: $crashed, hung (over ${TIMEOUT}s): $hung"
echo "pages: $pages, device calls: $calls, operators: $operators"
echo "slowest file: $slowest_file (${slowest}s)"
[[ $crashed -eq 0 && $hung -eq 0 ]]
