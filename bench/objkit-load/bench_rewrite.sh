#!/usr/bin/env bash
# Whole-process timing of load + full rewrite against qpdf (hyperfine):
#   plain:          folivane-tool rewrite IN OUT
#                   vs qpdf --stream-data=preserve --object-streams=disable IN OUT
#   object streams: folivane-tool rewrite IN OUT --object-streams
#                   vs qpdf --object-streams=generate IN OUT
# Ours runs on all cores and on one thread (--threads 1).
#
#   bench/objkit-load/bench_rewrite.sh [-t TOOL] [-n COUNT] [-r RUNS] [FILE...]
#
# Without FILEs the COUNT (default 3) largest PDFs of ${FOLIVANE_CORPUS}/real are
# used, plus one larger file made by concatenating the largest ones with
# qpdf (kept in a temporary folder; never commit corpus files).
set -u
. "$(dirname "$0")/../corpus.sh"

tool=build/objload/bin/folivane-tool
count=3
runs=10
while [[ $# -gt 0 ]]; do
  case $1 in
    -t) tool=$2; shift 2 ;;
    -n) count=$2; shift 2 ;;
    -r) runs=$2; shift 2 ;;
    *) break ;;
  esac
done
for t in qpdf hyperfine; do command -v $t >/dev/null || { echo "$t is not installed" >&2; exit 2; }; done
[[ -x "$tool" ]] || { echo "no tool at $tool (cmake --build BUILD --target folivane-tool)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  mapfile -t files < <(find ${FOLIVANE_CORPUS}/real -type f -iname '*.pdf' -printf '%s %p\n' | sort -rn |
    head -n "$count" | cut -d' ' -f2-)
  big=()
  while IFS= read -r f; do
    qpdf --is-encrypted "$f" >/dev/null 2>&1 || big+=("$f")
  done < <(find ${FOLIVANE_CORPUS}/real -type f -iname '*.pdf' -printf '%s %p\n' | sort -rn | head -n 8 | cut -d' ' -f2-)
  if qpdf --empty --pages "${big[@]}" -- "$work/concatenated.pdf" 2>/dev/null; then
    files+=("$work/concatenated.pdf")
  fi
fi

for f in "${files[@]}"; do
  size=$(stat -c %s "$f")
  echo "== $f ($((size / 1024 / 1024)) MiB, $(qpdf --show-npages "$f" 2>/dev/null) pages)"
  hyperfine -N --warmup 1 --runs "$runs" --style basic \
    -n "ours (all cores)" "$tool rewrite $f $work/ours.pdf" \
    -n "ours (1 thread)" "$tool rewrite $f $work/ours1.pdf --threads 1" \
    -n "qpdf" "qpdf --stream-data=preserve --object-streams=disable $f $work/qpdf.pdf" \
    --export-markdown "$work/plain.md" 2>&1 | grep -E "^\s+Time|^Benchmark|±|faster" || true
  cat "$work/plain.md"
  hyperfine -N --warmup 1 --runs "$runs" --style basic \
    -n "ours --object-streams (all cores)" "$tool rewrite $f $work/ours-os.pdf --object-streams" \
    -n "ours --object-streams (1 thread)" "$tool rewrite $f $work/ours-os1.pdf --object-streams --threads 1" \
    -n "qpdf --object-streams=generate" "qpdf --object-streams=generate $f $work/qpdf-os.pdf" \
    --export-markdown "$work/os.md" >/dev/null 2>&1
  cat "$work/os.md"
  echo "sizes: ours $(stat -c %s "$work/ours.pdf") / qpdf $(stat -c %s "$work/qpdf.pdf");" \
       "with object streams: ours $(stat -c %s "$work/ours-os.pdf") / qpdf $(stat -c %s "$work/qpdf-os.pdf")"
done
