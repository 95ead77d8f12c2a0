#!/usr/bin/env bash
# Every page of every corpus document (real files and their derived variants,
# encrypted ones with their passwords) through the structured segmentation,
# one document per process under a time limit: a crash or a time-out is a
# failure. Prints the driver's line per document and a summary.
#
#   bench/paragraph-blocks/corpus.sh [--bin PATH] [--timeout S] [CORPUS_DIR]
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=""
limit=120
corpus=${FOLIVANE_CORPUS}
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) corpus=$1; shift ;;
  esac
done
if [ -z "$bin" ]; then
  for b in "$root"/build/*rel*/bench/bench_paragraph_blocks "$root"/build/*/bench/bench_paragraph_blocks; do
    [ -x "$b" ] && { bin=$b; break; }
  done
fi
[ -x "$bin" ] || { echo "bench_paragraph_blocks not built (pass --bin)" >&2; exit 1; }

declare -A pw
if [ -f "$corpus/derived/index.tsv" ]; then
  while IFS=$'\t' read -r derived _ _ password; do
    [ "$derived" = "# derived" ] && continue
    pw["$corpus/$derived"]=$password
  done < "$corpus/derived/index.tsv"
fi

fails=0
docs=0
while IFS= read -r f; do
  docs=$((docs + 1))
  args=(--corpus)
  [ -n "${pw[$f]:-}" ] && args+=(--password "${pw[$f]}")
  out=$(timeout "$limit" "$bin" "${args[@]}" "$f" 2>/dev/null)
  rc=$?
  if [ $rc -ne 0 ]; then
    fails=$((fails + 1))
    [ $rc -eq 124 ] && echo "$f	TIMEOUT" || echo "$f	FAILED rc=$rc"
    continue
  fi
  echo "$out" | grep -v '^TOTAL'
done < <(find "$corpus/real" "$corpus/derived" -name '*.pdf' | sort)
echo "documents $docs, crashes or time-outs $fails"
