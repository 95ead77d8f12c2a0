#!/usr/bin/env bash
# Starts the loopback bridge with the embedded front end and opens it in
# Debian's chromium; leaves a screenshot in build/screens/try-browser.png.
# Without a display the screenshot is taken headless and the bridge stops.
#   scripts/try-browser.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
app="${FOLIVANE_DESKTOP:-}"
for candidate in "$root/build/release/bin/folivane-desktop" "$root/build/ci/bin/folivane-desktop"; do
  [ -z "$app" ] && [ -x "$candidate" ] && app="$candidate"
done
[ -n "$app" ] || { echo "try-browser: build first (make build)" >&2; exit 1; }
mkdir -p "$root/build/screens"
shot="$root/build/screens/try-browser.png"
profile="$(mktemp -d)"
out="$(mktemp)"

"$app" --http-bridge >"$out" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$profile" "$out"' EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
url="$(head -1 "$out")"
[ -n "$url" ] || { echo "try-browser: the bridge did not start" >&2; exit 1; }

chromium --headless --no-sandbox --disable-gpu --user-data-dir="$profile" --window-size=1200,800 \
  --virtual-time-budget=4000 --screenshot="$shot" "$url" 2>/dev/null
echo "try-browser: screenshot in $shot"
if [ -n "${DISPLAY:-}" ]; then
  echo "try-browser: $url"
  chromium --user-data-dir="$profile" --no-first-run "$url" 2>/dev/null || true
fi
