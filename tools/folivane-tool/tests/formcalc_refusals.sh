#!/usr/bin/env bash
# The refused FormCalc built-ins (Get, Put, Post, Ref, Eval, Parse) answer
# with their message and reach nothing: traced with strace, folivane-tool
# formcalc running a script that calls one of them opens no socket and no
# file beyond those it opens for an empty script. Skips (77) without strace
# or where tracing is not allowed.
set -uo pipefail
TOOL=$1
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files opened and every network call, without process ids and results.
trace() {
    strace -f -qq -e trace=network,openat -o "$work/trace" "$TOOL" formcalc "$work/script.fc" >"$work/out" 2>"$work/err"
    local status=$?
    sed -E 's/^[0-9]+ +//; s/ = .*$//' "$work/trace" | sort -u
    return $status
}

: >"$work/script.fc"
if ! trace >"$work/baseline"; then
    if grep -q "ptrace" "$work/err"; then echo "SKIP: tracing is not allowed here"; exit 77; fi
    echo "FAIL: the empty script did not run: $(cat "$work/err")"
    exit 1
fi
grep -q '^openat' "$work/baseline" || { echo "SKIP: strace records nothing here"; exit 77; }

failures=0
while IFS='|' read -r script message; do
    printf '%s' "$script" >"$work/script.fc"
    trace >"$work/calls"
    status=$?
    want='{"error":"Runtime","message":"Runtime error: '"$message"'"}'
    if [ "$status" != 1 ] || [ "$(cat "$work/err")" != "$want" ]; then
        echo "FAIL: $script: status $status, $(cat "$work/err"), want $want"
        failures=$((failures + 1))
    fi
    extra=$(comm -13 "$work/baseline" "$work/calls")
    if [ -n "$extra" ]; then
        echo "FAIL: $script reached more than the empty script:"
        echo "$extra"
        failures=$((failures + 1))
    fi
done <<'CASES'
Get("http://127.0.0.1:9/form.xml")|XFA Spec 3.3 §25.8 (p1143) TODO: Get(s1) is not fully implemented
Put("file:///tmp/formcalc-put", "x")|XFA Spec 3.3 §25.8 (p1146) TODO: Put(s1, s2[, s3]) is not fully implemented
Post("http://127.0.0.1:9/", "data", "text/plain")|XFA Spec 3.3 §25.8 (p1144) TODO: Post(s1, s2[, s3[, s4[, s5]]]) is not fully implemented
Ref("/etc/passwd")|XFA Spec 3.3 §25.9 (p1147) TODO: Ref(v1) is not fully implemented
Eval("Get(""http://127.0.0.1:9/"")")|XFA Spec 3.3 §25.9 (p1147) TODO: Eval(...) is not fully implemented
Parse("/etc/passwd", "text")|XFA Spec 3.3 §25.7 (p1131) TODO: Parse(s1, s2) is not fully implemented
CASES
[ -e /tmp/formcalc-put ] && { echo "FAIL: Put wrote /tmp/formcalc-put"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "all refusals reach nothing"
exit $((failures > 0))
