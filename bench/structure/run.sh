#!/usr/bin/env bash
# Scores the peers and us on a ground-truth set made by build.sh.
#
#   bench/structure/run.sh OUT [--tool PATH] [--only ENGINE]
#
# Always the untagged twin: the tagged one carries the answer. Peers without
# structure (pdftotext -layout, pdftotext, mutool draw -F txt, folivane-tool
# text) are read on NID-S; `folivane-tool blocks --text` gets every metric.
# Predictions go to OUT/pred/ENGINE/, scores to OUT/scores/ENGINE.{csv,json},
# and a table of NID-S by feature class to standard output.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
py=/usr/bin/python3
out="${1:?usage: run.sh OUT [--tool PATH]}"
shift
tool=""
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$root/bench/compare/lib.sh"
find_folivane_tool

gt="$out/gt"
pdfs="$out/untagged"
[ -d "$gt" ] && [ -d "$pdfs" ] || { echo "run.sh: $out holds no gt/ and untagged/ (run build.sh first)" >&2; exit 1; }

predict() {
  local engine="$1"
  shift
  engines+=("$engine")
  [ -z "$only" ] || [ "$only" = "$engine" ] || return 0
  local dir="$out/pred/$engine"
  rm -rf "$dir"
  mkdir -p "$dir"
  for md in "$gt"/*.md; do
    local stem
    stem="$(basename "$md" .md)"
    # One process per document under a time limit; a failure leaves an empty prediction.
    timeout 120 bash -c "$1 \"\$1\"" _ "$pdfs/$stem.pdf" >"$dir/$stem.txt" 2>/dev/null || true
  done
  $py "$here/score.py" --gt "$gt" --pred "$dir" --engine "$engine" --out "$out/scores" >/dev/null
}

pdftotext_layout() { pdftotext -layout "$1" -; }
pdftotext_plain() { pdftotext "$1" -; }
mutool_txt() { mutool draw -q -F txt -o - "$1" 2>/dev/null; }
folivane_text() { "$tool" text "$1"; }
folivane_blocks() { "$tool" blocks "$1" --text; }
folivane_markdown() { "$tool" markdown "$1"; }
export tool
export -f pdftotext_layout pdftotext_plain mutool_txt folivane_text folivane_blocks folivane_markdown

engines=()
predict pdftotext-layout pdftotext_layout
predict pdftotext pdftotext_plain
predict mutool-txt mutool_txt
predict folivane-text folivane_text
# The structured route exists once `folivane-tool blocks` does.
verbs="$("$tool" 2>&1 || true)"
if grep -q '^  blocks ' <<<"$verbs"; then
  predict folivane-blocks folivane_blocks
fi
if grep -q '^  markdown ' <<<"$verbs"; then
  predict folivane-markdown folivane_markdown
fi

$py - "$out/scores" "${engines[@]}" <<'EOF'
import json, os, sys
folder, engines = sys.argv[1], sys.argv[2:]
# With --only, the other engines may never have been scored in this folder.
engines = [e for e in engines if os.path.exists(f"{folder}/{e}.json")]
data = {e: json.load(open(f"{folder}/{e}.json")) for e in engines}
classes = sorted(next(iter(data.values()))["classes"])
print("| engine | " + " | ".join(classes) + " | pooled |")
print("|---|" + "---|" * (len(classes) + 1))
for e in engines:
    # NID-S is undefined for a class whose documents hold nothing but tables.
    fmt = lambda v: "–" if v is None else f"{v:.3f}"  # noqa: E731
    cells = [fmt(data[e]['classes'][c]['nid_s']) for c in classes] + [fmt(data[e]['pooled']['nid_s'])]
    print(f"| {e} | " + " | ".join(cells) + " |")
EOF
