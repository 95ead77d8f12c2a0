#!/usr/bin/env bash
# The embedded font programs as the PDF/A font steps read them against
# mutool extract's font files, byte for byte.
#
#   bench/pdfa/programs_vs_mutool.sh [--tool PATH] [--count N] FILE...
#
# For each file, `folivane-tool pdfa-fonts --programs` writes every program
# its reader gives as font-NNNN.bin and `mutool extract` writes its font-NNNN.* files (NNNN: the font
# descriptor's object number on both sides); N programs
# (default 20), shared out evenly over the files, that both wrote are
# compared with cmp. Prints
# "SAME" or "DIFF" per program and the totals; exit 1 on a difference, 77
# when mutool or the tool is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="$here/../../build/ci/bin/folivane-tool"
count=20
files=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --count) count="$2"; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
if ! command -v mutool >/dev/null || [[ ! -x "$tool" ]]; then echo "SKIP: mutool or folivane-tool missing"; exit 77; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
same=0 diff=0
per_file=$(( (count + ${#files[@]} - 1) / ${#files[@]} ))
for f in "${files[@]}"; do
  rm -rf "$work/ours" "$work/theirs"; mkdir -p "$work/ours" "$work/theirs"
  "$tool" pdfa-fonts "$f" --programs "$work/ours" >/dev/null
  (cd "$work/theirs" && mutool extract "$f" >/dev/null 2>&1) || true
  taken=0
  for ours in "$work"/ours/font-*.bin; do
    [[ -e "$ours" ]] || continue
    [[ $((same + diff)) -lt $count && $taken -lt $per_file ]] || break
    base="$(basename "$ours" .bin)"
    theirs="$(ls "$work/theirs/$base".* 2>/dev/null | head -1 || true)"
    [[ -n "$theirs" ]] || continue
    taken=$((taken + 1))
    if cmp -s "$ours" "$theirs"; then
      same=$((same + 1)); echo "SAME $f $base ($(stat -c %s "$ours") bytes, mutool ${theirs##*.})"
    else
      diff=$((diff + 1)); echo "DIFF $f $base ours $(stat -c %s "$ours") bytes, mutool $(stat -c %s "$theirs") (${theirs##*.})"
    fi
  done
done
echo "$same same, $diff different"
[[ $diff -eq 0 ]]
