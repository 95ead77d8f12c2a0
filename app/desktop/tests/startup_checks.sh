#!/usr/bin/env bash
# The start of folivane-desktop in a real window, one check per call (run
# under xvfb-run and dbus-run-session):
#   startup_checks.sh APP PAGE_DIR OUT_DIR CHECK
# CHECK: start | fonts | menu | quit | notices | watchdog-once | watchdog-final | unclean | no-home | small-screen
# SHOTS=DIR keeps a screenshot of the watchdog's message.
# Each run gets its own home folder under OUT_DIR; the page (PAGE_DIR,
# served with --frontend-dir) reports what it sees through the application
# log, which is where the checks look.
set -uo pipefail
app="$1" page="$2" out="$3" check="$4"
mkdir -p "$out"
# A short path: WebKit's sandbox puts sockets under the home folder, and a
# socket path may not exceed 107 bytes.
work="$(mktemp -d "${TMPDIR:-/tmp}/fvs.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

fail() { echo "FAIL ($check): $*" >&2; [ -f "$work/err" ] && tail -n 30 "$work/err" >&2; exit 1; }
log_file() { echo "$1/.local/state/com.folivane.app/Folivane.log"; }
sessions_file() { echo "$1/.local/state/com.folivane.app/sessions.log"; }

# wait_for FILE PATTERN [SECONDS]: until a line of FILE matches (grep -E).
wait_for() {
  local file="$1" pattern="$2" limit="${3:-40}" i
  for ((i = 0; i < limit * 10; i++)); do
    grep -qE -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# start HOME [ENV=VALUE…] -- [ARGS…]: starts the program in $work/cwd.
start() {
  local home="$1"
  shift
  local envs=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do envs+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  mkdir -p "$home" "$work/cwd"
  (cd "$work/cwd" && exec env HOME="$home" "${envs[@]}" "$app" --frontend-dir "$page" "$@" >"$work/out" 2>"$work/err") &
  pid=$!
  pids+=("$pid")
}

# The environment the program passes on, as its web-view processes got it
# (/proc/PID/environ of the program itself shows only what it was started
# with, never a variable set while it runs).
child_env() {
  local c
  c="$(pgrep -P "$pid" | head -1)"
  [ -n "$c" ] || fail "no child process"
  tr '\0' '\n' <"/proc/$c/environ"
}

window_id() { timeout 20 xdotool search --sync --onlyvisible --name '^Folivane' | head -1; }

# keys KEY…: each to the window that has the page.
keys() {
  local id
  id="$(window_id)"
  [ -n "$id" ] || fail "no window"
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  for k in "$@"; do xdotool key --clearmodifiers "$k"; sleep 0.3; done
}

# ends_with_status PID CODE [SECONDS]
ends_with_status() {
  local p="$1" want="$2" limit="${3:-20}" i
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$p" 2>/dev/null; then
      wait "$p"
      local got=$?
      [ "$got" = "$want" ] || fail "exit status $got, expected $want"
      return 0
    fi
    sleep 0.1
  done
  fail "still running after ${limit}s"
}

case "$check" in
start)
  home="$work/home"
  mkdir -p "$work/cwd"
  start "$home" -- Report.PDF notes.txt /srv/docs/a.pdf
  log="$(log_file "$home")"
  wait_for "$log" 'frontend: ready$' || fail "the page never reported ready"
  head -n 1 "$log" | grep -qE '^\[[0-9]+\.[0-9]{3}\] Folivane 1\.1\.2 starting \(pid [0-9]+\) \[frontend [^]]+\]$' ||
    fail "first line: $(head -n 1 "$log")"
  order="$(grep -oE 'perf (starting|setup_done|page_loaded|frontend_ready) ' "$log" | awk '{print $2}' | tr '\n' ' ')"
  [ "$order" = "starting setup_done page_loaded frontend_ready " ] || fail "marks in the order: $order"
  grep -qE '^start [0-9]+ 1\.1\.2$' "$(sessions_file "$home")" || fail "sessions.log: $(cat "$(sessions_file "$home")")"
  want="frontend: pending [\"$work/cwd/Report.PDF\",\"/srv/docs/a.pdf\"]"
  grep -qF -- "$want" "$log" || fail "pending opens: $(grep 'frontend: pending' "$log")"
  child_env | grep -q '^XFA_FONT_CACHE=' && fail "XFA_FONT_CACHE set without a fonts folder"
  ;;
small-screen)
  # Run on a screen smaller than the window's own size: the window starts
  # inside it, no edge (and no control there) beyond it.
  start "$work/home" --
  wait_for "$(log_file "$work/home")" 'frontend: ready$' || fail "the page never reported ready"
  id="$(window_id)"
  [ -n "$id" ] || fail "no window"
  read -r sw sh < <(xdotool getdisplaygeometry)
  geometry="$(xdotool getwindowgeometry "$id")"
  read -r w h < <(sed -nE 's/.*Geometry: ([0-9]+)x([0-9]+).*/\1 \2/p' <<<"$geometry")
  [ -n "$w" ] && [ "$w" -le "$sw" ] && [ "$h" -le "$sh" ] || fail "a ${w}x${h} window on a ${sw}x${sh} screen"
  ;;
fonts)
  # A copy of the program in a tree of its own, whose resources hold the
  # XFA fonts folder: the variable names it.
  mkdir -p "$work/tree/bin" "$work/tree/share/folivane/resources/fonts/liberation-2.1.5"
  ln "$app" "$work/tree/bin/folivane-desktop" 2>/dev/null || cp "$app" "$work/tree/bin/folivane-desktop"
  app="$work/tree/bin/folivane-desktop"
  start "$work/home" XFA_FONT_CACHE=/inherited --
  wait_for "$(log_file "$work/home")" 'frontend: ready$' || fail "the page never reported ready"
  got="$(child_env | grep '^XFA_FONT_CACHE=')"
  [ "$got" = "XFA_FONT_CACHE=$work/tree/share/folivane/resources/fonts/liberation-2.1.5" ] || fail "environment: $got"
  ;;
menu)
  home="$work/home"
  echo '{"dirty": true}' >"$work/page.json"
  cp "$page"/* "$work/" && page="$work"
  start "$home" --
  log="$(log_file "$home")"
  wait_for "$log" 'frontend: ready$' || fail "the page never reported ready"
  keys ctrl+o ctrl+equal
  wait_for "$log" 'frontend: event menu-event "view_zoom_in"' 10 || fail "Ctrl+= did not reach the page"
  grep -q 'frontend: event menu-event "file_open"' "$log" || fail "Ctrl+O did not reach the page"
  # Unsaved changes: Ctrl+Q asks the page instead of quitting.
  keys ctrl+q
  wait_for "$log" 'frontend: event app-close-requested \{"kind":"quit","documentModified":false\}' 10 ||
    fail "no close request for the page"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "the program quit with unsaved changes"
  grep -q 'menu-event "app_quit"' "$log" && fail "the quit item reached the page"
  ;;
quit)
  home="$work/home"
  start "$home" --
  wait_for "$(log_file "$home")" 'frontend: ready$' || fail "the page never reported ready"
  keys ctrl+q
  ends_with_status "$pid" 0
  tail -n 1 "$(sessions_file "$home")" | grep -qE '^clean_quit [0-9]+ 1\.1\.2$' || fail "no clean_quit"
  ;;
watchdog-once)
  # READY_TIMEOUT: the rebuilt window's page must beat within it, which a
  # loaded machine may not manage in the 2 seconds one would try by hand.
  t="${READY_TIMEOUT:-2}"
  home="$work/home"
  start "$home" FOLIVANE_READY_TIMEOUT_SECS="$t" FOLIVANE_TEST_IGNORE_READY=once --
  wait_for "$work/err" "^startup watchdog: recovery window 'main-recovery' built and shown$" $((t + 40)) || fail "no rebuild"
  grep -qxF "startup watchdog: frontend not ready (NoSignOfLife, grace ${t}s, attempt 0) — recovering" "$work/err" ||
    fail "recovery line"
  # The new window's page comes up and reports ready; the program runs on.
  wait_for "$work/err" 'frontend_ready ping received \(recovery attempts so far: 1\)' 40 || fail "new page not ready"
  sleep 4
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  grep -q 'attempt 1' "$work/err" && fail "a second recovery"
  ;;
watchdog-final)
  home="$work/home"
  start "$home" FOLIVANE_READY_TIMEOUT_SECS=2 FOLIVANE_TEST_IGNORE_READY=1 --
  wait_for "$work/err" 'frontend not ready \(NoSignOfLife, grace 2s, attempt 1\)' 60 || fail "no second recovery"
  sleep 2
  [ -n "${SHOTS:-}" ] && import -window root "$SHOTS/not-responding.png"
  id="$(timeout 10 xdotool search --sync --onlyvisible --name '^Folivane is not responding$' | head -1)"
  [ -n "$id" ] || fail "no message window"
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool key Return
  ends_with_status "$pid" 1
  tail -n 1 "$(sessions_file "$home")" | grep -qE '^clean_quit [0-9]+ 1\.1\.2$' || fail "no clean_quit"
  ;;
unclean)
  home="$work/home"
  start "$home" --
  wait_for "$(log_file "$home")" 'frontend: ready$' || fail "the page never reported ready"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  mv "$(log_file "$home")" "$work/first.log"
  start "$home" --
  wait_for "$(log_file "$home")" 'frontend: reliability .*' || fail "no reliability answer"
  grep -qF 'frontend: reliability {"finished":1,"clean_quits":0,"crash_free_percent":0}' "$(log_file "$home")" ||
    fail "$(grep 'frontend: reliability' "$(log_file "$home")")"
  ;;
notices)
  # Help > Open Source Notices shows the texts in the window: the page hears
  # of the choice, and the desktop's opener (here a program that would note
  # what it was given) is never started for them.
  home="$work/home"
  mkdir -p "$work/xdg-data/applications" "$work/xdg-config"
  printf '#!/bin/sh\necho "$$ $1" >"%s/opened"\nexec sleep 30\n' "$work" >"$work/viewer.sh"
  chmod +x "$work/viewer.sh"
  printf '[Desktop Entry]\nType=Application\nName=Notices viewer\nExec=%s %%f\nMimeType=text/markdown;text/plain;\n' \
    "$work/viewer.sh" >"$work/xdg-data/applications/fv-notices.desktop"
  printf '[Default Applications]\ntext/markdown=fv-notices.desktop\ntext/plain=fv-notices.desktop\n' \
    >"$work/xdg-config/mimeapps.list"
  start "$home" XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config" --
  log="$home/.local/state/com.folivane.app/Folivane.log"
  wait_for "$log" 'frontend: ready$' || fail "the page never reported ready"
  # F10 opens the first menu; four steps right is Help, four down its notices item.
  keys F10 Right Right Right Right Down Down Down Down Return
  wait_for "$log" 'frontend: event menu-event "help_open_notices"' 8 || fail "the page did not hear of the choice"
  sleep 2
  [ ! -e "$work/opened" ] || fail "the notices went to the desktop's opener: $(cat "$work/opened")"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  ;;
no-home)
  # No home folder at all (a user without an entry in the user database):
  # recovery copies are off and the window still comes up.
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root to run as a user without a home"; exit 0; }
  # A checkout under a private folder (mktemp -d, a home folder) keeps the
  # program out of that user's reach: nothing to check then.
  setpriv --reuid 64999 --regid 64999 --clear-groups test -x "$app" ||
    { echo "SKIP: $app is not reachable for another user"; exit 0; }
  chmod 755 "$work"
  [ -n "${XAUTHORITY:-}" ] && { cp "$XAUTHORITY" "$work/xauth"; chmod 644 "$work/xauth"; }
  chmod -R a+rX "$page"
  (cd / && exec setpriv --reuid 64999 --regid 64999 --clear-groups env -u HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME \
    XAUTHORITY="$work/xauth" "$app" --frontend-dir "$page" >"$work/out" 2>"$work/err") &
  pid=$!
  pids+=("$pid")
  wait_for "$work/err" '^recovery: no app data folder, recovery copies are off: ' 40 || fail "no recovery line"
  wait_for "$work/err" 'frontend_ready ping received' 40 || fail "the window did not come up"
  ;;
*)
  fail "unknown check"
  ;;
esac
echo "ok: $check"
