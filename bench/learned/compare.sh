#!/usr/bin/env bash
# Figures of one set with two sets of extraction options, side by side: the
# way a learned stage shows what it changes.
#
#   bench/learned/compare.sh SET OUT --before "OPTIONS" --after "OPTIONS" [--tool PATH] [--jobs N]
#
# e.g. --before "--learned off" --after "--learned on", or
# --before "--stage 7=0" --after "--stage 7=1". SET is a set built by
# build.sh, build_training.sh's or build_heldapart.sh's seed folder. The
# options go to every `blocks`, `markdown` and `tables` call (through a small
# wrapper in OUT/SIDE/tool); each side works in OUT/before and OUT/after,
# which link SET's gt/, src/, tagged/ and untagged/. Runs run.sh's scoring
# (score.py of `blocks --text` and `markdown`), headings.py, tables.sh and
# furniture.py per side and prints one before/after table per score.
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
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$2"; shift 2 ;;
    --after) after="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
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
}
side before "$before"
side after "$after"
$py "$here/compare_report.py" "$out/before/results" "$out/after/results" | tee "$out/report.md"
