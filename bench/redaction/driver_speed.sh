#!/usr/bin/env bash
# The application's area redaction against mupdf's: N `redact_text` calls in
# one `folivane-tool invoke` process, one 100 x 40 box in the middle of each
# of the first N pages, saved with --save, against
# `mutool run bench/redaction/redact_pages.js` with the same boxes (a Redact
# annotation per page, applyRedactions, saved with garbage collection).
# Whole process on one CPU (taskset), median of R runs; the peak memory of
# one run of each (/usr/bin/time -v).
#
#   bench/redaction/driver_speed.sh [--tool PATH] [--runs R] [--cpu C] [--pages N] [DOC]
#
# DOC defaults to the SWIG manual of the dev corpus; R to 5, C to 0, N to 300.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=$root/build/ci/bin/folivane-tool
runs=5
cpu=0
pages=300
doc=${FOLIVANE_CORPUS}/real/swig4.0-doc/SWIGDocumentation.pdf
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    *) doc=$1; shift ;;
  esac
done
for cmd in mutool pdfinfo taskset /usr/bin/time; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/redaction-driver-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT

# One call per page: the box centred on the page's crop box, in the displayed
# page's space (the crop box's lower-left corner at 0, 0).
pdfinfo -f 1 -l "$pages" -box "$doc" | awk '/^Page +[0-9]+ CropBox:/ {
  cx = ($6 - $4) / 2; cy = ($7 - $5) / 2
  printf "redact_text\n{\"pageIndex\":%d,\"rects\":[[%g,%g,%g,%g]]}\n", $2 - 1, cx - 50, cy - 20, cx + 50, cy + 20
}' > "$work/calls"
mapfile -t calls < "$work/calls"
ours() { taskset -c "$cpu" "$tool" invoke --open "$doc" "${calls[@]}" --save "$work/ours.pdf" >/dev/null; }
theirs() { taskset -c "$cpu" mutool run "$here/redact_pages.js" "$doc" "$work/peer.pdf" "$pages" >/dev/null 2>&1; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
timed() {
  local start end
  start=$(date +%s.%N); "$@"; end=$(date +%s.%N)
  echo "$end - $start" | bc
}
ours || { echo "folivane-tool failed" >&2; exit 1; }
t_ours=$(for _ in $(seq "$runs"); do timed ours; done | median)
t_theirs=$(for _ in $(seq "$runs"); do timed theirs; done | median)
m_ours=$( { /usr/bin/time -v taskset -c "$cpu" "$tool" invoke --open "$doc" "${calls[@]}" --save "$work/ours.pdf" >/dev/null; } 2>&1 | awk '/Maximum resident/ {print $6}')
m_theirs=$( { /usr/bin/time -v taskset -c "$cpu" mutool run "$here/redact_pages.js" "$doc" "$work/peer.pdf" "$pages" >/dev/null; } 2>&1 | awk '/Maximum resident/ {print $6}')
echo "$(basename "$doc"), $((${#calls[@]} / 2)) calls: folivane ${t_ours} s, ${m_ours} KB; mutool ${t_theirs} s, ${m_theirs} KB"
echo "time ratio $(echo "scale=2; $t_ours / $t_theirs" | bc), memory ratio $(echo "scale=2; $m_ours / $m_theirs" | bc)"
