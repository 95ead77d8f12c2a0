#!/usr/bin/env bash
# Nothing of the desktop application names the translation helper, and its
# program carries none of the helper's code.
#   not_in_desktop.sh SOURCE_DIR [FOLIVANE_DESKTOP]
set -uo pipefail
src=$1 desktop=${2:-}
cd "$src" || exit 1
if found=$(grep -rn folivane_translate_helper app frontend/tools frontend/app); then
  echo "FAIL: the desktop side names the helper:"; echo "$found"; exit 1
fi
echo "no mention of folivane_translate_helper in app, frontend/tools, frontend/app"
if [ -z "$desktop" ] || [ ! -x "$desktop" ]; then
  echo "SKIP: folivane-desktop is not built here"; exit 77
fi
if ldd "$desktop" | grep -i translate; then
  echo "FAIL: folivane-desktop links a translation library"; exit 1
fi
if nm -C "$desktop" | grep -q 'folivane_translate::'; then
  echo "FAIL: folivane-desktop holds the helper's code"; exit 1
fi
echo "folivane-desktop: no translation library in ldd, no folivane_translate symbol"
