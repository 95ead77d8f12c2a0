#!/usr/bin/env bash
# The "validate_pdfa" command over the program's loopback bridge, as the
# front end calls it: for each file, open_pdf once, then the median of 5
# answers of validate_pdfa (curl's total time), beside the wall time of
# PDFBox Preflight (PDF/A-1b, median of 3) on the same file when it is
# installed. The figure is recorded; the goal is set once every rule runs.
#
#   bench/pdfa/validate_command.sh FILE...
#
# Run on a release build (cmake --build build/release --target
# folivane-desktop), pinned with taskset.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
app="$root/build/release/bin/folivane-desktop"
[ -x "$app" ] || { echo "validate_command.sh: build folivane-desktop in build/release" >&2; exit 77; }
command -v curl >/dev/null || { echo "validate_command.sh: curl not found" >&2; exit 77; }
work="$(mktemp -d)"
pid=""
cleanup() { [ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }; rm -rf "$work"; }
trap cleanup EXIT
export XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
mkdir -p "$work/page"
echo '<!doctype html><title>t</title>' >"$work/page/index.html"
"$app" --frontend-dir "$work/page" --http-bridge >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do grep -q '^http://127.0.0.1:' "$work/out" && break; sleep 0.1; done
url=$(head -1 "$work/out")
port=${url#http://127.0.0.1:}; port=${port%%/*}; token=${url##*token=}
[ -n "$token" ] || { echo "validate_command.sh: no bridge address" >&2; cat "$work/err" >&2; exit 1; }
invoke() {  # name json [curl options]
    curl -s -X POST -H 'Content-Type: application/json' -H "X-Folivane-Token: $token" --data-binary "$2" \
        "${@:3}" "http://127.0.0.1:$port/invoke/$1"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
jars=/usr/share/java/preflight.jar:/usr/share/java/pdfbox2.jar:/usr/share/java/fontbox2.jar:/usr/share/java/xmpbox.jar
jars=$jars:/usr/share/java/commons-logging.jar:/usr/share/java/javax.activation.jar:/usr/share/java/jaxb-api.jar
printf 'file\tbytes\tlevel\tissues\tvalidate_ms\tpreflight_ms\n'
for file in "$@"; do
  invoke open_pdf "{\"path\":\"$file\"}" >/dev/null
  answer="$(invoke validate_pdfa '{}')"
  level="$(sed -n 's/.*"conformance_level":"\([^"]*\)".*/\1/p' <<<"$answer")"
  issues="$(grep -o '"rule"' <<<"$answer" | wc -l)"
  ms="$(for _ in 1 2 3 4 5; do invoke validate_pdfa '{}' -o /dev/null -w '%{time_total}\n'; done |
    awk '{ printf "%.0f\n", $1 * 1000 }' | median)"
  pf="-"
  if command -v java >/dev/null && [ -f /usr/share/java/preflight.jar ]; then
    pf="$(for _ in 1 2 3; do
      s=$(date +%s%N); java -cp "$jars" org.apache.pdfbox.preflight.Validator_A1b xml "$file" >/dev/null 2>&1
      e=$(date +%s%N); echo $(( (e - s) / 1000000 ))
    done | median)"
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$file" "$(stat -c %s "$file")" "${level:-?}" "$issues" "$ms" "$pf"
done
