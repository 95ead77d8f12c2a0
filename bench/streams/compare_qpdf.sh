#!/usr/bin/env bash
# Compares every stream the read side decodes with qpdf's filtered stream data
# (`qpdf --show-object=N,G --filtered-stream-data`), byte for byte, over a
# folder of PDF files.
#
#   bench/streams/compare_qpdf.sh CORPUS_DIR [BUILD_DIR]
#
# BUILD_DIR must hold the stream-dump tool (tools/stream-dump; default
# build/release). Encrypted files are counted and passed over: stream-dump
# builds its table from qpdf's cross-reference listing and has no password.
# Per stream the outcome is one of:
#   match      both decoded, same bytes
#   differ     both decoded, different bytes (listed with their filters)
#   ours-only  we decoded, qpdf could not
#   qpdf-only  qpdf decoded, our chain failed (listed)
#   both-fail  neither decoded
# with "-warned" added where qpdf succeeded with warnings (exit status 3).
# and "missed" counts streams qpdf lists that we did not read as streams.
set -uo pipefail

corpus=${1:?usage: compare_qpdf.sh CORPUS_DIR [BUILD_DIR]}
build=${2:-build/release}
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 2; }
dump=$(find "$build" -type f -name stream-dump -perm -u+x 2>/dev/null | head -1)
[ -n "$dump" ] || { echo "no stream-dump under $build (cmake --build $build --target stream-dump)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

# One stream: "<outcome> <file> <n> <g> <filters>".
compare_one() {
  local file=$1 ours_dir=$2 n=$3 g=$4 status=$5 filters=$6
  local q="$ours_dir/q_${n}_${g}.bin"
  qpdf --show-object="$n,$g" --filtered-stream-data "$file" >"$q" 2>/dev/null
  local rc=$?
  # qpdf exits with 3 when it succeeded with warnings (often about other
  # objects of a damaged file); its output is still the filtered data.
  local outcome qpdf_ok=0 suffix=
  [ $rc -eq 0 ] && qpdf_ok=1
  [ $rc -eq 3 ] && qpdf_ok=1 && suffix=-warned
  if [ "$status" = ok ]; then
    if [ $qpdf_ok -eq 0 ]; then outcome=ours-only
    elif cmp -s "$q" "$ours_dir/${n}_${g}.bin"; then outcome=match$suffix
    else outcome=differ$suffix
    fi
  else
    if [ $qpdf_ok -eq 1 ]; then outcome=qpdf-only$suffix; else outcome=both-fail; fi
  fi
  rm -f "$q"
  echo "$outcome $file $n $g $filters"
}
export -f compare_one

results="$work/results.txt"
: >"$results"
files=0 encrypted=0 unreadable=0
: >"$work/missed.txt"
start=$(date +%s)
while IFS= read -r -d '' file; do
  files=$((files + 1))
  if qpdf --is-encrypted "$file" 2>/dev/null; then
    encrypted=$((encrypted + 1))
    continue
  fi
  qpdf --show-xref "$file" >"$work/xref.txt" 2>/dev/null
  if [ ! -s "$work/xref.txt" ]; then
    unreadable=$((unreadable + 1))
    continue
  fi
  ours="$work/ours"
  rm -rf "$ours"
  "$dump" "$file" "$ours" <"$work/xref.txt" >"$work/list.txt" 2>/dev/null
  # Streams qpdf knows of (cross-reference streams are not listed by qpdf's JSON).
  qpdf --json=2 --json-key=qpdf --json-stream-data=none "$file" 2>/dev/null |
    awk '/"obj:[0-9]+ [0-9]+ R": \{/ { id = $1; getline; if ($1 == "\"stream\":") { gsub(/["obj:]/, "", id); print id } }' |
    sort -u >"$work/qpdf_streams.txt"
  awk '{ print $1 }' "$work/list.txt" | sort -u >"$work/our_streams.txt"
  comm -23 "$work/qpdf_streams.txt" "$work/our_streams.txt" | sed "s|^|$file |" >>"$work/missed.txt"
  awk -v f="$file" -v d="$ours" '{ printf "%s\n%s\n%s\n%s\n%s\n%s\n", f, d, $1, $2, $3, $NF }' "$work/list.txt" |
    xargs -d '\n' -n 6 -P "$jobs" bash -c 'compare_one "$@"' _ >>"$results"
done < <(find "$corpus" -type f -name '*.pdf' -print0 | sort -z)
elapsed=$(($(date +%s) - start))

echo "files: $files (encrypted, passed over: $encrypted; no cross-reference listing: $unreadable)"
awk '{ n[$1]++; t++ } END {
  printf "streams read by us: %d\n", t
  split("match match-warned differ differ-warned ours-only qpdf-only qpdf-only-warned both-fail", k, " ")
  for (i = 1; i <= 8; i++) printf "  %-16s %d\n", k[i], n[k[i]]
}' "$results"
echo "streams qpdf lists that we did not read: $(wc -l <"$work/missed.txt")"
[ -s "$work/missed.txt" ] && sed 's/^/  /' "$work/missed.txt"
echo "time: ${elapsed}s"
if grep -q '^differ\|^qpdf-only' "$results"; then
  echo "-- differences and our failures (outcome file object gen filters):"
  grep '^differ\|^qpdf-only' "$results" | sort
fi
if grep -q '^ours-only\|^both-fail' "$results"; then
  echo "-- streams only we decoded, or neither did, by file:"
  grep '^ours-only\|^both-fail' "$results" | awk '{ print $1, $2 }' | sort | uniq -c
fi
echo "-- outcomes by filter list:"
awk '{ print $1, $5 }' "$results" | sort | uniq -c | sort -rn | head -40
