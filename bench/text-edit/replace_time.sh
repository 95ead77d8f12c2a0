#!/usr/bin/env bash
# The replacement's time on one page of a one-page file and of a long file:
# the content operation (its ratio long/short must stay at or below 1.2)
# and the share of the views' rebuild in the whole edit.
#
#   bench/text-edit/replace_time.sh [BUILD_DIR] [PDF PAGE WORD]
#
# Without PDF the benchmark's generated 300-page document is measured.
set -euo pipefail
build=${1:-build/release}
if [ $# -ge 4 ]; then
  export FOLIVANE_TEXT_EDIT_PDF=$2 FOLIVANE_TEXT_EDIT_PAGE=$3 FOLIVANE_TEXT_EDIT_WORD=$4
fi
json=$("$build/bench/bench_text_edit" --benchmark_format=json --benchmark_min_time=0.5 2>/dev/null)
get() { jq -r --arg n "$1" '.benchmarks[] | select(.name == $n) | .real_time' <<<"$json"; }
op1=$(get BM_ReplaceOperation/0); opn=$(get BM_ReplaceOperation/1)
sync1=$(get BM_SyncAfterMutation/0); syncn=$(get BM_SyncAfterMutation/1)
pages=$(jq -r '.benchmarks[] | select(.name == "BM_ReplaceOperation/1") | .pages' <<<"$json")
ratio=$(bc -l <<<"$opn / $op1")
printf 'operation: %.3f ms (1 page), %.3f ms (%s pages), ratio %.2f (limit 1.20)\n' "$op1" "$opn" "$pages" "$ratio"
printf 'rebuild:   %.3f ms (1 page), %.3f ms (%s pages); its share of the edit %.1f %% and %.1f %%\n' \
  "$sync1" "$syncn" "$pages" "$(bc -l <<<"100 * $sync1 / ($sync1 + $op1)")" "$(bc -l <<<"100 * $syncn / ($syncn + $opn)")"
[ "$(bc -l <<<"$ratio <= 1.2")" = 1 ]
