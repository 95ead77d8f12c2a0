#!/usr/bin/env bash
# Search redaction of one word against mupdf's redaction fed the same boxes:
# whole-process time and peak memory (/usr/bin/time -v, median of N runs) of
# `folivane-tool redact-search FILE OUT --search WORD` against
# `mutool run bench/redaction/redact_boxes.js` with one Redact annotation
# per pdftotext -bbox box of a word holding WORD, applyRedactions, saved with
# garbage collection. Afterwards pdftotext must find WORD in neither output.
# With --cpu C both run on that one CPU (taskset).
#
#   bench/redaction/search_speed.sh [--tool PATH] [--runs N] [--cpu C] [--word WORD] [FILE]
#
# FILE defaults to the first 300 pages of the corpus's SWIG manual (made
# with qpdf; "typemap" is found 1,727 times on them), WORD to "typemap",
# --runs to 5. The goal: at most 1.5x the peer's time and peak memory.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool="$root/build/ci/bin/folivane-tool"
runs=5
cpu=""
word=typemap
file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --word) word=$2; shift 2 ;;
    *) file=$1; shift ;;
  esac
done
pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")
for cmd in mutool qpdf pdftotext /usr/bin/time ${cpu:+taskset}; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 77; }
done
work=$(mktemp -d /tmp/search-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ -z "$file" ]; then
  source=${FOLIVANE_CORPUS}/real/swig4.0-doc/SWIGDocumentation.pdf
  [ -f "$source" ] || { echo "no $source: give FILE" >&2; exit 77; }
  file=$work/in.pdf
  qpdf --empty --pages "$source" 1-300 -- "$file"
fi
pages=$(qpdf --show-npages "$file")
pdftotext -bbox "$file" "$work/words.html" 2>/dev/null
/usr/bin/python3 - "$work/words.html" "$word" "$work/boxes.json" <<'PY'
import json, re, sys
html, word, out = sys.argv[1], sys.argv[2], sys.argv[3]
boxes, n = {}, 0
for page, text in enumerate(open(html, encoding="utf-8").read().split("<page ")[1:], 1):
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', text):
        if word in m.group(5):
            boxes.setdefault(str(page), []).append([float(m.group(k)) for k in range(1, 5)])
            n += 1
json.dump(boxes, open(out, "w"))
print(f"{n} words holding the searched word on {len(boxes)} pages", file=sys.stderr)
PY

# Median wall seconds and peak kB of N runs of a command.
measure() {
  local label=$1; shift
  local times=() mems=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -v -o "$work/time.txt" "${pin[@]}" "$@" > "$work/$label.stdout" 2> "$work/$label.stderr" ||
      { echo "$label failed:" >&2; cat "$work/$label.stdout" "$work/$label.stderr" >&2; exit 1; }
    times+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")")
    mems+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")")
  done
  median_time=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
  median_mem=$(printf '%s\n' "${mems[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
}

measure folivane "$tool" redact-search "$file" "$work/ours.pdf" --search "$word"
ours_time=$median_time ours_mem=$median_mem
measure mupdf mutool run "$here/redact_boxes.js" "$file" "$work/peer.pdf" "$work/boxes.json"
peer_time=$median_time peer_mem=$median_mem
left_ours=$(pdftotext "$work/ours.pdf" - 2>/dev/null | grep -o -- "$word" | wc -l || true)
left_peer=$(pdftotext "$work/peer.pdf" - 2>/dev/null | grep -o -- "$word" | wc -l || true)
echo "file: $file ($pages pages), word: $word"
echo "folivane report: $(cat "$work/folivane.stdout" | cut -c1-200)"
printf 'folivane: %6.2f s %8d kB   (pdftotext finds the word %d times afterwards)\n' "$ours_time" "$ours_mem" "$left_ours"
printf 'mupdf:    %6.2f s %8d kB   (pdftotext finds the word %d times afterwards)\n' "$peer_time" "$peer_mem" "$left_peer"
/usr/bin/python3 -c "
t, m = $ours_time / $peer_time, $ours_mem / $peer_mem
print(f'ratio: time {t:.2f}x, peak memory {m:.2f}x (goal: at most 1.5x each): ' + ('met' if t <= 1.5 and m <= 1.5 else 'MISSED'))"
