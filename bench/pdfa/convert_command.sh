#!/usr/bin/env bash
# What "convert_to_pdfa" adds to the conversion and the validation it runs:
#
#   bench/pdfa/convert_command.sh [FILE] [LEVEL]
#
# medians of 5 (pinned to one processor with taskset) of
#   A: folivane-tool invoke --open FILE convert_to_pdfa {level, outputPath},
#      less the same invoke that only opens FILE (get_document_history);
#   B: folivane-tool pdfa-convert FILE OUT --level LEVEL, plus
#      folivane-tool pdfa OUT --level LEVEL.
# A holds the serialisation of the open model, the engine's re-open, the
# JSON answer and the write; the goal is A at most 1.1 x B. FILE defaults
# to real/pari-doc/users.pdf of the corpus, LEVEL to 2b; TOOL names the
# program (build/rel/bin/folivane-tool by default).
#
#   bench/pdfa/convert_command.sh --bridge [FILE] [LEVEL]
#
# times A over the program's loopback bridge instead, as the front end
# calls it: folivane-desktop (build/release) pinned to the same processor,
# open_pdf once, then the median of 5 answers of convert_to_pdfa (curl's
# total time, the JSON answer carried over the socket included).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
bridge=0
if [ "${1:-}" = "--bridge" ]; then bridge=1; shift; fi
tool="${TOOL:-$root/build/rel/bin/folivane-tool}"
[ -x "$tool" ] || { echo "convert_command.sh: build folivane-tool ($tool)" >&2; exit 77; }
file="${1:-${FOLIVANE_CORPUS}/real/pari-doc/users.pdf}"
level="${2:-2b}"
[ -f "$file" ] || { echo "convert_command.sh: $file missing" >&2; exit 77; }
cpu="${CPU:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ms() {  # command... -> wall milliseconds
  local start end
  start=$(date +%s%N)
  taskset -c "$cpu" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

args="{\"level\":\"$level\",\"outputPath\":\"$work/command.pdf\"}"
if [ "$bridge" = 1 ]; then
  app="${APP:-$root/build/release/bin/folivane-desktop}"
  [ -x "$app" ] || { echo "convert_command.sh: build folivane-desktop ($app)" >&2; exit 77; }
  command -v curl >/dev/null || { echo "convert_command.sh: curl not found" >&2; exit 77; }
  mkdir -p "$work/page" "$work/xdg"
  echo '<!doctype html><title>t</title>' >"$work/page/index.html"
  (
    export XDG_STATE_HOME=$work/xdg/state XDG_CACHE_HOME=$work/xdg/cache XDG_CONFIG_HOME=$work/xdg/config
    export XDG_DATA_HOME=$work/xdg/data
    unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
    exec taskset -c "$cpu" "$app" --frontend-dir "$work/page" --http-bridge >"$work/bridge.out" 2>"$work/bridge.err"
  ) &
  app_pid=$!
  trap 'kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do grep -q '^http://127.0.0.1:' "$work/bridge.out" && break; sleep 0.1; done
  url=$(head -1 "$work/bridge.out")
  port=${url#http://127.0.0.1:}; port=${port%%/*}; token=${url##*token=}
  [ -n "$token" ] || { echo "convert_command.sh: no bridge address" >&2; cat "$work/bridge.err" >&2; exit 1; }
  invoke() {  # name json [curl options]
    curl -s -X POST -H 'Content-Type: application/json' -H "X-Folivane-Token: $token" --data-binary "$2" \
      "${@:3}" "http://127.0.0.1:$port/invoke/$1"
  }
  invoke open_pdf "{\"path\":\"$file\"}" >/dev/null
  invoke convert_to_pdfa "$args" >"$work/answer.json"
  grep -q '"validation"' "$work/answer.json" || { echo "convert_command.sh: refused: $(head -c 300 "$work/answer.json")" >&2; exit 1; }
  for _ in 1 2 3 4 5; do
    invoke convert_to_pdfa "$args" -o /dev/null -w '%{time_total}\n'
  done | awk '{ printf "%.0f\n", $1 * 1000 }' | median >"$work/a"
  echo 0 >"$work/open"
else
  for _ in 1 2 3 4 5; do ms "$tool" invoke --open "$file" convert_to_pdfa "$args"; done | median >"$work/a"
  for _ in 1 2 3 4 5; do ms "$tool" invoke --open "$file" get_document_history '{}'; done | median >"$work/open"
fi
for _ in 1 2 3 4 5; do
  a=$(ms "$tool" pdfa-convert "$file" "$work/tool.pdf" --level "$level")
  b=$(ms "$tool" pdfa "$work/tool.pdf" --level "$level")
  echo $((a + b))
done | median >"$work/b"
command_ms=$(($(cat "$work/a") - $(cat "$work/open")))
tools_ms=$(cat "$work/b")
echo "file: $file, level $level, cpu $cpu, load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "convert_to_pdfa: $(cat "$work/a") ms, of which opening $(cat "$work/open") ms: $command_ms ms"
echo "pdfa-convert + pdfa: $tools_ms ms"
awk -v a="$command_ms" -v b="$tools_ms" 'BEGIN { printf "ratio: %.3f (goal at most 1.10)\n", a / b }'
