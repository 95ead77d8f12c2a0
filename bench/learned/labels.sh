#!/usr/bin/env bash
# Stage labels of every document of a set built by build_training.sh or
# build_heldapart.sh, in parallel:
#
#   bench/learned/labels.sh SET [OUT] [--jobs N] [--tool PATH]
#
# First the manifest's hashes are checked (a tagged PDF, untagged PDF or
# truth changed since the build stops the run: labels made on other files
# would teach the wrong answers); then twin_check.py lists the pages whose
# tagged and untagged twins give different blocks (OUT/twin-differ.tsv,
# marked on their words and left out of training); then labels.py writes the
# labels, drops documents under 98 % agreement (OUT/labels-dropped.tsv) and
# prints the agreement per class. OUT defaults to SET/labels. The label
# files hold the generated documents' words: they stay under the build
# folder and are never made for real documents.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
set_dir="${1:?usage: labels.sh SET [OUT] [--jobs N] [--tool PATH]}"
shift
out=""
if [[ $# -gt 0 && "$1" != --* ]]; then out="$1"; shift; fi
jobs=2
tool="$root/build/ci/bin/folivane-tool"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --jobs) jobs="$2"; shift ;;
    --tool) tool="$2"; shift ;;
    *) echo "labels.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
out="${out:-$set_dir/labels}"
[[ -f "$set_dir/manifest.tsv" ]] || { echo "labels.sh: $set_dir/manifest.tsv is missing" >&2; exit 2; }
[[ -x "$tool" ]] || { echo "labels.sh: no folivane-tool at $tool" >&2; exit 2; }
mkdir -p "$out"
export OMP_NUM_THREADS=1
/usr/bin/python3 - "$set_dir" "$here" <<'PY'
import os, sys
root = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from manifest import sha256 as sha  # noqa: E402
bad = 0
with open(os.path.join(root, "manifest.tsv"), encoding="utf-8") as f:
    head = f.readline().rstrip("\n").split("\t")
    for line in f:
        r = dict(zip(head, line.rstrip("\n").split("\t")))
        seed = os.path.join(root, f"seed-{int(r['seed']):03d}")
        base = seed
        for key, path in (("tagged_sha256", os.path.join(base, "tagged", r["name"] + ".pdf")),
                          ("untagged_sha256", os.path.join(base, "untagged", r["name"] + ".pdf")),
                          ("gt_sha256", os.path.join(base, "gt", r["name"] + ".json"))):
            if sha(path) != r[key]:
                print(f"labels.sh: {path} does not match the manifest ({key})", file=sys.stderr)
                bad += 1
sys.exit(1 if bad else 0)
PY
start=$(date +%s.%N)
echo "document	page	first difference" >"$out/twin-differ.tsv.part"
for seed in "$set_dir"/seed-*/; do
  /usr/bin/python3 "$here/twin_check.py" "$seed" --tool "$tool" --jobs "$jobs" --list "$out/twin.tmp" >"$out/twin-$(basename "$seed").md"
  # Names repeat from seed to seed: the seed folder goes before each.
  tail -n +2 "$out/twin.tmp" | awk -v s="$(basename "$seed")" 'BEGIN {OFS = FS = "\t"} {$1 = s "/" $1; print}' >>"$out/twin-differ.tsv.part"
done
rm -f "$out/twin.tmp"
mv "$out/twin-differ.tsv.part" "$out/twin-differ.tsv"
twin_end=$(date +%s.%N)
/usr/bin/python3 "$here/labels.py" "$set_dir" "$out" --tool "$tool" --jobs "$jobs" --twin-list "$out/twin-differ.tsv" | tee "$out/agreement.md"
end=$(date +%s.%N)
pages=$(awk -F'\t' 'NR > 1 {n += $4} END {print n}' "$set_dir/manifest.tsv")
printf 'twin check %.1f s, labels %.1f s for %s pages with %s jobs (%.1f ms a page; load %s)\n' \
  "$(echo "$twin_end - $start" | bc)" "$(echo "$end - $twin_end" | bc)" "$pages" "$jobs" \
  "$(echo "($end - $twin_end) * 1000 / $pages" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)" | tee "$out/time.txt"
