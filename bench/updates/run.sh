#!/bin/sh
# The update check end to end with a key of this run's own: builds
# folivane-desktop configured with the key's public half,
# signs a release description announcing 1.2.0 and drives the page in chromium.
# The build lives in build/update-check of this checkout, so the shared
# compiler cache finds the objects of the usual build.
# Usage: bench/updates/run.sh [WORKDIR]   (default /tmp/folivane-update-check)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-/tmp/folivane-update-check}
mkdir -p "$work"
if [ ! -f "$work/key.json" ]; then
  node --input-type=module -e "
    import { makeKey } from '$here/minisign.mjs';
    import { writeFileSync } from 'node:fs';
    const k = makeKey();
    writeFileSync('$work/key.json', JSON.stringify({ id: k.id.toString('hex'), privatePem: k.privatePem, configured: k.configured }));
  "
fi
pub=$(node -e "console.log(JSON.parse(require('fs').readFileSync('$work/key.json','utf8')).configured)")
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cd "$root"
build="$root/build/update-check"
cmake --preset ci -B "$build" -DFOLIVANE_UPDATE_PUBKEY="$pub" >/dev/null
cmake --build "$build" -j3 --target folivane-desktop
FOLIVANE_DESKTOP="$build/bin/folivane-desktop" node "$here/check.mjs" "$work"
