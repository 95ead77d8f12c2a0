#!/usr/bin/env bash
# Compares two builds of folivane-tool file by file: what `info` says after
# opening (page count, version, encryption, repairs, or the open error) and
# what `walk` finds when it reads every object and every page's content
# (object, stream and operator counts, leniency codes as a set). Used to
# show that a change of the open path keeps every result.
#
#   bench/open/compare_tools.sh [-w] OLD_TOOL NEW_TOOL FOLDER...
#
# -w also compares `walk` (slower: every stream of every file is decoded).
# Passwords come from an index.tsv in a folder or one of its parents
# (columns: file relative to the index's parent, base, variant, password).
# Prints one line per difference and a summary; exits 1 on any difference.
set -u

with_walk=0
if [[ "${1:-}" == "-w" ]]; then
  with_walk=1
  shift
fi
if [[ $# -lt 3 ]]; then
  echo "usage: $0 [-w] OLD_TOOL NEW_TOOL FOLDER..." >&2
  exit 2
fi
old=$1 new=$2
shift 2
for t in "$old" "$new"; do [[ -x "$t" ]] || { echo "no tool at $t" >&2; exit 2; }; done
command -v jq >/dev/null || { echo "jq is not installed" >&2; exit 2; }

. "$(dirname "${BASH_SOURCE[0]}")/passwords.sh"
load_passwords "$@"

# The walk's leniency codes come in the order of first emission, which a
# change of when the pages are read may change: compare them as a set.
normal_walk() { jq -c 'if .leniency then .leniency |= sort else . end' 2>/dev/null || cat; }

files=0 same=0 differ=0
while IFS= read -r -d '' f; do
  files=$((files + 1))
  pw=${passwords["$(realpath "$f")"]:-}
  a=$(timeout 120 "$old" info "$f" --password "$pw" 2>/dev/null; echo "rc $?")
  b=$(timeout 120 "$new" info "$f" --password "$pw" 2>/dev/null; echo "rc $?")
  if [[ "$a" != "$b" ]]; then
    differ=$((differ + 1))
    echo "INFO DIFFERS: $f"
    echo "  old: $(tr '\n' ' ' <<<"$a")"
    echo "  new: $(tr '\n' ' ' <<<"$b")"
    continue
  fi
  if [[ $with_walk -eq 1 ]]; then
    a=$(timeout 300 "$old" walk "$f" --password "$pw" 2>/dev/null | normal_walk; echo "rc ${PIPESTATUS[0]}")
    b=$(timeout 300 "$new" walk "$f" --password "$pw" 2>/dev/null | normal_walk; echo "rc ${PIPESTATUS[0]}")
    if [[ "$a" != "$b" ]]; then
      differ=$((differ + 1))
      echo "WALK DIFFERS: $f"
      echo "  old: $(tr '\n' ' ' <<<"$a")"
      echo "  new: $(tr '\n' ' ' <<<"$b")"
      continue
    fi
  fi
  same=$((same + 1))
done < <(find "$@" -name '*.pdf' -type f -print0 | sort -z)

echo "files $files, same $same, differ $differ"
[[ $differ -eq 0 ]]
