#!/usr/bin/env bash
# Page pictures over the window's scheme, request to ImageBitmap, on corpus
# pages: render_page_raw sent as is (FOLIVANE_RAW_ENCODING=identity) and sent
# deflated in pieces on several threads (the host's default), in alternation,
# with render_page (Base64 PNG) of the same pages as the second reference.
# Medians of 5 per page.
#   bench/host/raw_answers.sh BUILD_DIR [PAGES] FILE.pdf ...
set -euo pipefail
BUILD=${1:?build folder}; shift
PAGES=3
if [[ ${1:-} =~ ^[0-9]+$ ]]; then PAGES=$1; shift; fi
HERE=$(cd "$(dirname "$0")" && pwd)
APP=$(cd "$BUILD" && pwd)/bin/folivane-desktop
[ -x "$APP" ] || { echo "build folivane-desktop first" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$0" "$BUILD" "$PAGES" "$@"
fi
WORK=$(mktemp -d /tmp/fvraw.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
LOG=$WORK/home/.local/state/com.folivane.app/Folivane.log
mkdir -p "$WORK/home"
# The page reads ?pages=N from its address; the folder provider serves it.
sed "s/get('pages') || 3/get('pages') || $PAGES/" "$HERE/raw-page/raw.js" >"$WORK/raw.js"
mkdir -p "$WORK/page" && cp "$HERE/raw-page/index.html" "$WORK/page/" && mv "$WORK/raw.js" "$WORK/page/"

one() {  # encoding file
  rm -f "$LOG"
  HOME=$WORK/home FOLIVANE_RAW_ENCODING=$1 "$APP" --frontend-dir "$WORK/page" "$2" >/dev/null 2>&1 &
  local pid=$! i
  for ((i = 0; i < 1200; i++)); do
    grep -q 'rawbench done\|rawbench failed' "$LOG" 2>/dev/null && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep -o 'rawbench .*' "$LOG" | grep -v 'rawbench done' | sed "s|^rawbench |$1 $(basename "$2") |"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$@"; do
  one identity "$f"
  one deflate "$f"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
