#!/usr/bin/env bash
# The output intent of our 1b conversion, read back with qpdf: for each
# file, whether the input had /OutputIntents, then after
# `folivane-tool pdfa-convert --level 1b` the catalog's intents (their /S),
# the decoded size of the GTS_PDFA1 intent's /DestOutputProfile, and the
# report's output_intent_added. A file without intents must come out with
# exactly one GTS_PDFA1 intent whose profile is 8,632 bytes and the flag
# true; a file with a GTS_PDFA1 intent must not gain a second one.
#
#   bench/pdfa/output_intent_check.sh FILE...
#
# TOOL names the program (build/ci/bin/folivane-tool by default).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/ci/bin/folivane-tool}"
[ -x "$tool" ] || { echo "output_intent_check: build folivane-tool ($tool)" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "output_intent_check: qpdf missing" >&2; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The intents of a file as "S:profile-object" words, one per intent.
intents() {
  qpdf --json --json-key=qpdf "$1" 2>/dev/null | python3 -c '
import json, sys
o = json.load(sys.stdin)["qpdf"][1]
trailer = o.get("trailer", {}).get("value", {})
cat = o.get("obj:" + trailer.get("/Root", ""), {}).get("value", {})
ois = cat.get("/OutputIntents", [])
if isinstance(ois, str): ois = o.get("obj:" + ois, {}).get("value", [])
out = []
for e in ois:
    d = o.get("obj:" + e, {}).get("value", {}) if isinstance(e, str) else e
    prof = d.get("/DestOutputProfile", "-")
    out.append("%s:%s" % (d.get("/S", "-"), prof.split()[0] if isinstance(prof, str) else "-"))
print(" ".join(out) or "-")'
}
bad=0
printf 'file\tbefore\tafter\tprofile_bytes\toutput_intent_added\tverdict\n'
for f in "$@"; do
  before=$(intents "$f")
  if ! "$tool" pdfa-convert "$f" "$work/out.pdf" --level 1b >"$work/report" 2>"$work/err"; then
    printf '%s\t%s\t-\t-\t-\tconversion failed: %s\n' "$f" "$before" "$(head -c 200 "$work/err")"
    bad=1
    continue
  fi
  after=$(intents "$work/out.pdf")
  added=$(grep -o '"output_intent_added":[a-z]*' "$work/report" | cut -d: -f2)
  n_pdfa=$(tr ' ' '\n' <<<"$after" | grep -c '^/GTS_PDFA1:')
  obj=$(tr ' ' '\n' <<<"$after" | grep '^/GTS_PDFA1:' | head -1 | cut -d: -f2)
  size=-
  [ -n "$obj" ] && [ "$obj" != "-" ] && size=$(qpdf --show-object="$obj" --filtered-stream-data "$work/out.pdf" 2>/dev/null | wc -c)
  verdict=ok
  if grep -q '/GTS_PDFA1' <<<"$before"; then
    [ "$n_pdfa" -eq 1 ] && [ "$added" = false ] || verdict="FAIL: intent added again"
  else
    [ "$n_pdfa" -eq 1 ] && [ "$size" = 8632 ] && [ "$added" = true ] || verdict=FAIL
  fi
  [ "$verdict" = ok ] || bad=1
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "$before" "$after" "$size" "$added" "$verdict"
done
exit $bad
