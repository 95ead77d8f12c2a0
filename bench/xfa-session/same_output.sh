#!/usr/bin/env bash
# Checks that two builds of folivane-tool answer the same on every PDF given:
# `xfa-fields --json`, `xfa-fields`, `xfa-fields --scripts --json`,
# `xfa-layout --json` (standard output and exit status) and the bytes of the
# `xfa-flatten` PDF. Used to show that a speed change leaves every answer as
# it was.
#
#   bench/xfa-session/same_output.sh BEFORE_TOOL AFTER_TOOL FILE_OR_DIR...
#
# Directories are searched for *.pdf. Prints one line per difference and a
# count at the end; exits 1 when anything differs.
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: $0 BEFORE_TOOL AFTER_TOOL FILE_OR_DIR..." >&2; exit 2; }
before=$1 after=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
for a in "$@"; do
  if [ -d "$a" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$a" -name '*.pdf' -print0 | sort -z)
  else
    files+=("$a")
  fi
done
# One command's standard output and exit status, without the tool's path.
answer() {
  local tool=$1
  shift
  timeout 120 "$tool" "$@" 2>/dev/null
  echo "exit $?"
}
flattened() {
  local tool=$1 file=$2 out=$3
  rm -f "$out"
  timeout 120 "$tool" xfa-flatten "$file" "$out" >/dev/null 2>&1
  local rc=$?
  if [ -f "$out" ]; then echo "exit $rc $(md5sum <"$out" | cut -d' ' -f1)"; else echo "exit $rc none"; fi
}
differ=0 compared=0
for f in "${files[@]}"; do
  for cmd in "xfa-fields --json" "xfa-fields" "xfa-fields --scripts --json" "xfa-layout --json"; do
    set -- $cmd
    sub=$1
    shift
    answer "$before" "$sub" "$f" "$@" >"$work/b"
    answer "$after" "$sub" "$f" "$@" >"$work/a"
    compared=$((compared + 1))
    cmp -s "$work/b" "$work/a" || { echo "differs: $cmd $f"; differ=$((differ + 1)); }
  done
  compared=$((compared + 1))
  [ "$(flattened "$before" "$f" "$work/b.pdf")" = "$(flattened "$after" "$f" "$work/a.pdf")" ] ||
    { echo "differs: xfa-flatten $f"; differ=$((differ + 1)); }
done
echo "${#files[@]} files, $compared answers compared, $differ differ"
[ "$differ" -eq 0 ]
