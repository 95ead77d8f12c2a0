#!/usr/bin/env bash
# Scripted checks of the desktop program in a real window, run under a virtual
# display and a private session bus (the test's command line starts both):
#   desktop_checks.sh APP DRAG_SOURCE PAGE_DIR OUT_DIR CHECK
# CHECK is one of: window, storage, second-instance, exit-code, dialog, drop,
# http-bridge. Screenshots go to OUT_DIR.
set -u
APP=$1 DRAG=$2 PAGE=$3 OUT=$4 CHECK=$5
mkdir -p "$OUT"
WORK=$(mktemp -d)
export XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache XDG_STATE_HOME=$WORK/state XDG_CONFIG_HOME=$WORK/config
failures=0
pids=()
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# start NAME ARGS...: runs the program, output in $WORK/NAME.out
start() {
    local name=$1; shift
    "$APP" --frontend-dir "$PAGE" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
    last_pid=$!
    pids+=("$last_pid")
}
# wait_line FILE PATTERN [SECONDS]
wait_line() {
    local limit=$(( ${3:-60} * 10 ))
    for _ in $(seq "$limit"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
main_window() { xdotool search --name '^Folivane$' | head -1; }
# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds, for at most
# SECONDS (a loaded machine answers seconds later than an idle one)
wait_for() {
    local limit=$(( $1 * 10 )); shift
    for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
    return 1
}
geometry_of() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w"x"h}'; }
geometry_is() { [ "$(geometry_of "$1")" = "$2" ]; }
drag_source_shown() { xdotool search --onlyvisible --name '^folivane-drag-source$' >/dev/null 2>&1; }

case $CHECK in
window)
    start one
    wait_line "$WORK/one.out" '^note:' || fail "the test page did not finish its checks"
    w=$(main_window)
    [ -n "$w" ] || fail "no window titled Folivane"
    geometry=$(geometry_of "$w")
    [ "$geometry" = 1200x800 ] && pass "window 1200x800" || fail "window is $geometry"
    import -window root "$OUT/window.png"
    xdotool windowsize "$w" 500 400
    # The window manager's answer to the resize comes when it comes.
    wait_for 10 geometry_is "$w" 800x600
    geometry=$(geometry_of "$w")
    [ "$geometry" = 800x600 ] && pass "minimum 800x600 holds" || fail "after resizing to 500x400 the window is $geometry"
    ;;
storage)
    start first
    wait_line "$WORK/first.out" '^note:' || fail "first run did not finish"
    grep -q '"storage":null' "$WORK/first.out" && pass "fresh storage is empty" || fail "$(grep note: "$WORK/first.out")"
    kill -TERM "$last_pid"; wait "$last_pid"
    start second
    wait_line "$WORK/second.out" '^note:' || fail "second run did not finish"
    grep -q '"storage":"1"' "$WORK/second.out" && pass "local storage survived the restart" || fail "$(grep note: "$WORK/second.out")"
    ;;
second-instance)
    start first
    wait_line "$WORK/first.out" '^loaded:' || fail "first instance did not load"
    touch "$WORK/other.pdf"
    t0=$(date +%s%N)
    "$APP" --frontend-dir "$PAGE" "$WORK/other.pdf" >"$WORK/second.out" 2>&1
    status=$?
    ms=$(( ($(date +%s%N) - t0) / 1000000 ))
    [ "$status" = 0 ] && pass "second launch exited 0 in $ms ms" || fail "second launch exited $status"
    # The time is reported, not judged here (machine load varies); a hang fails.
    [ "$ms" -lt 10000 ] || fail "second launch took $ms ms"
    wait_line "$WORK/first.out" "^opened: file://$WORK/other.pdf" 20 && pass "first instance got the file" \
        || fail "no opened run event: $(cat "$WORK/first.out")"
    ;;
exit-code)
    FOLIVANE_TEST_ON_LOAD=exit:3 start one
    pid=$last_pid
    wait_line "$WORK/one.out" '^loaded:' || fail "page did not load"
    children=$(pgrep -P "$pid" | tr '\n' ' ')
    [ -n "$children" ] && pass "web processes while running: $children" || fail "no child processes seen"
    wait "$pid"; status=$?
    [ "$status" = 3 ] && pass "request_exit(3) from a worker ended with 3" || fail "exit status $status"
    # The web processes end when they see the program gone; under load that
    # can take more than a moment, so give them up to twenty seconds.
    for _ in $(seq 200); do
        left=""
        for c in $children; do kill -0 "$c" 2>/dev/null && left="$left $c"; done
        [ -z "$left" ] && break
        sleep 0.1
    done
    [ -z "$left" ] && pass "no child left after exit" || fail "children left:$left"
    ;;
dialog)
    FOLIVANE_TEST_ON_LOAD=dialog start one
    wait_line "$WORK/one.out" '^loaded:' || fail "page did not load"
    for _ in $(seq 100); do xdotool search --name '^Open a PDF$' >/dev/null 2>&1 && break; sleep 0.2; done
    sleep 1
    import -window root "$OUT/open-dialog.png"
    d=$(xdotool search --name '^Open a PDF$' | head -1)
    [ -n "$d" ] && pass "open dialog shown" || fail "no open dialog"
    xdotool windowfocus --sync "$d" 2>/dev/null; xdotool key --window "$d" Escape
    wait_line "$WORK/one.out" '^dialog: null' 20 && pass "Escape answers cancel" || fail "$(grep dialog: "$WORK/one.out")"
    ;;
drop)
    start one
    wait_line "$WORK/one.out" '^note:' || fail "page did not finish"
    echo "%PDF-1.4" >"$WORK/dropped file.pdf"
    "$DRAG" "$WORK/dropped file.pdf" &
    pids+=("$!")
    # The press must land on the drag source's window, so it must be there.
    wait_for 20 drag_source_shown || fail "the drag source did not show its window"
    sleep 1.5
    xdotool mousemove 100 50 mousedown 1
    sleep 0.3
    for p in 150,80 300,200 500,300 700,400 800,450; do xdotool mousemove "${p%,*}" "${p#*,}"; sleep 0.15; done
    sleep 0.3
    xdotool mouseup 1
    wait_line "$WORK/one.out" '"type":"drop"' 20 || fail "no drop event"
    grep -q "event: drag-drop {\"paths\":\[\"$WORK/dropped file.pdf\"\],\"type\":\"drop\"}" "$WORK/one.out" \
        && pass "drop reached the page with the path" || fail "$(grep drag-drop "$WORK/one.out")"
    grep -q '"type":"over"' "$WORK/one.out" && pass "over before the drop" || fail "no over event"
    sleep 0.5
    grep -q '"type":"leave"' "$WORK/one.out" && fail "a leave event followed the drop" || pass "no leave after the drop"
    [ "$(grep -c '^loaded:' "$WORK/one.out")" = 1 ] && pass "the page stayed loaded" || fail "the page navigated"
    import -window root "$OUT/drop.png"
    ;;
http-bridge)
    "$APP" --frontend-dir "$PAGE" --http-bridge >"$WORK/http.out" 2>"$WORK/http.err" &
    pid=$!; pids+=("$pid")
    wait_line "$WORK/http.out" '^http://127.0.0.1:' 20 || fail "no page URL"
    url=$(head -1 "$WORK/http.out"); port=${url#http://127.0.0.1:}; port=${port%%/*}; token=${url##*token=}
    [ ${#token} = 64 ] && pass "256-bit token" || fail "token length ${#token}"
    call() { curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' -d '{"i":1}' "$@" \
        "http://127.0.0.1:$port/invoke/test_echo"; }
    while read -r expected description; do
        read -r -a extra
        got=$(call "${extra[@]}")
        [ "$got" = "$expected" ] && pass "$description: $got" || fail "$description: $got, wanted $expected"
    done <<LIST
401 no token

401 wrong token
-H X-Folivane-Token:$(printf '%064d' 0)
403 Host localhost
-H X-Folivane-Token:$token -H Host:localhost:$port
403 Host evil.test
-H X-Folivane-Token:$token -H Host:evil.test
403 Origin evil.test
-H X-Folivane-Token:$token -H Origin:http://evil.test
200 the right request
-H X-Folivane-Token:$token
LIST
    listen=$(ss -ltnH "sport = :$port" | awk '{print $4}' | sort -u | tr '\n' ' ')
    [ "$listen" = "127.0.0.1:$port " ] && pass "listening on 127.0.0.1 only" || fail "listening on: $listen"
    kill -TERM "$pid"; wait "$pid"
    if grep -rqs "$token" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$WORK/http.err"; then
        fail "the token was written to a log"
    else
        pass "the token is in no log"
    fi
    ;;
*)
    fail "unknown check $CHECK"
    ;;
esac
exit $((failures > 0))
