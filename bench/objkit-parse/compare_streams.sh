#!/usr/bin/env bash
# Compares the writable model's stream decoding with qpdf's filtered stream
# data (`qpdf --show-object=N,G --filtered-stream-data`), byte for byte, and
# round-trips the content of every page and Type 3 glyph procedure (strict
# decode, encode, strict decode: the operations must be the same).
#
#   bench/objkit-parse/compare_streams.sh [CORPUS_DIR] [BUILD_DIR]
#
# CORPUS_DIR defaults to ${FOLIVANE_CORPUS}/real (never commit those files);
# BUILD_DIR must hold bench/objkit-parse-dump (default build/release:
# cmake --build BUILD_DIR --target objkit-parse-dump). Encrypted files are
# counted and passed over: the dump tool gives no password.
#
# Stream outcomes:
#   match      both decoded, same bytes
#   differ     both decoded, different bytes (listed with their filters)
#   jpeg-kept  DCT data: our chain passes the JPEG bytes on, qpdf gives pixels
#   ours-only  we decoded, qpdf could not (image filters qpdf leaves alone)
#   qpdf-only  qpdf decoded, our chain failed (listed)
#   both-fail  neither decoded
# with "-warned" where qpdf succeeded with warnings (exit status 3).
# Content outcomes: same, differ, encode-failed, reparse-failed (all with
# strict input), not-strict (the strict reading refused the input) and broken.
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"

corpus=${1:-${FOLIVANE_CORPUS}/real}
build=${2:-build/release}
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 2; }
dump=$build/bench/objkit-parse-dump
[ -x "$dump" ] || { echo "no $dump (cmake --build $build --target objkit-parse-dump)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

# One stream: "<outcome> <file> <n> <g> <filters>".
compare_one() {
  local file=$1 ours_dir=$2 n=$3 g=$4 status=$5 filters=$6
  local q="$ours_dir/q_${n}_${g}.bin"
  qpdf --show-object="$n,$g" --filtered-stream-data "$file" >"$q" 2>/dev/null
  local rc=$? outcome qpdf_ok=0 suffix=
  [ $rc -eq 0 ] && qpdf_ok=1
  [ $rc -eq 3 ] && qpdf_ok=1 && suffix=-warned
  if [ "$status" = ok ]; then
    if [ $qpdf_ok -eq 0 ]; then outcome=ours-only
    elif cmp -s "$q" "$ours_dir/${n}_${g}.bin"; then outcome=match$suffix
    elif [[ $filters == *DCT* ]]; then outcome=jpeg-kept  # we keep JPEG bytes; qpdf gives pixels
    else outcome=differ$suffix
    fi
  else
    if [ $qpdf_ok -eq 1 ]; then outcome=qpdf-only$suffix; else outcome=both-fail; fi
  fi
  rm -f "$q"
  echo "$outcome $file $n $g $filters"
}
export -f compare_one

results="$work/streams.txt"
contents="$work/content.txt"
: >"$results"
: >"$contents"
files=0 encrypted=0 unreadable=0 scanned=0 failed_objects=0
start=$(date +%s)
while IFS= read -r -d '' file; do
  files=$((files + 1))
  if qpdf --is-encrypted "$file" 2>/dev/null; then
    encrypted=$((encrypted + 1))
    continue
  fi
  ours="$work/ours"
  rm -rf "$ours"
  if ! "$dump" streams "$file" "$ours" >"$work/list.txt" 2>"$work/load.txt"; then
    unreadable=$((unreadable + 1))
    continue
  fi
  grep -q "scanned=1" "$work/load.txt" && scanned=$((scanned + 1))
  failed_objects=$((failed_objects + $(sed -n 's/.*failed=\([0-9]*\).*/\1/p' "$work/load.txt")))
  awk -v f="$file" -v d="$ours" '{ printf "%s\n%s\n%s\n%s\n%s\n%s\n", f, d, $1, $2, $3, $4 }' "$work/list.txt" |
    xargs -d '\n' -n 6 -P "$jobs" bash -c 'compare_one "$@"' _ >>"$results"
  "$dump" content "$file" 2>/dev/null | sed "s|^|$file |" >>"$contents"
done < <(find "$corpus" -type f -iname '*.pdf' -print0 | sort -z)
elapsed=$(( $(date +%s) - start ))

echo "files: $files (encrypted, passed over: $encrypted; unreadable: $unreadable;" \
     "loaded from a header scan: $scanned; listed objects that did not parse: $failed_objects)"
echo "streams: $(wc -l <"$results")"
awk '{ print $1 }' "$results" | sort | uniq -c | sort -rn
echo "-- filters of streams neither side decoded:"
grep "^both-fail " "$results" | awk '{ print $NF }' | sort | uniq -c | sort -rn
for kind in differ differ-warned qpdf-only qpdf-only-warned; do
  if grep -q "^$kind " "$results"; then
    echo "-- $kind (file object generation filters):"
    grep "^$kind " "$results" | cut -d' ' -f2- | head -40
  fi
done
echo "content streams: $(wc -l <"$contents") ($(awk '$2 == "page"' "$contents" | wc -l) pages," \
     "$(awk '$2 == "glyph"' "$contents" | wc -l) Type 3 glyph procedures," \
     "$(awk '{ s += $7 } END { print s + 0 }' "$contents") inline images)"
awk '{ print $2, $5 }' "$contents" | sort | uniq -c | sort -rn
for kind in differ encode-failed reparse-failed not-strict broken; do
  if awk -v k="$kind" '$5 == k { found = 1 } END { exit !found }' "$contents"; then
    echo "-- content $kind (file kind object generation ...):"
    awk -v k="$kind" '$5 == k' "$contents" | head -20
  fi
done
echo "elapsed: ${elapsed}s"
