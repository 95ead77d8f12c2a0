#!/usr/bin/env bash
# Shared by build_training.sh and build_heldapart.sh: build_seeds.sh OUT JOBS LEARNED [--vary] SEED...
# (--vary: build.sh --vary for every seed, the training documents' variations)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$1" jobs="$2" learned="$3"
shift 3
vary=""
if [[ "${1:-}" == --vary ]]; then vary=--vary; shift; fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
start=$(date +%s)
load0="$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c \
  'n=$(printf "%03d" "$1"); bash "$2/../structure/build.sh" "$3/seed-$n" --seed "$1" --learned "$4" $5 >"$3/seed-$n.log" 2>&1 || { echo "seed $1 failed (see $3/seed-$n.log)" >&2; exit 255; }; tail -1 "$3/seed-$n.log"' \
  _ {} "$here" "$out" "$learned" "$vary"
end=$(date +%s)
{
  dpkg-query -W -f '${Package}\t${Version}\n' libreoffice-writer-nogui libreoffice-calc-nogui poppler-utils \
    fonts-liberation fonts-liberation2 fonts-dejavu fonts-dejavu-core fonts-dejavu-extra fonts-noto-core 2>/dev/null || true
  echo "font families: $(/usr/bin/python3 -c "import sys; sys.path.insert(0, '$root/bench/structure'); import generate; print(', '.join(generate.learned_fonts()))")"
  echo "generator commit: $(git -C "$root" rev-parse HEAD)$(git -C "$root" diff --quiet HEAD -- bench/structure bench/learned || echo ' (with uncommitted changes)')"
  echo "seeds: $*; learned documents per class and seed: $learned; jobs: $jobs${vary:+; varied documents (--vary)}"
  echo "PDF bytes hold LibreOffice's creation date: compare builds by the gt hashes and the pages' text"
} >"$out/versions.txt"
docs=$(cat "$out"/seed-*/build-time.txt | awk '{n += $4} END {print n}')
echo "$((end - start)) s for $docs documents in $# seeds with $jobs jobs (load average at the start $load0, at the end $(cut -d' ' -f1-3 /proc/loadavg))" >"$out/build-time.txt"
/usr/bin/python3 "$here/manifest.py" "$out" "$@" | tee "$out/counts.txt"
cat "$out/build-time.txt"
