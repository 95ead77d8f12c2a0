#!/usr/bin/env bash
# The close protocol, the file hand-over and the exit of the real program in
# a window, under a virtual display and a private session bus (the test's
# command line starts both):
#   close_checks.sh APP CLOSE_REQUEST PAGE_DIR CHECK
# CHECK is one of:
#   hold      the page reports unsaved changes and never answers: a close
#             request is held and announced; one 8.5 s later closes, exit 0,
#             "clean_quit" ends sessions.log
#   confirm   the page answers with acknowledge and confirm: exit 0 and the
#             confirmation in Folivane.log
#   handover  a second launch with a file hands it to the first, whose page
#             receives "open-file"
#   term      SIGTERM runs the exit sequence
#   quit      over the loopback bridge: the quit item goes through the close
#             guard (held while the front end reports unsaved changes) and
#             confirm_close ends the program with 0
set -u
APP=$1 CLOSE=$2 PAGE=$3 CHECK=$4
WORK=$(mktemp -d)
export XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache XDG_STATE_HOME=$WORK/state XDG_CONFIG_HOME=$WORK/config
LOG=$XDG_STATE_HOME/com.folivane.app/Folivane.log
SESSIONS=$XDG_STATE_HOME/com.folivane.app/sessions.log
failures=0
pids=()
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

start() {
    "$APP" --frontend-dir "$PAGE" "$@" >"$WORK/app.out" 2>"$WORK/app.err" &
    pid=$!
    pids+=("$pid")
}
# wait_line FILE PATTERN [SECONDS]: a fixed-text line in the file
wait_line() {
    local limit=$(( ${3:-60} * 10 ))
    for _ in $(seq "$limit"); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
# wait_exit SECONDS: the program's exit status, or 124 when it is still running
wait_exit() {
    for _ in $(seq $(( $1 * 10 ))); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
        sleep 0.1
    done
    return 124
}
main_window() { xdotool search --name '^Folivane$' | head -1; }
ends_with_clean_quit() {
    [ "$(grep -v '^$' "$SESSIONS" 2>/dev/null | tail -1 | cut -d' ' -f1)" = clean_quit ] \
        && pass "sessions.log ends with clean_quit" || fail "sessions.log: $(cat "$SESSIONS" 2>/dev/null)"
}
dump() { echo "--- Folivane.log"; cat "$LOG" 2>/dev/null; echo "--- stderr"; tail -20 "$WORK/app.err"; }

case $CHECK in
hold)
    start
    wait_line "$LOG" 'close page: ready hold' || { fail "the page did not report unsaved changes"; dump; }
    w=$(main_window)
    [ -n "$w" ] || fail "no window titled Folivane"
    "$CLOSE" "$w"
    wait_line "$LOG" 'close page: event app-close-requested {"kind":"window","documentModified":false}' 10 \
        && pass "the page was asked" || { fail "no app-close-requested on the page"; dump; }
    sleep 1
    kill -0 "$pid" 2>/dev/null && [ -n "$(main_window)" ] && pass "the window stayed open" || fail "the window closed"
    sleep 7.5
    "$CLOSE" "$w"
    wait_exit 20; status=$?
    [ "$status" = 0 ] && pass "a request 8.5 s later closed it with 0" || { fail "exit status $status"; dump; }
    grep -qF 'close guard: the webview did not answer a close request; closing' "$LOG" \
        && pass "the timeout was logged" || fail "no timeout line"
    ends_with_clean_quit
    ;;
confirm)
    touch "$WORK/answer.pdf"
    start "$WORK/answer.pdf"
    wait_line "$LOG" 'close page: ready answer' || { fail "the page is not in answer mode"; dump; }
    grep -qF "close page: pending [\"$WORK/answer.pdf\"]" "$LOG" \
        && pass "the launch file was waiting for the page" || fail "$(grep 'close page: pending' "$LOG")"
    "$CLOSE" "$(main_window)"
    wait_exit 20; status=$?
    [ "$status" = 0 ] && pass "confirmed close exited 0" || { fail "exit status $status"; dump; }
    grep -qF 'close guard: close confirmed by the user' "$LOG" && pass "the confirmation was logged" \
        || { fail "no confirmation line"; dump; }
    ends_with_clean_quit
    ;;
handover)
    start
    wait_line "$LOG" 'close page: ready hold' || { fail "the first instance did not come up"; dump; }
    touch "$WORK/b.pdf"
    "$APP" --frontend-dir "$PAGE" "$WORK/b.pdf" >"$WORK/second.out" 2>&1
    status=$?
    [ "$status" = 0 ] && pass "the second launch exited 0" || fail "the second launch exited $status"
    wait_line "$LOG" "close page: event open-file \"$WORK/b.pdf\"" 10 \
        && pass "the first instance's page received open-file" || { fail "no open-file event"; dump; }
    ;;
term)
    start
    wait_line "$LOG" 'close page: ready hold' || { fail "the program did not come up"; dump; }
    kill -TERM "$pid"
    wait_exit 20; status=$?
    [ "$status" = 0 ] && pass "SIGTERM ended the program with 0" || { fail "exit status $status"; dump; }
    grep -qF 'clean_quit: the app is exiting normally' "$LOG" && pass "the exit sequence ran" || fail "no exit line"
    ends_with_clean_quit
    ;;
quit)
    "$APP" --frontend-dir "$PAGE" --http-bridge --test-hooks >"$WORK/app.out" 2>"$WORK/app.err" &
    pid=$!; pids+=("$pid")
    wait_line "$WORK/app.out" 'http://127.0.0.1:' 20 || { fail "no page URL"; dump; }
    url=$(head -1 "$WORK/app.out"); port=${url#http://127.0.0.1:}; port=${port%%/*}; token=${url##*token=}
    post() {
        curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
            -H "X-Folivane-Token: $token" -d "$2" "http://127.0.0.1:$port/$1"
    }
    [ "$(post invoke/set_unsaved_changes '{"dirty":true}')" = 200 ] || fail "set_unsaved_changes failed"
    [ "$(post __test/close '{"kind":"quit"}')" = 200 ] || fail "the quit hook failed"
    sleep 1
    kill -0 "$pid" 2>/dev/null && pass "quit with unsaved changes was held" || fail "quit ended the program"
    [ "$(post invoke/confirm_close '{}')" = 200 ] && pass "confirm_close answered" || fail "confirm_close failed"
    wait_exit 20; status=$?
    [ "$status" = 0 ] && pass "confirmed quit exited 0" || { fail "exit status $status"; dump; }
    grep -qF 'close guard: close confirmed by the user' "$LOG" && pass "the confirmation was logged" \
        || fail "no confirmation line"
    ends_with_clean_quit
    ;;
*)
    fail "unknown check $CHECK"
    ;;
esac
exit $((failures > 0))
