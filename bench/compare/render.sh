#!/usr/bin/env bash
# Renders the pages of every PDF under a corpus folder with folivane-tool,
# `mutool draw` and `pdftoppm` (anti-aliasing on, crop box, white
# background) at 72 and 150 dpi, and compares ours and pdftoppm's with
# mutool's: PSNR plain and after a 3 x 3 blur of both images, the share of
# pixels whose largest channel difference after the blur exceeds 32, and the
# mean absolute difference. Prints per document the worst page, then our
# agreement with mutool beside pdftoppm's (median page, share of pages at
# 30 dB or more after the blur), then every page below 25 dB after the blur.
#
#   bench/compare/render.sh [--tool PATH] [--pages N] [--dpi "72 150"] [--jobs N] [--out DIR] [FOLDER|PDF...]
#
# --pages N compares the first N pages of each document (0: all; default 3).
# FOLDER defaults to ${FOLIVANE_CORPUS}/real. Results stay in DIR (default
# /tmp/compare-render): results.jsonl and the images of the last run.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
pages=3
dpis="72 150"
jobs=4
out=/tmp/compare-render
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --dpi) dpis=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real)
. "$here/lib.sh"
find_folivane_tool
for cmd in mutool pdftoppm pdfinfo python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/img"
pairs="$out/pairs.tsv"
: > "$pairs"
: > "$out/failures.tsv"

docs=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do docs+=("$f"); done < <(find "$input" -name '*.pdf' | sort)
  else
    docs+=("$input")
  fi
done

# The image a tool wrote for page n: tools pad page numbers to the digits of
# the page count (or not at all), so the number is matched as a number.
image_of() {  # dir prefix n
  local f
  for f in "$1/$2"-*; do
    [ -e "$f" ] || continue
    local num=${f##*-}
    num=${num%%.*}
    [ "$((10#$num))" = "$3" ] && { echo "$f"; return; }
  done
}

index=0
for doc in "${docs[@]}"; do
  index=$((index + 1))
  n=$(pdfinfo "$doc" 2>/dev/null | awk '/^Pages:/ {print $2}' || true)
  [ -n "$n" ] || n=1
  last=$n
  [ "$pages" -gt 0 ] && [ "$pages" -lt "$n" ] && last=$pages
  name=${doc#${FOLIVANE_CORPUS}/}
  for dpi in $dpis; do
    d="$out/img/$index-$dpi"
    mkdir -p "$d"
    timeout 300 "$tool" render "$doc" --dpi "$dpi" --out "$d" --first 1 --last "$last" >/dev/null 2>>"$out/stderr.log" ||
      echo -e "$name\tfolivane\t$dpi\texit $?" >> "$out/failures.tsv"
    for p in $(seq 1 "$last"); do
      f=$(image_of "$d" page "$p")
      [ -n "$f" ] && mv "$f" "$d/ours-$p.png"
    done
    timeout 300 mutool draw -q -r "$dpi" -o "$d/mutool-%d.png" "$doc" "1-$last" >/dev/null 2>>"$out/stderr.log" ||
      echo -e "$name\tmutool\t$dpi\texit $?" >> "$out/failures.tsv"
    timeout 300 pdftoppm -cropbox -r "$dpi" -f 1 -l "$last" "$doc" "$d/ppm" 2>>"$out/stderr.log" ||
      echo -e "$name\tpdftoppm\t$dpi\texit $?" >> "$out/failures.tsv"
    for p in $(seq 1 "$last"); do
      ref="$d/mutool-$p.png"
      [ -f "$ref" ] || continue
      [ -f "$d/ours-$p.png" ] && echo -e "$d/ours-$p.png\t$ref\t$name\t$p\t$dpi\tours" >> "$pairs"
      ppm=$(image_of "$d" ppm "$p")
      [ -n "$ppm" ] && echo -e "$ppm\t$ref\t$name\t$p\t$dpi\tpdftoppm" >> "$pairs"
    done
  done
done

IMGCMP_JOBS=$jobs python3 "$here/imgcmp.py" --pairs "$pairs" > "$out/results.jsonl"

python3 - "$out/results.jsonl" "$out/failures.tsv" <<'EOF'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
fails = [l.rstrip("\n").split("\t") for l in open(sys.argv[2]) if l.strip()]
for r in rows:
    r["doc"], r["page"], r["dpi"], r["who"] = r["label"].split("\t")
ok = [r for r in rows if "error" not in r]
for dpi in sorted({r["dpi"] for r in ok}, key=int):
    print(f"== {dpi} dpi: worst page per document (ours vs mutool, after blur)")
    print(f"{'document':58} {'page':>4} {'psnr':>6} {'blur':>6} {'far%':>7} {'mad':>6} | {'ppm blur':>8}")
    docs = {}
    for r in ok:
        if r["dpi"] == dpi:
            docs.setdefault(r["doc"], {}).setdefault(r["who"], []).append(r)
    for doc in sorted(docs):
        ours = docs[doc].get("ours", [])
        if not ours:
            print(f"{doc[:58]:58} (no page of ours)")
            continue
        w = min(ours, key=lambda r: r["psnr_blur"])
        ppm = {r["page"]: r for r in docs[doc].get("pdftoppm", [])}
        pb = ppm.get(w["page"], {}).get("psnr_blur", float("nan"))
        print(f"{doc[:58]:58} {w['page']:>4} {w['psnr']:6.2f} {w['psnr_blur']:6.2f} {100*w['far']:7.3f} {w['mad']:6.2f} | {pb:8.2f}")
    print()
print("== agreement with mutool (pages compared, median PSNR after blur, share of pages >= 30 dB after blur, median mean abs diff)")
for dpi in sorted({r["dpi"] for r in ok}, key=int):
    for who in ("ours", "pdftoppm"):
        sel = [r for r in ok if r["dpi"] == dpi and r["who"] == who]
        if not sel:
            continue
        med = statistics.median(r["psnr_blur"] for r in sel)
        share = sum(r["psnr_blur"] >= 30 for r in sel) / len(sel)
        mad = statistics.median(r["mad"] for r in sel)
        print(f"{dpi:>4} dpi {who:9} pages {len(sel):5}  median {med:6.2f} dB  >=30 dB {100*share:5.1f}%  median mad {mad:5.2f}")
print()
low = sorted((r for r in ok if r["who"] == "ours" and r["psnr_blur"] < 25), key=lambda r: (r["doc"], int(r["page"]), int(r["dpi"])))
print(f"== pages of ours below 25 dB after blur: {len(low)}")
for r in low:
    print(f"{r['doc'][:58]:58} p{r['page']:>4} {r['dpi']:>4} dpi  blur {r['psnr_blur']:6.2f}  far {100*r['far']:6.3f}%  size {r['size_a']} vs {r['size_b']}")
errs = [r for r in rows if "error" in r]
if errs or fails:
    print(f"\n== failures: {len(fails)} renders, {len(errs)} comparisons")
    for f in fails:
        print("  " + " ".join(f))
    for r in errs:
        print(f"  compare {r['label']}: {r['error']}")
EOF
