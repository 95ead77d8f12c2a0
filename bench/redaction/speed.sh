#!/usr/bin/env bash
# The page pass against mupdf's redaction: whole-process time of
# `folivane-tool redact-filter` with one 100 x 40 area in the middle of
# every page against `mutool run bench/redaction/redact.js` (a Redact
# annotation with the same rectangle on every page, applyRedactions, saved
# with garbage collection), on the 50 median documents of the corpus by
# size (of those both open without a password), one CPU (taskset), median
# of 5 runs with hyperfine; then the peak memory of one run of each
# (/usr/bin/time -v). Documents our filter refuses (a Type 3 font, vertical
# writing...) are listed and left out of the ratio.
#
#   bench/redaction/speed.sh [--tool PATH] [--runs N] [--cpu N] [--count N] [FOLDER]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real; --runs to 5, --cpu to 0,
# --count to 50.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
compare=$root/bench/compare
tool=""
runs=5
cpu=0
count=50
folder=${FOLIVANE_CORPUS}/real
. "$compare/lib.sh"
parse_speed_options 15 "$@"
find_folivane_tool
for cmd in hyperfine mutool qpdf taskset python3 pdfinfo; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/redaction-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT

plain_unencrypted() { ! qpdf --is-encrypted "$1" && qpdf --show-npages "$1"; }
mapfile -t docs < <(median_documents "$folder" "$count" plain_unencrypted)
i=0
refused=0
for doc in "${docs[@]}"; do
  i=$((i + 1))
  # One area per page, in the middle of its media box.
  args=$(pdfinfo -f 1 -l 100000 -box "$doc" 2>/dev/null | awk '/^Page +[0-9]+ MediaBox:/ {
           cx = ($4 + $6) / 2; cy = ($5 + $7) / 2;
           printf " --area %d:%g,%g,%g,%g", $2, cx - 50, cy - 20, cx + 50, cy + 20 }')
  q=$(printf '%q' "$doc")
  if ! eval "$tool redact-filter $q $work/ours.pdf $args" >/dev/null 2>"$work/err"; then
    echo "refused: $doc: $(head -c 200 "$work/err")"
    refused=$((refused + 1))
    continue
  fi
  mutool run "$here/redact.js" "$doc" "$work/peer.pdf" >/dev/null 2>&1 || { echo "mutool failed: $doc"; continue; }
  hyperfine -N --style none --warmup 1 --runs "$runs" -i --export-json "$work/$i.json" \
    -n folivane "taskset -c $cpu $tool redact-filter $q $work/ours.pdf $args" \
    -n mutool "taskset -c $cpu mutool run $here/redact.js $q $work/peer.pdf" \
    >/dev/null 2>&1 || true
  echo "$doc" > "$work/$i.name"
  ours=$(eval "/usr/bin/time -v $tool redact-filter $q $work/ours.pdf $args" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}')
  theirs=$( { /usr/bin/time -v mutool run "$here/redact.js" "$doc" "$work/peer.pdf" >/dev/null; } 2>&1 | awk '/Maximum resident/ {print $6}')
  echo "$ours $theirs" > "$work/$i.mem"
done

python3 "$compare/peer_ratio.py" "$work" mutool 1.5
python3 - "$work" <<'PY'
import os, statistics, sys
work = sys.argv[1]
pairs = [tuple(int(v) for v in open(os.path.join(work, f)).read().split()) for f in os.listdir(work) if f.endswith(".mem")]
pairs = [p for p in pairs if len(p) == 2 and p[1]]
if pairs:
    print(f"peak memory: median ours {statistics.median(p[0] for p in pairs) / 1024:.1f} MB, "
          f"mutool {statistics.median(p[1] for p in pairs) / 1024:.1f} MB, "
          f"median ratio {statistics.median(p[0] / p[1] for p in pairs):.2f}")
PY
echo "refused by the filter: $refused"
