#!/usr/bin/env bash
# Start-up of folivane-desktop under a virtual display, from the marks in
# "Folivane.log": milliseconds to "setup_done", "page_loaded" and the page's
# "frontend_ready", with the start-up test page (it beats, takes the pending
# opens and reports ready). The first run starts in a fresh home (cold: no
# web-view cache); the medians are over the warm runs after it.
#   bench/startup/run.sh [BUILD_DIR] [WARM_RUNS]
# Targets (warm medians): setup_done <= 300 ms, page_loaded <= 800 ms,
# frontend_ready <= 1000 ms.
set -euo pipefail
BUILD=${1:-build/release}
RUNS=${2:-10}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
APP=$(cd "$BUILD" && pwd)/bin/folivane-desktop
PAGE=$ROOT/tests/fixtures/startup-page
[ -x "$APP" ] || { echo "build folivane-desktop first" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$0" "$@"
fi
# Short: WebKit's sandbox keeps sockets under the home folder.
WORK=$(mktemp -d /tmp/fvb.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
LOG=$WORK/home/.local/state/com.folivane.app/Folivane.log

# One run: prints "setup_done page_loaded frontend_ready" in milliseconds.
one_run() {
  rm -f "$LOG"
  HOME=$WORK/home "$APP" --frontend-dir "$PAGE" >/dev/null 2>"$WORK/err" &
  local pid=$! i
  for ((i = 0; i < 600; i++)); do
    grep -q 'perf frontend_ready ' "$LOG" 2>/dev/null && break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local mark out=""
  for mark in setup_done page_loaded frontend_ready; do
    out+="$(grep -oE "perf $mark \+[0-9]+ms" "$LOG" | head -1 | grep -oE '[0-9]+' || echo NA) "
  done
  echo "$out"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "NA"; else if (NR % 2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }

mkdir -p "$WORK/home"
cold=$(one_run)
echo "cold (fresh home): setup_done/page_loaded/frontend_ready ms: $cold"
: >"$WORK/warm"
for ((r = 1; r <= RUNS; r++)); do
  one_run >>"$WORK/warm"
done
for col in 1 2 3; do
  name=$(echo "setup_done page_loaded frontend_ready" | cut -d' ' -f$col)
  values=$(awk -v c=$col '{print $c}' "$WORK/warm" | grep -v NA | tr '\n' ' ')
  echo "warm median $name: $(echo "$values" | tr ' ' '\n' | grep . | median) ms  (runs: $values)"
done
