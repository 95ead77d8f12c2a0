#!/usr/bin/env bash
# folivane-tool whose line decisions answer from the tagged twins' labels,
# for compare.sh --tool: the ceiling of the line models under the decision
# rules.
#
#   FOLIVANE_ORACLE_TOOL=build/ci/bin/folivane-tool FOLIVANE_ORACLE_LABELS=LABELS/seed-001 \
#     bench/learned/compare.sh SET OUT --before "--learned off" \
#       --after "--stage 0=1 --stage 5=1 --stage 6=1 --stage 7=1" --tool bench/learned/oracle_tool.sh --labels ...
#
# For blocks, markdown and tables of a FILE whose labels LABELS/STEM.jsonl
# exist, adds --decision-labels with them; everything else goes to the tool
# as it is.
set -uo pipefail
tool="${FOLIVANE_ORACLE_TOOL:?FOLIVANE_ORACLE_TOOL names the folivane-tool to run}"
labels="${FOLIVANE_ORACLE_LABELS:?FOLIVANE_ORACLE_LABELS names the folder of the label files}"
case "${1:-}" in
  blocks|markdown|tables)
    for arg in "${@:2}"; do
      case "$arg" in
        *.pdf)
          stem="$(basename "$arg" .pdf)"
          [ -f "$labels/$stem.jsonl" ] && exec "$tool" "$@" --decision-labels "$labels/$stem.jsonl"
          break ;;
      esac
    done ;;
esac
exec "$tool" "$@"
