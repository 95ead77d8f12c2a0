#!/usr/bin/env bash
# Starts the desktop window with the embedded front end, optionally with a
# PDF, and leaves a screenshot in build/screens/try-window.png. Without a
# display it runs under a virtual one and stops after the screenshot.
#   scripts/try-window.sh [file.pdf]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
app="${FOLIVANE_DESKTOP:-}"
for candidate in "$root/build/release/bin/folivane-desktop" "$root/build/ci/bin/folivane-desktop"; do
  [ -z "$app" ] && [ -x "$candidate" ] && app="$candidate"
done
[ -n "$app" ] || { echo "try-window: build first (make build)" >&2; exit 1; }
mkdir -p "$root/build/screens"
shot="$root/build/screens/try-window.png"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    env FOLIVANE_DESKTOP="$app" FOLIVANE_TRY_VIRTUAL=1 NO_AT_BRIDGE=1 "$0" "$@"
fi

err="$(mktemp)"
"$app" "$@" 2> >(tee "$err" >&2) &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$err"' EXIT
id="$(timeout 20 xdotool search --sync --onlyvisible --name '^Folivane' | head -1)"
# The picture is taken once the page has said it is up (the watchdog's line
# on standard error), and a moment later so it has painted; a loaded machine
# can take many seconds to get there.
for _ in $(seq 300); do grep -q 'frontend_ready ping received' "$err" && break; sleep 0.1; done
sleep 2
if [ -n "${FOLIVANE_TRY_VIRTUAL:-}" ]; then
  import -window root "$shot"
  echo "try-window: screenshot in $shot"
else
  import -window "$id" "$shot"
  echo "try-window: screenshot in $shot; the window stays until you close it"
  trap - EXIT
  wait "$pid"
fi
