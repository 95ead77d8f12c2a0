#!/usr/bin/env bash
# Runs every page of every PDF under the corpus folders through the content
# interpreter ("folivane-tool interpret", recording device) with a time limit
# per file, and reports crashes and hangs. Files that do not open are counted
# apart: refusing a file is not a fault of the interpreter. Encrypted variants
# listed in derived/index.tsv are opened with their passwords.
#
#   bench/interpret/run_corpus.sh [CORPUS_ROOT]
#
# CORPUS_ROOT (default ${FOLIVANE_CORPUS}) holds real/ and derived/; a folder without
# them is walked as it is. Environment: BUILD (build folder, default
# build/release), TIMEOUT (seconds per file, default 120). Exit status 1 when
# any file crashed or hung.
set -u
. "$(dirname "$0")/../corpus.sh"
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/release}
TOOL=$BUILD/bin/folivane-tool
ROOT=${1:-${FOLIVANE_CORPUS}}
TIMEOUT=${TIMEOUT:-120}

if [[ ! -x $TOOL ]]; then
  echo "no $TOOL: build the folivane-tool target in $BUILD first" >&2
  exit 2
fi

declare -A PASSWORDS=()
if [[ -f $ROOT/derived/index.tsv ]]; then
  while IFS=$'\t' read -r derived _base _variant password; do
    [[ $derived == \#* || -z ${password:-} ]] && continue
    PASSWORDS[$ROOT/$derived]=$password
  done <"$ROOT/derived/index.tsv"
fi

ok=0 refused=0 crashed=0 hung=0 pages=0 calls=0 operators=0
slowest_file="" slowest=0 worst_page=0 worst_page_file="" seconds_total=0
while IFS= read -r -d '' file; do
  args=(interpret "$file")
  [[ -n ${PASSWORDS[$file]:-} ]] && args+=(--password "${PASSWORDS[$file]}")
  start=$(date +%s.%N)
  out=$(timeout "$TIMEOUT" "$TOOL" "${args[@]}" 2>/dev/null)
  rc=$?
  took=$(echo "$(date +%s.%N) - $start" | bc)
  if [[ $rc -eq 0 ]]; then
    ok=$((ok + 1))
    summary=$(echo "$out" | tail -n 1)
    # "pages: N, calls: C, operators: O, seconds: S, slowest page: W"
    read -r np nc no ns nw <<<"$(echo "$summary" |
      sed -E 's/^pages: ([0-9]+), calls: ([0-9]+), operators: ([0-9]+), seconds: ([0-9.]+), slowest page: ([0-9.]+).*/\1 \2 \3 \4 \5/')"
    pages=$((pages + np)) calls=$((calls + nc)) operators=$((operators + no))
    seconds_total=$(echo "$seconds_total + $ns" | bc)
    if (($(echo "$took > $slowest" | bc))); then slowest=$took slowest_file=$file; fi
    if (($(echo "$nw > $worst_page" | bc))); then worst_page=$nw worst_page_file=$file; fi
  elif [[ $rc -eq 1 ]]; then
    refused=$((refused + 1))
  elif [[ $rc -eq 124 ]]; then
    hung=$((hung + 1))
    echo "HANG  $file"
  else
    crashed=$((crashed + 1))
    echo "CRASH $file (exit $rc)"
  fi
done < <(
  if [[ -d $ROOT/real || -d $ROOT/derived ]]; then
    find "$ROOT/real" "$ROOT/derived" -type f -iname '*.pdf' -print0 2>/dev/null | sort -z
  else
    find "$ROOT" -type f -iname '*.pdf' -print0 | sort -z
  fi
)

echo "files interpreted: $ok, refused at opening: $refused, crashed: $crashed, hung (over ${TIMEOUT}s): $hung"
echo "pages: $pages, device calls: $calls, operators: $operators, interpreting time: ${seconds_total}s"
echo "slowest file: $slowest_file (${slowest}s with opening)"
echo "slowest page: ${worst_page}s in $worst_page_file"
[[ $crashed -eq 0 && $hung -eq 0 ]]
