#!/usr/bin/env bash
# Two copies of the program started at the same moment, without a session
# bus, sharing one state folder: each must take its own launch id and
# neither may offer the other's live recovery slot as a crash leftover.
#
#   two_launches.sh FOLIVANE_DESKTOP FILE.pdf
set -uo pipefail
APP=$1
DOC=$2
WORK=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
export XDG_STATE_HOME=$WORK/state XDG_CACHE_HOME=$WORK/cache XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
mkdir -p "$WORK/page"
echo '<!doctype html><title>t</title>' >"$WORK/page/index.html"

for i in 1 2; do
    "$APP" --frontend-dir "$WORK/page" --http-bridge >"$WORK/out$i" 2>"$WORK/err$i" &
    pids+=("$!")
done
declare -A port token
for i in 1 2; do
    for _ in $(seq 100); do grep -q '^http://127.0.0.1:' "$WORK/out$i" && break; sleep 0.1; done
    url=$(head -1 "$WORK/out$i")
    p=${url#http://127.0.0.1:}; port[$i]=${p%%/*}; token[$i]=${url##*token=}
    [ -n "${token[$i]}" ] || { echo "FAIL: copy $i printed no bridge address"; cat "$WORK/err$i"; exit 1; }
done
invoke() {  # copy name json
    curl -s -X POST -H 'Content-Type: application/json' -H "X-Folivane-Token: ${token[$1]}" \
        --data-binary "$3" "http://127.0.0.1:${port[$1]}/invoke/$2"
}
for i in 1 2; do
    invoke $i open_pdf "{\"path\":\"$DOC\"}" >/dev/null
    invoke $i rotate_pages '{"pageIndices":[0],"rotation":90}' >/dev/null
    echo "copy $i write_recovery_copy: $(invoke $i write_recovery_copy '{}' | head -c 200)"
done
root=$XDG_STATE_HOME/com.folivane.app/recovery
echo "slots: $(ls "$root/slots" | tr '\n' ' ')"
echo "launch locks: $(ls "$root/launches" 2>/dev/null | tr '\n' ' ')"
failures=0
n_slots=$(ls -d "$root"/slots/l*-s* 2>/dev/null | wc -l)
ids=$(ls -d "$root"/slots/l*-s* 2>/dev/null | sed 's|.*/l\([0-9]*\)-s.*|\1|' | sort -u | wc -l)
[ "$n_slots" = 2 ] && [ "$ids" = 2 ] && echo "ok: two slots under two launch ids" || { echo "FAIL: $n_slots slots, $ids launch ids"; failures=$((failures+1)); }
for i in 1 2; do
    ans=$(invoke $i pending_recoveries '{}')
    echo "copy $i pending_recoveries: $ans"
    [ "$ans" = "[]" ] && echo "ok: copy $i lists no live slot of the other" || { echo "FAIL: copy $i lists a live slot"; failures=$((failures+1)); }
done
exit $failures
