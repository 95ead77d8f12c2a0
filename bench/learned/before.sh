#!/usr/bin/env bash
# The heuristic figures of a held-apart set: the "before" of every learned stage.
#
#   bench/learned/before.sh SET [--tool PATH] [--jobs N] [--results DIR]
#
# SET is a set built by build.sh (the standard set) or one seed folder of
# build_heldapart.sh (OUT/seed-002). Runs run.sh's scoring for
# `folivane-tool blocks --text` and `markdown`, headings.py, tables.sh and
# furniture.py on the untagged twins; writes DIR/*.txt (default SET/before)
# and prints them. Report on held-apart sets only; choose nothing on them.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
py=/usr/bin/python3
set_dir="${1:?usage: before.sh SET [--tool PATH] [--jobs N] [--results DIR]}"
shift
tool=""
jobs=2
res=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --results) res="$2"; shift 2 ;;
    *) echo "before.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$root/bench/compare/lib.sh"
find_folivane_tool
res="${res:-$set_dir/before}"
mkdir -p "$res"
for engine in folivane-blocks folivane-markdown; do
  bash "$root/bench/structure/run.sh" "$set_dir" --tool "$tool" --only "$engine" >/dev/null
  $py "$here/figures.py" "$set_dir/scores/$engine.json" >"$res/$engine.txt"
  cp "$set_dir/scores/$engine.json" "$res/$engine.json"
done
$py "$root/bench/structure/headings.py" "$set_dir" --tool "$tool" --jobs "$jobs" >"$res/headings.txt"
$py "$here/figures.py" --headings "$res/headings.txt" >"$res/headings-table.txt"
bash "$root/bench/structure/tables.sh" "$set_dir" --tool "$tool" >"$res/tables.txt"
$py "$root/bench/structure/furniture.py" "$set_dir" --json "$set_dir/pred/folivane-headings/json" >"$res/furniture.txt"
echo "build: $(git -C "$root" rev-parse HEAD); tool: $tool" >"$res/commit.txt"
for f in commit folivane-blocks folivane-markdown headings-table tables furniture; do
  echo "== $f"
  cat "$res/$f.txt"
done
