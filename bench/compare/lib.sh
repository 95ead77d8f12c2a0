# Shared by the comparison scripts (sourced, not run).

# Reads the speed scripts' options into tool, runs, cpu, count and folder
# (the caller sets their defaults first); -h prints lines 2 to HELP_END of
# the calling script.   parse_speed_options HELP_END "$@"
parse_speed_options() {
  local help_end=$1
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --tool) tool=$2; shift 2 ;;
      --runs) runs=$2; shift 2 ;;
      --cpu) cpu=$2; shift 2 ;;
      --count) count=$2; shift 2 ;;
      -h|--help) sed -n "2,${help_end}p" "$0"; exit 0 ;;
      *) folder=$1; shift ;;
    esac
  done
}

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

# Prints the `count` documents around the median by size of those under
# FOLDER for which the command "$check FILE" succeeds, one a line.
#   median_documents FOLDER COUNT CHECK...
median_documents() {
  local folder=$1 count=$2
  shift 2
  local usable=() doc
  while IFS= read -r doc; do
    "$@" "$doc" >/dev/null 2>&1 && usable+=("$doc")
  done < <(find "$folder" -name '*.pdf' -printf '%s\t%p\n' | sort -n | cut -f2)
  local n=${#usable[@]} start
  start=$(( n / 2 - count / 2 ))
  [ $start -ge 0 ] || start=0
  printf '%s\n' "${usable[@]:$start:$count}"
}
