#!/usr/bin/env bash
# The CID ranges the font repairs read from every installed CMap file,
# against an awk count of the cidrange and notdefrange lines that carry
# 16-bit codes and CIDs. Files the reading refuses as a whole are listed
# with awk's reason: a range-form line whose CID is no decimal number (the
# code-space lines of two ranges in four pieces), or no such line at all.
#
#   bench/pdfa/cmap_ranges_check.sh [DIR]      (/usr/share/poppler/cMap by default)
#
# Exit 0 when every file agrees, 1 otherwise, 77 without the program or folder.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/ci/bench/pdfa_cmap_ranges}"
dir="${1:-/usr/share/poppler/cMap}"
[ -x "$tool" ] || { echo "cmap_ranges_check.sh: build pdfa_cmap_ranges ($tool)" >&2; exit 77; }
[ -d "$dir" ] || { echo "cmap_ranges_check.sh: no folder $dir" >&2; exit 77; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
find "$dir" -type f | sort >"$tmp/files"
xargs -d '\n' "$tool" <"$tmp/files" >"$tmp/ours"
files=0 same=0 refused=0 differ=0
while IFS=$'\t' read -r file ours; do
  files=$((files + 1))
  # awk's reading: the lines inside cidrange and notdefrange blocks with
  # 16-bit codes and CID + span are counted; any line of the range form
  # ("<", three pieces or more, the first two ending in ">") whose third
  # piece is no decimal number refuses the file.
  expected="$(LC_ALL=C awk '
    function hex(s,   v, i, c) { gsub(/^[<>]+|[<>]+$/, "", s); sub(/^\+/, "", s); if (s !~ /^[0-9A-Fa-f]+$/) return -1
      v = 0; for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", tolower(substr(s, i, 1))) - 1; v = v * 16 + c }; return v }
    { sub(/\r$/, ""); sub(/^[ \t]+/, ""); sub(/[ \t]+$/, "") }
    /begin(cid|notdef)range/ { inside = 1; next }
    /end(cid|notdef)range/ { inside = 0; next }
    /^</ && NF >= 3 && $1 ~ />$/ && $2 ~ />$/ {
      lo = hex($1); hi = hex($2); cid = $3; sub(/^\+/, "", cid)
      if (lo < 0 || hi < 0 || cid !~ /^[0-9]+$/) { bad = 1; exit }
      span = hi >= lo ? hi - lo : 0
      if (inside && lo <= 65535 && hi <= 65535 && cid + span <= 65535) n++
    }
    END { if (bad) print "none\tmalformed range line (" $0 ")"; else if (n == 0) print "none\tno 16-bit range line"; else print n }' "$file")"
  count="${expected%%$'\t'*}"
  if [ "$count" = "$ours" ]; then
    same=$((same + 1))
    if [ "$ours" = none ]; then refused=$((refused + 1)); printf 'refused\t%s\t%s\n' "${file#"$dir"/}" "${expected#*$'\t'}"; fi
  else
    differ=$((differ + 1))
    printf 'DIFFER\t%s\tours %s, awk %s\n' "${file#"$dir"/}" "$ours" "$count"
  fi
done <"$tmp/ours"
printf 'files %d, agreeing %d (refused by both %d), differing %d\n' "$files" "$same" "$refused" "$differ"
[ "$differ" -eq 0 ]
