#!/bin/sh
# Whole document commands through folivane-tool invoke against the peer tool
# doing the same job, with hyperfine. Our time is also given with the open
# taken away (a run that only opens the file and answers the page labels).
# Usage: compare_doc_commands.sh FILE.pdf [BUILD]
set -eu
file=$(realpath "$1")
build=${2:-build/release}
tool=$(realpath "$build/bin/folivane-tool")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/home/Documents" "$out/tmp"
export HOME="$out/home" TMPDIR="$out/tmp" XDG_STATE_HOME="$out/state"
docs="$out/home/Documents"
runs=${RUNS:-5}
hyperfine --warmup 1 --runs "$runs" --export-json "$out/t.json" \
  -n open-only "$tool invoke --open '$file' get_page_labels '{}'" \
  -n rotate-save "$tool invoke --open '$file' --save $docs/rot.pdf rotate_pages '{\"pageIndices\":[0],\"rotation\":90}'" \
  -n qpdf-rotate "qpdf --rotate=+90:1 '$file' $docs/rot-qpdf.pdf" \
  -n split "rm -rf $docs/pages; $tool invoke --open '$file' split_into_pages '{\"outputDir\":\"$docs/pages\"}'" \
  -n qpdf-split "rm -rf $docs/qpages; mkdir $docs/qpages; qpdf --split-pages '$file' $docs/qpages/p.pdf" \
  -n compress "$tool invoke --open '$file' compress_pdf '{\"outputPath\":\"$docs/small.pdf\"}'" \
  -n qpdf-compress "qpdf --object-streams=generate --compress-streams=y --recompress-flate '$file' $docs/small-qpdf.pdf" \
  -n images "rm -rf $docs/img; $tool invoke --open '$file' extract_images '{\"outputDir\":\"$docs/img\"}'" \
  -n pdfimages "rm -rf $docs/pimg; mkdir $docs/pimg; pdfimages -all '$file' $docs/pimg/i" >/dev/null
python3 - "$out/t.json" "$docs/small.pdf" "$docs/small-qpdf.pdf" "$file" <<'PY'
import json, os, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
base = r["open-only"]
for ours, peer in (("rotate-save", "qpdf-rotate"), ("split", "qpdf-split"), ("compress", "qpdf-compress"),
                   ("images", "pdfimages")):
    print(f"{ours:12s} {r[ours]:.3f}s (without open {max(r[ours] - base, 0):.3f}s)  {peer} {r[peer]:.3f}s  "
          f"ratio {r[ours] / r[peer]:.2f} (without open {max(r[ours] - base, 0) / r[peer]:.2f})")
a, b = os.path.getsize(sys.argv[2]), os.path.getsize(sys.argv[3])
print(f"compressed size {a} vs qpdf {b} (ratio {a / b:.2f}; input {os.path.getsize(sys.argv[4])})")
PY
