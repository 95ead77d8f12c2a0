#!/usr/bin/env bash
# Desktop host benchmark (warm runs): command round trips and raw throughput
# over the application scheme and the loopback bridge, start-up to window
# shown and to page loaded, and the memory of an idle window.
#   bench/host/run.sh BUILD_DIR        (starts its own virtual display)
set -eu
BUILD=${1:-build/release}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
APP=$(cd "$BUILD" && pwd)/bin/folivane-host-test-app
[ -x "$APP" ] || { echo "build folivane-host-test-app first"; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$0" "$@"
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache XDG_STATE_HOME=$WORK/state

median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
wait_line() { for _ in $(seq 600); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done; return 1; }

echo "== page benchmark over the application scheme (raw answers sent as they are)"
# The transport itself: the test pattern compresses well, and page pictures
# have a benchmark of their own (raw_answers.sh).
FOLIVANE_RAW_ENCODING=identity "$APP" --frontend-dir "$HERE/page" >"$WORK/scheme.out" 2>/dev/null &
pid=$!
wait_line "$WORK/scheme.out" '^note:'
grep '^note:' "$WORK/scheme.out" | sed 's/^note: //'
# Memory of the idle window: the process and all its descendants.
sleep 2
descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
pss=0
for p in $pid $(descendants "$pid"); do
    kb=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    pss=$((pss + ${kb:-0}))
done
echo "idle window PSS (process and web processes): $((pss / 1024)) MB"
kill -TERM "$pid"; wait "$pid" || true

echo "== page benchmark over the loopback bridge (chromium)"
node "$HERE/http_bench.mjs" "$APP" "$HERE/page"

echo "== start-up (7 warm runs): to window shown, to page load finished"
"$APP" --frontend-dir "$ROOT/tests/fixtures/host-page" >/dev/null 2>&1 &
p=$!; sleep 3; kill -TERM $p; wait $p || true   # warm the caches
for i in $(seq 7); do
    t0=$(date +%s%N)
    FOLIVANE_TEST_ON_LOAD= "$APP" --frontend-dir "$HERE/page" >"$WORK/start.out" 2>/dev/null &
    p=$!
    # Polled every 5 ms: `xdotool search --sync` sleeps half a second
    # between its tries, which would be most of what is measured.
    for _ in $(seq 12000); do
        xdotool search --onlyvisible --name '^Folivane$' >/dev/null 2>&1 && break
        sleep 0.005
    done
    t1=$(date +%s%N)
    wait_line "$WORK/start.out" '^loaded:'
    t2=$(date +%s%N)
    echo "$(( (t1 - t0) / 1000000 )) $(( (t2 - t0) / 1000000 ))" >>"$WORK/start.txt"
    kill -TERM $p; wait $p || true
done
echo "window shown: median $(cut -d' ' -f1 "$WORK/start.txt" | median) ms"
echo "page loaded:  median $(cut -d' ' -f2 "$WORK/start.txt" | median) ms"
