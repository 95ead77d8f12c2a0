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
# FOLDER defaults to /work/corpus-dev/real; --runs to 3, --cpu to 0,
# --count (documents around the median) to 50.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
runs=3
cpu=0
count=50
folder=/work/corpus-dev/real
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
for cmd in hyperfine qpdf taskset python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/compare-redact-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The documents qpdf opens without a password, by size; the `count`
# around the median.
mapfile -t sized < <(find "$folder" -name '*.pdf' -printf '%s\t%p\n' | sort -n | cut -f2)
usable=()
for doc in "${sized[@]}"; do
  qpdf --is-encrypted "$doc" >/dev/null 2>&1 && continue
  qpdf --show-npages "$doc" >/dev/null 2>&1 && usable+=("$doc")
done
n=${#usable[@]}
start=$(( n / 2 - count / 2 ))
[ $start -ge 0 ] || start=0
i=0
for doc in "${usable[@]:$start:$count}"; do
  i=$((i + 1))
  q=$(printf '%q' "$doc")
  hyperfine -N --style none --warmup 1 --runs "$runs" -i --export-json "$work/$i.json" \
    -n folivane "taskset -c $cpu $tool redact-decode $q" \
    -n qpdf "taskset -c $cpu qpdf --qdf --stream-data=uncompress --decode-level=generalized $q $work/out.pdf" \
    >/dev/null 2>&1 || true
  echo "$doc" > "$work/$i.name"
done

python3 - "$work" <<'PY'
import json, os, statistics, sys
work = sys.argv[1]
rows = []
for f in sorted(os.listdir(work)):
    if not f.endswith(".json"):
        continue
    i = f[:-5]
    name = open(os.path.join(work, i + ".name")).read().strip()
    res = {r["command"]: r["mean"] for r in json.load(open(os.path.join(work, f)))["results"]}
    if "folivane" in res and "qpdf" in res:
        rows.append((name, res["folivane"] * 1000, res["qpdf"] * 1000))
print("folivane_ms\tqpdf_ms\tratio\tfile")
for name, ours, theirs in rows:
    print(f"{ours:.1f}\t{theirs:.1f}\t{ours / theirs:.2f}\t{name}")
ratios = [o / t for _, o, t in rows]
if ratios:
    print(f"documents {len(rows)}, median ratio ours/qpdf {statistics.median(ratios):.2f}, "
          f"over 1.5 x qpdf on {sum(r > 1.5 for r in ratios)}")
    by = sorted(rows, key=lambda r: r[2])
    mid = by[len(by) // 2]
    print(f"median document (by qpdf time): {mid[0]}: ours {mid[1]:.1f} ms, qpdf {mid[2]:.1f} ms")
PY
