# Shared by the comparison scripts (sourced, not run).

# Sets $tool to the folivane-tool binary: the one given (--tool), else the
# release build's. Exits with a message when there is none.
find_folivane_tool() {
  if [ -z "$tool" ]; then
    for t in "$root"/build/release/bin/folivane-tool "$root"/build/release/tools/folivane-tool/folivane-tool; do
      [ -x "$t" ] && { tool=$t; break; }
    done
  fi
  [ -n "$tool" ] && [ -x "$tool" ] || { echo "no folivane-tool found (use --tool)" >&2; exit 1; }
}
