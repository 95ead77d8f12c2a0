#!/usr/bin/env bash
# Page pictures over the window's scheme, request to ImageBitmap, on corpus
# pages: render_page_raw sent as is (FOLIVANE_RAW_ENCODING=identity), deflated
# (=deflate) and as runs (the host's default), in alternation, with
# render_page (Base64 PNG) of the same pages as the second reference. Medians
# of 5 per page. The page loads the front end's own ipc.js: "ipc_total_ms" is
# its invoke and a bitmap made on the page's thread, "worker_total_ms" the
# request, decoding and bitmap on a worker, as the viewer does.
# MODES="runs deflate" picks the encodings to run.
#   bench/host/raw_answers.sh BUILD_DIR [PAGES] FILE.pdf ...
# SCALE=1.5 asks for another scale than 2; TRACE=1 also takes the timeline of
# every timed request (the host's FOLIVANE_HOP_TRACE hops and the page's own
# steps, lined up by timeline.mjs) and prints the medians per hop. KEEP=1
# keeps the work folder (the host's standard error, with PDF_RENDER_TRACE
# lines when that is set, and the page's records). IPC_JS=FILE serves another
# ipc.js (an older build's, to compare two builds in alternation).
set -euo pipefail
BUILD=${1:?build folder}; shift
PAGES=3
if [[ ${1:-} =~ ^[0-9]+$ ]]; then PAGES=$1; shift; fi
SCALE=${SCALE:-2}
TRACE=${TRACE:-0}
HERE=$(cd "$(dirname "$0")" && pwd)
APP=$(cd "$BUILD" && pwd)/bin/folivane-desktop
[ -x "$APP" ] || { echo "build folivane-desktop first" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory SCALE="$SCALE" TRACE="$TRACE" KEEP="${KEEP:-}" IPC_JS="${IPC_JS:-}" MODES="${MODES:-}" "$0" "$BUILD" "$PAGES" "$@"
fi
WORK=$(mktemp -d /tmp/fvraw.XXXXXX)
if [ -n "${KEEP:-}" ]; then echo "work folder kept: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
LOG=$WORK/home/.local/state/com.folivane.app/Folivane.log
mkdir -p "$WORK/home" "$WORK/page"
cp "$HERE/raw-page/index.html" "$HERE/raw-page/raw.js" "$HERE/raw-page/worker.js" "$WORK/page/"
cp "${IPC_JS:-$HERE/../../frontend/public/ipc.js}" "$WORK/page/ipc.js"
# The page's settings, read by raw.js.
echo "window.RAW_BENCH = { pages: $PAGES, scale: $SCALE, trace: $TRACE };" >"$WORK/page/settings.js"

one() {  # encoding file
  rm -f "$LOG"
  local label=$1
  local hops=$WORK/hops-$1-$(basename "$2").txt
  local trace_env=()
  [ "$TRACE" = 1 ] && trace_env=(FOLIVANE_HOP_TRACE=1)
  env HOME="$WORK/home" FOLIVANE_RAW_ENCODING="$1" "${trace_env[@]}" \
    "$APP" --frontend-dir "$WORK/page" "$2" >/dev/null 2>"$hops" &
  local pid=$! i
  for ((i = 0; i < 1200; i++)); do
    grep -q 'rawbench done\|rawbench failed' "$LOG" 2>/dev/null && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep -o 'rawbench .*' "$LOG" | grep -v 'rawbench done' | sed "s|^rawbench |$label $(basename "$2") |"
  if [ "$TRACE" = 1 ]; then
    grep -o 'rawtrace .*' "$LOG" | sed 's|^rawtrace ||' >"$WORK/page-$1-$(basename "$2").jsonl"
    node "$HERE/timeline.mjs" "$hops" "$WORK/page-$1-$(basename "$2").jsonl" | sed "s|^|$label $(basename "$2") |"
  fi
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$@"; do
  for mode in ${MODES:-identity deflate runs}; do one "$mode" "$f"; done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
