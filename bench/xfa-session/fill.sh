#!/usr/bin/env bash
# Latency of filling one XFA field as the application's form commands do:
# a session's open, one set_value, write_into_document and the save
# (`folivane-tool xfa-fill`), on generated forms of about 1 MB and 20 MB
# (bench/xfa-merge/make_form.py, as run.sh), against the floor
# `qpdf in.pdf out.pdf` on the same file, with hyperfine. Then, with scripts
# allowed, the same with a commit (the FormCalc calculate phase over the
# whole form, a new layout, the changed totals saved) on forms of 10, 100
# and 1,000 FormCalc calculate scripts (make_calc_form.py).
#
#   bench/xfa-session/fill.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/ci}
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/bin/folivane-tool
for t in hyperfine jq qpdf bc; do
  command -v "$t" >/dev/null || { echo "$t is not installed" >&2; exit 2; }
done
[ -x "$tool" ] || { echo "build folivane-tool in $build" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # name file runs fill-arguments...
  local name=$1 file=$2 runs=$3
  shift 3
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/t.json" \
    -n ours "$tool xfa-fill $file $* --out $work/filled.pdf" -n qpdf "qpdf $file $work/out.pdf" >/dev/null
  local ours floor
  ours=$(jq '.results[] | select(.command=="ours") | .median' "$work/t.json")
  floor=$(jq '.results[] | select(.command=="qpdf") | .median' "$work/t.json")
  printf '%s (%s bytes): ours %.1f ms, qpdf %.1f ms, %sx the floor\n' "$name" "$(stat -c %s "$file")" \
    "$(echo "$ours * 1000" | bc)" "$(echo "$floor * 1000" | bc)" "$(echo "scale=1; $ours / $floor" | bc)"
}

python3 "$here/../xfa-merge/make_form.py" "$work/form1MB.pdf" rows 18000
measure "set 1MB" "$work/form1MB.pdf" 10 --set form1.title=Filled
python3 "$here/../xfa-merge/make_form.py" "$work/form20MB.pdf" image 20
measure "set 20MB" "$work/form20MB.pdf" 3 --set form1.v0=Filled
for n in 10 100 1000; do
  python3 "$here/make_calc_form.py" "$work/calc$n.pdf" "$n"
  measure "commit, $n FormCalc calculations" "$work/calc$n.pdf" 5 --scripts --set form1.Rows.Row.Qty=7
done
