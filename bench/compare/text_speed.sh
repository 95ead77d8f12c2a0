#!/usr/bin/env bash
# Wall time of plain text extraction of whole documents, one core each:
# folivane-tool text against pdftotext and mutool draw -F txt, measured with
# hyperfine (whole process, every command pinned to one CPU with taskset).
# Prints one line per document with the mean times and folivane's time
# divided by each peer's, then the median ratios and the times on the median
# document (by pdftotext time).
#
#   bench/compare/text_speed.sh [--tool PATH] [--runs N] [--cpu N] [FOLDER|PDF...]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real; --runs defaults to 5, --cpu to 0.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool="$root/build/release/bin/folivane-tool"
runs=5
cpu=0
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real)
[ -x "$tool" ] || { echo "no folivane-tool at $tool (use --tool)" >&2; exit 1; }
for cmd in hyperfine pdftotext mutool taskset python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
work=$(mktemp -d /tmp/compare-text-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT

docs=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do docs+=("$f"); done < <(find "$input" -name '*.pdf' | sort)
  else
    docs+=("$input")
  fi
done

i=0
for doc in "${docs[@]}"; do
  # Documents without text for pdftotext are left out.
  [ -n "$(pdftotext -q -l 3 "$doc" - 2>/dev/null | tr -d '[:space:]' | head -c 1)" ] || continue
  i=$((i + 1))
  q=$(printf '%q' "$doc")
  hyperfine -N --style none --warmup 1 --runs "$runs" -i --export-json "$work/$i.json" \
    -n folivane "taskset -c $cpu $tool text $q" \
    -n pdftotext "taskset -c $cpu pdftotext -q $q /dev/null" \
    -n mutool "taskset -c $cpu mutool draw -q -F txt -o /dev/null $q" >/dev/null 2>&1 || true
  echo "$doc" > "$work/$i.name"
done

python3 - "$work" <<'PY'
import json, os, statistics, sys
work = sys.argv[1]
rows = []
for f in sorted(os.listdir(work)):
    if not f.endswith(".json"):
        continue
    name = open(os.path.join(work, f[:-5] + ".name")).read().strip()
    try:
        res = {r["command"]: r["mean"] for r in json.load(open(os.path.join(work, f)))["results"]}
    except (OSError, ValueError, KeyError):
        continue
    if len(res) == 3:
        rows.append((name, res["folivane"], res["pdftotext"], res["mutool"]))
print(f"{'document':60} {'folivane':>9} {'pdftotext':>9} {'mutool':>9} {'/p2t':>6} {'/mu':>6}")
for name, a, b, c in rows:
    print(f"{os.path.basename(os.path.dirname(name)) + '/' + os.path.basename(name):60.60} {a:9.4f} {b:9.4f} {c:9.4f} {a / b:6.2f} {a / c:6.2f}")
if rows:
    print(f"\n{len(rows)} documents; median ratio folivane/pdftotext {statistics.median(a / b for _, a, b, _ in rows):.2f}, "
          f"folivane/mutool {statistics.median(a / c for _, a, _, c in rows):.2f}")
    by_p2t = sorted(rows, key=lambda r: r[2])
    name, a, b, c = by_p2t[len(by_p2t) // 2]
    print(f"median document (by pdftotext time): {os.path.basename(name)}: folivane {a:.4f} s, pdftotext {b:.4f} s, mutool {c:.4f} s")
    print(f"median times: folivane {statistics.median(r[1] for r in rows):.4f} s, pdftotext {statistics.median(r[2] for r in rows):.4f} s, "
          f"mutool {statistics.median(r[3] for r in rows):.4f} s")
PY
