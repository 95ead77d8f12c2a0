#!/bin/sh
# set_metadata of folivane-tool (open, snapshot, change, view rebuild,
# history and save) against a plain qpdf rewrite of the same file, whole
# processes, with hyperfine. Usage: compare_set_metadata.sh FILE.pdf [BUILD]
set -eu
file=$1
build=${2:-build/release}
tool=$build/bin/folivane-tool
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
hyperfine --warmup 1 --runs 5 --export-json "$out/times.json" \
  -n folivane "$tool invoke --open '$file' set_metadata '{\"title\":\"bench\"}' --save $out/ours.pdf" \
  -n qpdf "qpdf '$file' $out/qpdf.pdf"
python3 - "$out/times.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"median folivane {r['folivane']:.3f}s qpdf {r['qpdf']:.3f}s ratio {r['folivane'] / r['qpdf']:.2f}")
PY
