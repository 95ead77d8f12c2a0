#!/usr/bin/env bash
# Scores the structure tree's evidence on a ground-truth set made by
# bench/structure/build.sh:
#
#   score_twins.sh OUT TOOL WORK
#
# `TOOL markdown FILE --tagged` on every tagged twin and `TOOL markdown FILE`
# on every untagged twin (three at a time, 120 s each), both scored by
# bench/structure/score.py into WORK/scores; prints TEDS, MHS, list-item F1
# and heading level order per feature class for both.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: score_twins.sh OUT TOOL WORK}"
tool="${2:?usage: score_twins.sh OUT TOOL WORK}"
work="${3:?usage: score_twins.sh OUT TOOL WORK}"
py=/usr/bin/python3
mkdir -p "$work/tagged" "$work/untagged" "$work/scores"
# Only documents with a tagged twin are scored (the Calc sheets have none):
# both runs read the same ground truth.
rm -rf "$work/gt"
mkdir -p "$work/gt"
for md in "$out"/gt/*.md; do
  name="$(basename "$md" .md)"
  [ -f "$out/tagged/$name.pdf" ] || continue
  ln -s "$md" "$work/gt/$name.md"
  ln -s "$out/gt/$name.json" "$work/gt/$name.json"
done
export tool
predict() {  # twin folder, prediction folder, extra option
  ls "$work/gt" | sed -n 's/\.md$//p' |
    xargs -P 3 -I{} sh -c 'timeout 120 "$tool" markdown "$1/{}.pdf" $3 > "$2/{}.md" 2>/dev/null || true' _ "$1" "$2" "$3"
}
predict "$out/tagged" "$work/tagged" --tagged
predict "$out/untagged" "$work/untagged" ""
for engine in tagged untagged; do
  $py "$here/../structure/score.py" --gt "$work/gt" --pred "$work/$engine" --engine "$engine" --out "$work/scores" >/dev/null
done
$py - "$work/scores" <<'PY'
import json, sys
folder = sys.argv[1]
data = {e: json.load(open(f"{folder}/{e}.json")) for e in ("tagged", "untagged")}
classes = sorted(data["tagged"]["classes"]) + ["pooled"]
def get(e, c, m):
    d = data[e]["pooled"] if c == "pooled" else data[e]["classes"][c]
    v = d.get(m)
    return "-" if v is None else f"{v:.3f}"
for m in ("teds", "mhs", "list_f1", "heading_levels", "nid_s", "overall"):
    print(f"\n{m}\n| run | " + " | ".join(classes) + " |")
    print("|---|" + "---|" * len(classes))
    for e in ("tagged", "untagged"):
        print(f"| {e} | " + " | ".join(get(e, c, m) for c in classes) + " |")
PY
