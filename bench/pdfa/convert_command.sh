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
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/rel/bin/folivane-tool}"
[ -x "$tool" ] || { echo "convert_command.sh: build folivane-tool ($tool)" >&2; exit 77; }
file="${1:-${FOLIVANE_CORPUS:-/root/folivane-corpus}/real/pari-doc/users.pdf}"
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
for _ in 1 2 3 4 5; do ms "$tool" invoke --open "$file" convert_to_pdfa "$args"; done | median >"$work/a"
for _ in 1 2 3 4 5; do ms "$tool" invoke --open "$file" get_document_history '{}'; done | median >"$work/open"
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
