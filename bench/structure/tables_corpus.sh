#!/usr/bin/env bash
# Every page of a folder of PDFs through `folivane-tool tables --json` with
# the table-pass check on (FOLIVANE_TABLE_PASS_CHECK): exit status, time,
# the passes' own time, whether the resuming edge-row reclaim equals the
# restarting one, and the visible characters the passes lost or gained
# besides the dot leaders the cell tidy removes.
#
#   bench/structure/tables_corpus.sh DIR OUT.tsv [--tool PATH] [--jobs N]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dir="${1:?usage: tables_corpus.sh DIR OUT.tsv [--tool PATH] [--jobs N]}"
out="${2:?usage: tables_corpus.sh DIR OUT.tsv [--tool PATH] [--jobs N]}"
shift 2
tool=""
jobs=2
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "tables_corpus.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$root/bench/compare/lib.sh"
find_folivane_tool
export tool

one() {
  local f="$1" err start end rc line
  err="$(mktemp)"
  start=$(date +%s.%N)
  FOLIVANE_TABLE_PASS_CHECK=1 timeout 300 "$tool" tables "$f" --json >/dev/null 2>"$err"
  rc=$?
  end=$(date +%s.%N)
  line="$(grep '^TABLEPASSES ' "$err" | tail -1)"
  rm -f "$err"
  printf '%s\t%s\t%.2f\t%s\n' "$f" "$rc" "$(echo "$end - $start" | bc)" "${line:--}"
}
export -f one
printf 'file\texit\tseconds\tcheck\n' >"$out"
find "$dir" -name '*.pdf' -print0 | sort -z | xargs -0 -n1 -P "$jobs" bash -c 'one "$1"' _ >>"$out"
echo "tables_corpus.sh: $(($(wc -l <"$out") - 1)) files; exit status other than 0 or 1: $(awk -F'\t' 'NR>1 && $2!=0 && $2!=1' "$out" | wc -l)"
