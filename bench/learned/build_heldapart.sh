#!/usr/bin/env bash
# Builds the held-apart learned set: seed 2 with twice the learned-stage
# documents of a training seed, so every kind is there at least as often as
# in one training seed (and ten times or more). Same layout and manifest as
# build_training.sh. Scores are reported on it; nothing is chosen on it.
#
#   bench/learned/build_heldapart.sh OUT [--jobs N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: build_heldapart.sh OUT}"
exec bash "$here/build_seeds.sh" "$out" 1 12 2
