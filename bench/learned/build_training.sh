#!/usr/bin/env bash
# Builds the training set of the learned stages: bench/structure/build.sh once
# per seed, each with the learned-stage classes added and the documents varied
# (build.sh --vary: other margins, left edges, faces and sizes), then the manifest.
#
#   bench/learned/build_training.sh OUT [--seeds LIST] [--jobs N] [--learned N] [--plain]
#
# --plain builds the documents without the variations, as the training set
# was built before them (the shipped models' set).
#
# LIST is comma separated (default 101 to 112); seeds 1 and 2 are held apart
# (splits.py) and refused here. Every seed goes to OUT/seed-NNN/ with its own
# LibreOffice profile, so --jobs N runs N seeds at once. Writes
# OUT/manifest.tsv, OUT/versions.txt (packages, font families, the
# generator's commit) and OUT/build-time.txt, and prints the documents kept
# and dropped per class and the count of every kind.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: build_training.sh OUT [--seeds LIST] [--jobs N] [--learned N] [--plain]}"
shift
seeds="$(seq -s, 101 112)"
jobs=1
learned=6
vary=--vary
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --learned) learned="$2"; shift ;;
    --plain) vary="" ;;
    *) echo "build_training.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
IFS=, read -r -a list <<<"$seeds"
for s in "${list[@]}"; do
  /usr/bin/python3 "$here/splits.py" role "$s" | grep -qx train ||
    { echo "build_training.sh: seed $s is held apart, not a training seed" >&2; exit 2; }
done
exec bash "$here/build_seeds.sh" "$out" "$jobs" "$learned" $vary "${list[@]}"
