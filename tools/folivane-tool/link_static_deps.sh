#!/usr/bin/env bash
# Linker launcher for folivane-tool: runs the link command with the listed
# third-party shared libraries replaced by their static archives.
#
#   link_static_deps.sh ARCHIVE... -- LINK COMMAND...
#
# An argument of the link command that names a shared library (lib*.so or
# lib*.so.*) whose name, or whose resolved file's name, has the stem of one
# of the archives (libcairo.a stands for libcairo.so, libpng16.a for libpng.so
# -> libpng16.so.16) is dropped; the archives go at the end in one group, so
# the order among them does not matter to either linker.
set -euo pipefail

archives=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  archives+=("$1")
  shift
done
[ $# -gt 1 ] || { echo "link_static_deps.sh: usage: ARCHIVE... -- LINK COMMAND..." >&2; exit 2; }
shift

declare -A stems=()
for a in "${archives[@]}"; do
  b=${a##*/}
  stems[${b%.a}]=1
done

# "libpng.so", "libabsl_hash.so.20220623.0.0" -> "libpng", "libabsl_hash".
stem_of() {
  local b=${1##*/}
  printf '%s' "${b%%.so*}"
}

cmd=()
for arg in "$@"; do
  case "$arg" in
    /*.so | /*.so.*)
      if [ -f "$arg" ]; then
        s1=$(stem_of "$arg")
        s2=$(stem_of "$(readlink -f "$arg")")
        if [ -n "${stems[$s1]:-}" ] || [ -n "${stems[$s2]:-}" ]; then
          continue
        fi
      fi
      ;;
  esac
  cmd+=("$arg")
done
exec "${cmd[@]}" -Wl,--start-group "${archives[@]}" -Wl,--end-group
