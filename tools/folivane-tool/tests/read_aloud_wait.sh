#!/usr/bin/env bash
# folivane-tool invoke native_tts_speak waits for the sentence to end before
# it exits: a fake espeak-ng that takes a second marks when it is done.
set -u
TOOL=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/bin"
cat >"$WORK/bin/espeak-ng" <<FAKE
#!/bin/sh
cat >"$WORK/spoken"
sleep 1
: >"$WORK/done"
FAKE
chmod +x "$WORK/bin/espeak-ng"
export XDG_STATE_HOME=$WORK/state XDG_CACHE_HOME=$WORK/cache XDG_CONFIG_HOME=$WORK/config
out=$(PATH="$WORK/bin:$PATH" "$TOOL" invoke native_tts_speak '{"payload":{"text":"Hallo wereld"}}')
rc=$?
status=0
[ "$rc" = 0 ] || { echo "FAIL: exit $rc"; status=1; }
[ "$out" = '{"command":"native_tts_speak","ok":{"provider":"espeak-ng","language":null,"voice":null}}' ] \
    || { echo "FAIL: answer $out"; status=1; }
[ -f "$WORK/done" ] && echo "ok: the tool waited for the sentence" || { echo "FAIL: the tool exited while speaking"; status=1; }
[ "$(cat "$WORK/spoken" 2>/dev/null)" = "Hallo wereld" ] && echo "ok: text on standard input" || { echo "FAIL: spoken text"; status=1; }
exit $status
