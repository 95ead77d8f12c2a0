#!/usr/bin/env bash
# Saves before and after a change: every file of the corpus (real/ and
# derived/, passwords from derived/index.tsv) rewritten with
# `folivane-tool rewrite IN OUT` by two builds, and the outputs compared.
# A change to the writable reader or the save must refuse nothing the
# older build saved, and must write the same bytes wherever the older
# build lost nothing (its output kept the input's page count).
#
#   bench/compare/rewrite_identity.sh --before TOOL --after TOOL [--jobs N] [--out DIR] [CORPUS|PDF...]
#
# The table is DIR/identity.tsv (default /tmp/compare-rewrite-identity):
# file, exit status before and after, pages the engine reads in the input
# and in each output, whether the outputs are the same bytes ("decrypted":
# encrypted outputs that differ only as fresh AES vectors make them differ,
# their decrypted saves being the same bytes). The summary
# lists new refusals, files saved only after, and differing outputs
# (split into those where the older output had lost pages, which are
# expected to change, and the rest).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
before=""
after=""
jobs=2
out=/tmp/compare-rewrite-identity
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift 2 ;;
    --after) after=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ -x "$before" ] && [ -x "$after" ] || { echo "--before and --after must name folivane-tool binaries" >&2; exit 1; }
[ ${#inputs[@]} -gt 0 ] || inputs=(/work/corpus)

rm -rf "$out"
mkdir -p "$out/work"
list="$out/files.tsv"
: > "$list"
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    if [ -d "$input/real" ] || [ -f "$input/derived/index.tsv" ]; then
      [ -d "$input/real" ] && find "$input/real" -name '*.pdf' | sort | sed 's/$/\t/' >> "$list"
      if [ -f "$input/derived/index.tsv" ]; then
        grep -v '^#' "$input/derived/index.tsv" | while IFS=$'\t' read -r derived _ _ password; do
          echo -e "$input/$derived\t$password" >> "$list"
        done
      fi
    else
      find "$input" -name '*.pdf' | sort | sed 's/$/\t/' >> "$list"
    fi
  else
    echo -e "$input\t" >> "$list"
  fi
done

# Pages the engine reads in a file ("-" when it does not open).
pages_of() {
  local tool=$1 file=$2
  shift 2
  timeout -s KILL 120 "$tool" info "$file" "$@" 2>/dev/null | grep -o '"pages":[0-9]*' | cut -d: -f2 || true
}
export -f pages_of

run_file() {
  local file=$1 password=$2 before=$3 after=$4 out=$5
  local work
  work="$out/work/$(echo "$file" | md5sum | cut -c1-12)"
  mkdir -p "$work"
  local pw=()
  [ -n "$password" ] && pw=(--password "$password")
  local sb=0 sa=0
  timeout -s KILL 300 "$before" rewrite "$file" "$work/before.pdf" "${pw[@]}" >/dev/null 2>&1 || sb=$?
  timeout -s KILL 300 "$after" rewrite "$file" "$work/after.pdf" "${pw[@]}" >"$work/after.out" 2>&1 || sa=$?
  local pin pb="-" pa="-" same="-"
  pin=$(pages_of "$after" "$file" "${pw[@]}")
  [ "$sb" = 0 ] && pb=$(pages_of "$after" "$work/before.pdf" "${pw[@]}")
  [ "$sa" = 0 ] && pa=$(pages_of "$after" "$work/after.pdf" "${pw[@]}")
  if [ "$sb" = 0 ] && [ "$sa" = 0 ]; then
    if cmp -s "$work/before.pdf" "$work/after.pdf"; then
      same=yes
    else
      # AES saves draw fresh initialisation vectors: encrypted outputs differ
      # from run to run, so the decrypted saves are compared instead.
      same=no
      if timeout -s KILL 300 "$before" rewrite "$file" "$work/before-plain.pdf" "${pw[@]}" --decrypt >/dev/null 2>&1 &&
        timeout -s KILL 300 "$after" rewrite "$file" "$work/after-plain.pdf" "${pw[@]}" --decrypt >/dev/null 2>&1 &&
        cmp -s "$work/before-plain.pdf" "$work/after-plain.pdf"; then
        same=decrypted
      fi
    fi
  fi
  local note="-"
  [ "$sa" != 0 ] && note=$(head -c 160 "$work/after.out" | tr '\t\n' '  ')
  echo -e "$file\t$sb\t$sa\t${pin:--}\t${pb:--}\t${pa:--}\t$same\t$note"
  rm -rf "$work"
}
export -f run_file

printf 'file\tbefore\tafter\tpages_in\tpages_before\tpages_after\tsame_bytes\tnote\n' > "$out/identity.tsv"
tr '\t' '\037' < "$list" | xargs -P "$jobs" -I{} bash -c \
  'IFS=$'"'"'\037'"'"' read -r f p <<< "$1"; run_file "$f" "$p" "$2" "$3" "$4"' \
  _ {} "$before" "$after" "$out" >> "$out/identity.tsv"

python3 - "$out/identity.tsv" <<'PYEOF'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
head, rows = rows[0], sorted(rows[1:])
c = {n: i for i, n in enumerate(head)}
def lost(r):
    return r[c["pages_in"]] != "-" and r[c["pages_before"]] != r[c["pages_in"]]
new_refusals = [r for r in rows if r[c["before"]] == "0" and r[c["after"]] != "0"]
newly_saved = [r for r in rows if r[c["before"]] != "0" and r[c["after"]] == "0"]
both = [r for r in rows if r[c["same_bytes"]] in ("yes", "decrypted", "no")]
same = [r for r in both if r[c["same_bytes"]] in ("yes", "decrypted")]
differ_lost = [r for r in both if r[c["same_bytes"]] == "no" and lost(r)]
differ_kept = [r for r in both if r[c["same_bytes"]] == "no" and not lost(r)]
print(f"files {len(rows)}: saved before {sum(r[c['before']] == '0' for r in rows)}, "
      f"after {sum(r[c['after']] == '0' for r in rows)}")
print(f"new refusals {len(new_refusals)}; saved only after {len(newly_saved)}")
print(f"saved by both {len(both)}: same bytes {len(same)} "
      f"({sum(r[c['same_bytes']] == 'decrypted' for r in both)} compared decrypted), differing where the older save lost pages "
      f"{len(differ_lost)}, differing otherwise {len(differ_kept)}")
for name, group in (("new refusal", new_refusals), ("differs", differ_kept)):
    for r in group:
        print(f"  {name}: {r[c['file']]} (pages in {r[c['pages_in']]}, before {r[c['pages_before']]}, "
              f"after {r[c['pages_after']]}) {r[c['note']]}")
PYEOF
