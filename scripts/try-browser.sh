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

# Through playwright-core (the front end's own test driver) so the picture is
# taken once the page has come up, not at a fixed moment: the page keeps an
# event stream open, which a plain headless screenshot would wait on for ever.
if [ -d "$root/frontend/node_modules/playwright-core" ]; then
  ROOT="$root" SHOT="$shot" URL="$url" PROFILE="$profile" node --input-type=module -e '
    import { createRequire } from "node:module";
    const require = createRequire(process.env.ROOT + "/frontend/package.json");
    const { chromium } = require("playwright-core");
    const context = await chromium.launchPersistentContext(process.env.PROFILE, {
      executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"],
      viewport: { width: 1200, height: 800 } });
    const page = context.pages()[0] ?? await context.newPage();
    await page.goto(process.env.URL);
    await page.locator("[data-testid=welcome], main, #root > *").first().waitFor({ timeout: 30000 }).catch(() => {});
    await page.waitForTimeout(500);
    await page.screenshot({ path: process.env.SHOT });
    await context.close();
  ' >/dev/null 2>&1 || echo "try-browser: the browser did not take the picture" >&2
else
  chromium --headless --no-sandbox --disable-gpu --user-data-dir="$profile" --window-size=1200,800 \
    --timeout=8000 --screenshot="$shot" "$url" 2>/dev/null
fi
echo "try-browser: screenshot in $shot"
if [ -n "${DISPLAY:-}" ]; then
  echo "try-browser: $url"
  chromium --user-data-dir="$profile" --no-first-run "$url" 2>/dev/null || true
fi
