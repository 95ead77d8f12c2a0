#!/usr/bin/env bash
# Whole-process time of `folivane-tool redact-decode` (every page, strict
# decoding) against `qpdf --qdf --stream-data=uncompress
# --decode-level=generalized` of the same file, on the 50 median documents
# of the corpus by size (of those qpdf opens without a password), one CPU
# each (taskset), with hyperfine. Prints one line per document with the
# mean times and our time over qpdf's, then the median ratio and the median
# document's times.
#
#   bench/compare/redact_decode_speed.sh [--tool PATH] [--runs N] [--cpu N] [--count N] [FOLDER]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real; --runs to 3, --cpu to 0,
# --count (documents around the median) to 50.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
runs=3
cpu=0
count=50
folder=${FOLIVANE_CORPUS}/real
. "$here/lib.sh"
parse_speed_options 11 "$@"
find_folivane_tool
for cmd in hyperfine qpdf taskset python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/compare-redact-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Documents qpdf opens without a password.
plain_unencrypted() { ! qpdf --is-encrypted "$1" && qpdf --show-npages "$1"; }
mapfile -t docs < <(median_documents "$folder" "$count" plain_unencrypted)
i=0
for doc in "${docs[@]}"; do
  i=$((i + 1))
  q=$(printf '%q' "$doc")
  hyperfine -N --style none --warmup 1 --runs "$runs" -i --export-json "$work/$i.json" \
    -n folivane "taskset -c $cpu $tool redact-decode $q" \
    -n qpdf "taskset -c $cpu qpdf --qdf --stream-data=uncompress --decode-level=generalized $q $work/out.pdf" \
    >/dev/null 2>&1 || true
  echo "$doc" > "$work/$i.name"
done

python3 "$here/peer_ratio.py" "$work" qpdf 1.5
