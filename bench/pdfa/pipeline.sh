#!/usr/bin/env bash
# The PDF/A conversion pipeline step by step: for a 1-page, a 100-page and a
# 1,000-page document (made with qpdf --empty --pages from pages of a corpus
# file) and for real/pari-doc/users.pdf (675 pages), the milliseconds of
# every step (folivane-tool pdfa-convert --steps-csv), the whole run's wall
# time and peak RSS (/usr/bin/time -v), and the same for ghostscript's
# PDF/A-2b conversion (peer.sh), with output sizes and the pdffonts emb/uni
# columns. Ghostscript rewrites every page: the ratio is a ballpark. The
# regression gate is the previous run of this script (OUT/pipeline.csv).
#
#   bench/pdfa/pipeline.sh [OUTDIR]     (build/rel/pdfa-pipeline by default)
#
# TOOL names the program (build/rel/bin/folivane-tool by default); run
# pinned with taskset.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/rel/bin/folivane-tool}"
[ -x "$tool" ] || { echo "pipeline.sh: build folivane-tool ($tool)" >&2; exit 77; }
for t in qpdf gs pdffonts; do command -v $t >/dev/null || { echo "pipeline.sh: $t missing" >&2; exit 77; }; done
corpus="${FOLIVANE_CORPUS}"
out="${1:-$root/build/rel/pdfa-pipeline}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source_pdf="$corpus/real/pari-doc/users.pdf"
[ -f "$source_pdf" ] || { echo "pipeline.sh: $source_pdf missing" >&2; exit 77; }
qpdf --empty --pages "$source_pdf" 1 -- "$work/p1.pdf"
qpdf --empty --pages "$source_pdf" 1-100 -- "$work/p100.pdf"
# 1,000 pages: the 675 pages and the first 325 again.
qpdf --empty --pages "$source_pdf" 1-z "$source_pdf" 1-325 -- "$work/p1000.pdf"
cp "$source_pdf" "$work/users.pdf"

rss_ms() {  # command... -> "wall_ms rss_kb"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; return 1; }
  end=$(date +%s%N)
  printf '%d %s\n' $(((end - start) / 1000000)) "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"
}
fonts() { pdffonts "$1" 2>/dev/null | awk 'NR > 2 { n++; if ($(NF-4) == "yes") e++; if ($(NF-2) == "yes") u++ } END { printf "%d/%d emb, %d/%d uni", e, n, u, n }'; }

csv="$out/pipeline.csv"
[ -f "$csv" ] && mv "$csv" "$out/pipeline.previous.csv"
printf 'file,step,ms\n' >"$csv"
printf 'file\tpages\tours_ms\tours_rss_kb\tours_bytes\tours_fonts\tgs_ms\tgs_rss_kb\tgs_bytes\tgs_fonts\tms_ratio\n'
for name in p1 p100 p1000 users; do
  in="$work/$name.pdf"
  read -r ours_ms ours_rss < <(rss_ms "$tool" pdfa-convert "$in" "$work/$name.ours.pdf" --level 2b --steps-csv "$work/$name.csv")
  tail -n +2 "$work/$name.csv" | sed "s/^/$name,/" >>"$csv"
  read -r gs_ms gs_rss < <(rss_ms bash "$root/bench/pdfa/peer.sh" "$in" "$work/$name.gs.pdf" 2b)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.3f\n' "$name" "$(qpdf --show-npages "$in")" "$ours_ms" "$ours_rss" \
    "$(stat -c %s "$work/$name.ours.pdf")" "$(fonts "$work/$name.ours.pdf")" "$gs_ms" "$gs_rss" \
    "$(stat -c %s "$work/$name.gs.pdf")" "$(fonts "$work/$name.gs.pdf")" "$(bc -l <<<"$ours_ms / ($gs_ms + 0.001)")"
done
echo "per-step times: $csv"
if [ -f "$out/pipeline.previous.csv" ]; then
  # The gate: no step of any file more than 1.5x (and 20 ms) slower than last time.
  awk -F, 'NR == FNR { if (FNR > 1) prev[$1 "," $2] += $3; next }
           FNR > 1 { cur[$1 "," $2] += $3 }
           END { bad = 0; for (k in cur) if ((k in prev) && cur[k] > 1.5 * prev[k] + 20) { print "slower: " k " " prev[k] " -> " cur[k] " ms"; bad = 1 }
                 if (!bad) print "no step slower than the previous run"; exit bad }' "$out/pipeline.previous.csv" "$csv"
fi
