#!/usr/bin/env bash
# Figures of one set with two sets of extraction options, side by side: the
# way a learned stage shows what it changes.
#
#   bench/learned/compare.sh SET OUT --before "OPTIONS" --after "OPTIONS" [--tool PATH] [--jobs N]
#                            [--labels DIR] [--real DIR]
#
# e.g. --before "--learned off" --after "--learned on", or
# --before "--stage 7=0" --after "--stage 7=1". SET is a set built by
# build.sh, build_training.sh's or build_heldapart.sh's seed folder. The
# options go to every `blocks`, `markdown` and `tables` call (through a small
# wrapper in OUT/SIDE/tool); each side works in OUT/before and OUT/after,
# which link SET's gt/, src/, tagged/ and untagged/. Runs run.sh's scoring
# (score.py of `blocks --text` and `markdown`), headings.py, tables.sh and
# furniture.py per side and prints one before/after table per score.
# --labels DIR (the seed's label folder written by labels.sh) adds kinds.py
# and regions.py (captions, list items and levels, headings per level, line
# classes, false headings by cause, table regions) per side.
# --real DIR adds the real-PDF checks on every PDF under DIR:
# outline_recall.py per side, pass_chars.py between the sides (characters
# kept), and every file through `markdown` under a 300-second limit (exit
# status and seconds per file in OUT/SIDE/results/markdown-real.tsv, the
# counts in markdown-real.json), and the real documents whose structure tree
# --tagged accepts (bench/tagged_report) scored by score.py against their own
# `markdown --tagged` (results/real-twins/, as score_twins.sh scores twins).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
py=/usr/bin/python3
set_dir="${1:?usage: compare.sh SET OUT --before OPTIONS --after OPTIONS [--tool PATH] [--jobs N]}"
out="${2:?usage: compare.sh SET OUT --before OPTIONS --after OPTIONS [--tool PATH] [--jobs N]}"
shift 2
tool=""
before=""
after=""
jobs=2
real=""
labels=""
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$2"; shift 2 ;;
    --after) after="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --real) real="$(realpath "$2")"; shift 2 ;;
    --labels) labels="$(realpath "$2")"; shift 2 ;;
    *) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$root/bench/compare/lib.sh"
find_folivane_tool
tool="$(realpath "$tool")"
set_dir="$(realpath "$set_dir")"
mkdir -p "$out"
out="$(realpath "$out")"

side() {
  local name="$1" options="$2" dir="$out/$1"
  local -
  set -f
  rm -rf "$dir"
  mkdir -p "$dir/results"
  for sub in gt src tagged untagged; do
    [ -e "$set_dir/$sub" ] && ln -s "$set_dir/$sub" "$dir/$sub"
  done
  # The options are words of the caller's own command line, passed on as
  # separate arguments (never through a shell of their own).
  {
    echo '#!/usr/bin/env bash'
    printf 'tool=%q\n' "$tool"
    printf 'options=('
    local word
    for word in $options; do printf '%q ' "$word"; done
    echo ')'
    echo 'case "${1:-}" in blocks|markdown|tables) exec "$tool" "$@" "${options[@]}" ;; *) exec "$tool" "$@" ;; esac'
  } >"$dir/tool"
  chmod +x "$dir/tool"
  echo "$options" >"$dir/results/options.txt"
  bash "$here/before.sh" "$dir" --tool "$dir/tool" --jobs "$jobs" --results "$dir/results" >/dev/null
  if [ -n "$labels" ]; then
    $py "$here/kinds.py" "$set_dir" "$labels" --tool "$dir/tool" --jobs "$jobs" --work "$dir/pred-blocks" \
      >"$dir/results/kinds.txt" 2>&1
    $py "$here/regions.py" "$set_dir" "$labels" --tool "$dir/tool" --jobs "$jobs" --work "$dir/pred-blocks" \
      >"$dir/results/regions.txt" 2>&1
  fi
  [ -n "$real" ] || return 0
  real_twins "$dir"
  $py "$root/bench/structure/outline_recall.py" --tool "$dir/tool" "$real" >"$dir/results/outline-recall.txt" 2>&1
  local f start status
  : >"$dir/results/markdown-real.tsv"
  while IFS= read -r -d '' f; do
    start=$(date +%s.%N)
    timeout 300 "$dir/tool" markdown "$f" >/dev/null 2>&1
    status=$?
    printf '%s\t%s\t%.2f\n' "$f" "$status" "$(echo "$(date +%s.%N) - $start" | bc)" >>"$dir/results/markdown-real.tsv"
  done < <(find "$real" -type f -iname '*.pdf' -print0 | sort -z)
  $py - "$dir/results/markdown-real.tsv" >"$dir/results/markdown-real.json" <<'PY'
import json, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
times = sorted(float(r[2]) for r in rows)
print(json.dumps({"files": len(rows), "exit_0": sum(r[1] == "0" for r in rows),
                  "timed_out": sum(r[1] == "124" for r in rows),
                  "other_status": sum(r[1] not in ("0", "124") for r in rows),
                  "max_seconds": times[-1] if times else None,
                  "total_seconds": round(sum(times), 2)}, indent=1))
PY
}
# The accepted tagged real documents: their own `markdown --tagged` (made
# once, with the plain tool) is the truth each side's `markdown` is scored
# against. Nothing of theirs is kept beyond OUT.
real_twins() {
  local dir="$1" twins="$out/real-twins" f name
  if [ ! -d "$twins/gt" ]; then
    mkdir -p "$twins/gt"
    local report="$root/build/ci/bench/tagged_report"
    [ -x "$report" ] || report="$(dirname "$tool")/../bench/tagged_report"
    if [ ! -x "$report" ]; then
      echo "no tagged_report: real twins skipped" >"$twins/skipped.txt"
      return 0
    fi
    while IFS= read -r -d '' f; do
      timeout 300 "$report" "$f" 2>/dev/null | grep -q "	accepted" || continue
      name="$(echo "$f" | sha256sum | cut -c1-16)"
      timeout 300 "$tool" markdown "$f" --tagged >"$twins/gt/$name.md" 2>/dev/null || { rm -f "$twins/gt/$name.md"; continue; }
      echo '{"class": "real-tagged"}' >"$twins/gt/$name.json"
      printf '%s' "$f" >"$twins/$name.src"
    done < <(find "$real" -type f -iname '*.pdf' -print0 | sort -z)
  fi
  mkdir -p "$dir/real-twins"
  # side() turns globbing off for the options: list the files with find.
  while IFS= read -r -d '' f; do
    name="$(basename "$f" .md)"
    timeout 300 "$dir/tool" markdown "$(cat "$twins/$name.src")" \
      >"$dir/real-twins/$name.md" 2>/dev/null || true
  done < <(find "$twins/gt" -name '*.md' -print0 | sort -z)
  $py "$root/bench/structure/score.py" --gt "$twins/gt" --pred "$dir/real-twins" --engine real-twins \
    --out "$dir/results" >/dev/null 2>&1 || true
}
side before "$before"
side after "$after"
if [ -n "$real" ]; then
  $py "$root/bench/structure/pass_chars.py" --before "$out/before/tool" --after "$out/after/tool" "$real" \
    >"$out/pass-chars.txt" 2>&1
  echo "pass_chars.py: exit $? (0: every document keeps its characters); $out/pass-chars.txt" >"$out/pass-chars-status.txt"
fi
$py "$here/compare_report.py" "$out/before/results" "$out/after/results" | tee "$out/report.md"
[ -z "$real" ] || {
  echo "outline recall before: $(tail -n 1 "$out/before/results/outline-recall.txt")"
  echo "outline recall after: $(tail -n 1 "$out/after/results/outline-recall.txt")"
  tail -n 3 "$out/pass-chars.txt"
  cat "$out/pass-chars-status.txt"
} | tee -a "$out/report.md"
