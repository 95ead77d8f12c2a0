#!/usr/bin/env bash
# Compares page counts of `folivane-tool info` with `qpdf --show-npages` over
# every PDF below the given folders.
#
#   bench/open/compare_pages.sh [-t TOOL] FOLDER...
#
# Passwords come from an index.tsv found in a folder or one of its parents
# (columns: file relative to the index's parent, base, variant, password),
# or from a file name ending in "-pass-PASSWORD.pdf".
# Files qpdf cannot open, or where it reports no page after reconstructing
# a damaged file, are counted but not compared. Prints one line per
# difference and a summary; exits 1 when a count differs or our tool fails,
# crashes or times out on a file qpdf opens.
set -u

tool=build/release/bin/folivane-tool
if [[ "${1:-}" == "-t" ]]; then
  tool=$2
  shift 2
fi
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [-t TOOL] FOLDER..." >&2
  exit 2
fi
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 2; }
[[ -x "$tool" ]] || { echo "no tool at $tool (build folivane-tool first)" >&2; exit 2; }

. "$(dirname "${BASH_SOURCE[0]}")/passwords.sh"
load_passwords "$@"

files=0 compared=0 equal=0 differ=0 ours_failed=0 qpdf_failed=0 both_failed=0 qpdf_lost_tree=0
status=0
while IFS= read -r -d '' f; do
  files=$((files + 1))
  pw=${passwords["$(realpath "$f")"]:-}
  # Sample sets name a file's password in its name: "...-pass-SECRET.pdf".
  if [[ -z "$pw" && "$f" =~ -pass-([^/]+)\.pdf$ ]]; then pw=${BASH_REMATCH[1]}; fi
  theirs=$(timeout 60 qpdf --password="$pw" --show-npages "$f" 2>/dev/null)
  qrc=$?
  ours=$(timeout 60 "$tool" info "$f" --password "$pw" 2>/dev/null)
  orc=$?
  our_pages=$(sed -n 's/.*"pages":\([0-9]*\).*/\1/p' <<<"$ours")
  if [[ $qrc -ne 0 && $qrc -ne 3 ]]; then
    if [[ -z "$our_pages" ]]; then both_failed=$((both_failed + 1)); else qpdf_failed=$((qpdf_failed + 1)); fi
    if [[ $orc -gt 1 ]]; then echo "CRASH/TIMEOUT (rc $orc): $f"; status=1; fi
    continue
  fi
  if [[ $qrc -eq 3 && "$theirs" == 0 ]]; then
    qpdf_lost_tree=$((qpdf_lost_tree + 1))
    continue
  fi
  compared=$((compared + 1))
  if [[ -z "$our_pages" ]]; then
    ours_failed=$((ours_failed + 1))
    echo "OURS FAILED (rc $orc, qpdf $theirs): $f: $ours"
    status=1
  elif [[ "$our_pages" != "$theirs" ]]; then
    differ=$((differ + 1))
    echo "DIFFER: ours $our_pages, qpdf $theirs: $f"
    status=1
  else
    equal=$((equal + 1))
  fi
done < <(find "$@" -name '*.pdf' -type f -print0 | sort -z)

echo "files $files, compared $compared, equal $equal, differ $differ, ours failed $ours_failed;" \
  "not compared: qpdf failed $qpdf_failed (we opened them), both failed $both_failed, qpdf lost the page tree $qpdf_lost_tree"
exit $status
