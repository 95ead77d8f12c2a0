#!/usr/bin/env bash
# Cost of the figure images of Markdown export per page that holds figures,
# against pdftoppm -r 150 -png of the same pages (hyperfine).
#
#   export.sh --tool PATH [--runs N] FILE.pdf...
#
# For each document: the pages holding figure blocks (folivane-tool blocks
# --json), then three commands timed by hyperfine: Markdown with
# --images-dir, Markdown without it, and pdftoppm over those pages (one call
# per run of consecutive pages, so the peer does not pay a start-up per page).
# The figure cost is the difference of the first two; both costs are divided
# by the number of figure pages. The goal is at most 1.5 times the peer's.
set -euo pipefail
tool=""
runs=5
files=()
while [ $# -gt 0 ]; do
    case $1 in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) files+=("$1"); shift ;;
    esac
done
[ -n "$tool" ] && [ ${#files[@]} -gt 0 ] || { echo "usage: export.sh --tool PATH [--runs N] FILE.pdf..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf "%-28s %5s %10s %10s %10s %6s\n" document pages "ours ms/p" "peer ms/p" "md ms" ratio
for pdf in "${files[@]}"; do
    pages=$("$tool" blocks "$pdf" --json | /usr/bin/python3 -c '
import json, sys
print(" ".join(str(p) for p in sorted({json.loads(l)["page"] for l in sys.stdin
                                      if json.loads(l)["kind"] == "other" and json.loads(l)["text"] == ""})))')
    [ -n "$pages" ] || { echo "$(basename "$pdf"): no figure"; continue; }
    # Runs of consecutive pages as "first last" pairs.
    peer=$(/usr/bin/python3 -c '
import sys
pages = [int(p) for p in sys.argv[1].split()]
runs, start = [], pages[0]
for a, b in zip(pages, pages[1:] + [None]):
    if b != a + 1:
        runs.append((start, a)); start = b
print("; ".join(f"pdftoppm -r 150 -png -f {f} -l {l} {sys.argv[2]} {sys.argv[3]}/peer" for f, l in runs))' "$pages" "$pdf" "$work")
    count=$(wc -w <<<"$pages")
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/h.json" \
        --prepare "rm -rf $work/imgs $work/peer*" \
        "$tool markdown $pdf --images-dir $work/imgs" "$tool markdown $pdf" "$peer" >/dev/null
    /usr/bin/python3 - "$work/h.json" "$count" "$(basename "$pdf")" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
n = int(sys.argv[2])
with_images, without, peer = (x["mean"] * 1000 for x in r)
ours = (with_images - without) / n
theirs = peer / n
print(f"{sys.argv[3]:<28} {n:5d} {ours:10.1f} {theirs:10.1f} {without:10.1f} {ours / theirs:6.2f}")
PY
done
