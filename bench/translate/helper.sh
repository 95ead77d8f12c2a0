#!/usr/bin/env bash
# The translation helper against Apertium run directly, with hyperfine:
#   bench/translate/helper.sh [BUILD_DIR]      (default build/release)
# 1. one request of one sentence, against `apertium -u eng-spa` on the same
#    sentence (goal: at most 1.1 x plus 5 ms);
# 2. one request of 50 sentences (one translator process per text), reported
#    as the time per text.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
helper=$build/bin/folivane_translate_helper
for need in hyperfine jq /usr/bin/apertium; do
  command -v "$need" >/dev/null || { echo "helper.sh: $need is missing (scripts/setup)" >&2; exit 77; }
done
[ -f /usr/share/apertium/modes/eng-spa.mode ] || { echo "helper.sh: apertium-eng-spa is missing" >&2; exit 77; }
[ -x "$helper" ] || { echo "helper.sh: build $helper first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sentence="The invoice is attached and the payment is due on 10/12."
printf '%s' "$sentence" >"$work/one.txt"
jq -cn --arg s "$sentence" '{sourceLanguage:"en",targetLanguage:"es",texts:[$s]}' >"$work/one.json"
jq -cn --arg s "$sentence" '{sourceLanguage:"en",targetLanguage:"es",texts:[range(50) | "\($s) (\(.))"]}' >"$work/fifty.json"

"$helper" <"$work/one.json" | jq -e '.success' >/dev/null || { echo "helper.sh: the helper does not translate" >&2; exit 1; }

# Both through the shell (hyperfine subtracts its start-up), the text on
# standard input in both.
hyperfine --warmup 3 --runs 30 --export-json "$work/one-result.json" \
  -n apertium "/usr/bin/apertium -u -f txt eng-spa <$work/one.txt" \
  -n helper "$helper <$work/one.json"
direct=$(jq '.results[] | select(.command == "apertium") | .mean' "$work/one-result.json")
ours=$(jq '.results[] | select(.command == "helper") | .mean' "$work/one-result.json")
goal=$(echo "$direct * 1.1 + 0.005" | bc -l)
printf 'one sentence: apertium %.1f ms, helper %.1f ms, goal <= %.1f ms: %s\n' \
  "$(echo "$direct * 1000" | bc -l)" "$(echo "$ours * 1000" | bc -l)" "$(echo "$goal * 1000" | bc -l)" \
  "$(echo "$ours <= $goal" | bc -l | sed 's/1/met/;s/0/MISSED/')"

hyperfine --warmup 1 --runs 5 --export-json "$work/fifty-result.json" -n helper-50 "$helper <$work/fifty.json"
batch=$(jq '.results[0].mean' "$work/fifty-result.json")
printf '50 sentences: %.2f s a batch, %.1f ms a text\n' "$batch" "$(echo "$batch * 1000 / 50" | bc -l)"
