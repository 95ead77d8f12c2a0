#!/usr/bin/env bash
# Side-copy scrubbing: for each file, whole-process time (median of N runs)
# of `folivane-tool scrub FILE OUT --search WORD`, its object count and so
# objects per second (the goal: time in proportion to the object count), and,
# where gdb is installed, how often each stream was decoded in one run (the
# goal: at most once).
#
#   bench/redaction/scrub_speed.sh [--tool PATH] [--runs N] [--word WORD] [FILE...]
#
# FILEs default to three corpus files of growing size, up to fullrefman.pdf
# (2,415 pages); WORD to a token no file holds, so each run walks it whole.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool="$root/build/ci/bin/folivane-tool"
runs=5
word=QX7SECRET
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --word) word=$2; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 77; }
if [ ${#files[@]} -eq 0 ]; then
  for f in ${FOLIVANE_CORPUS}/real/swig4.0-doc/SWIGDocumentation.pdf ${FOLIVANE_CORPUS}/real/pgf/pgfmanual.pdf \
           ${FOLIVANE_CORPUS}/real/r-doc-pdf/fullrefman.pdf; do
    [ -f "$f" ] && files+=("$f")
  done
fi
[ ${#files[@]} -gt 0 ] || { echo "no corpus files: give FILE" >&2; exit 77; }
work=$(mktemp -d /tmp/scrub-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
for file in "${files[@]}"; do
  objects=$(qpdf --show-xref "$file" | grep -c .)
  times=()
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$tool" scrub "$file" "$work/out.pdf" --search "$word" >/dev/null
    times+=("$(echo "$(date +%s.%N) - $start" | bc)")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "scrub $(basename "$file"): $objects objects, median ${median} s of $runs, $(echo "$objects / $median" | bc) objects/s"
if command -v gdb >/dev/null; then
  gdb -batch -nx -ex "set pagination off" -ex "file $tool" \
      -ex "set args scrub $file $work/out.pdf --search $word" -ex start \
      -ex "source $here/count_decodes.py" 2>/dev/null | grep '^decodes'
else
  echo "gdb is not installed: the decode count is not taken"
fi
done
