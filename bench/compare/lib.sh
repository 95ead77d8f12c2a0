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

# For the sweeps: $tool as given (--tool), else the dev (sanitizer) build's,
# else the release build's; exit 77 without one. $sanitized is 1 for a
# sanitizer build (the sweeps then cap memory through ASAN_OPTIONS).
find_sweep_tool() {
  [ -n "$tool" ] || for t in "$root"/build/dev/bin/folivane-tool "$root"/build/release/bin/folivane-tool; do
    [ -x "$t" ] && { tool=$t; break; }
  done
  [ -n "$tool" ] && [ -x "$tool" ] || { echo "no folivane-tool found (use --tool)" >&2; exit 77; }
  sanitized=0
  nm -D "$tool" 2>/dev/null | grep -q __asan_init && sanitized=1
  ldd "$tool" 2>/dev/null | grep -q libasan && sanitized=1
  return 0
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

# Writes one "PATH<TAB>PASSWORD" line per document to LIST: the PDFs of the
# given INPUTS (files, or folders searched), or without inputs the sets SETS
# names — external/ (the other projects' files), derived/ with the passwords
# of its index, and the real/ files the awk program PICK prints from the list
# of real/ sorted by size (smallest first).
#   corpus_file_list LIST "SETS" CORPUS PICK [INPUT...]
corpus_file_list() {
  local list=$1 sets=$2 corpus=$3 pick=$4
  shift 4
  : >"$list"
  if [ $# -gt 0 ]; then
    for f in "$@"; do
      if [ -d "$f" ]; then find "$f" -name '*.pdf' | sort; else echo "$f"; fi
    done | while IFS= read -r f; do printf '%s\t\n' "$f"; done >>"$list"
    return
  fi
  if grep -qw external <<<"$sets"; then
    find /work/shared/corpus/external -name '*.pdf' 2>/dev/null | sort | while IFS= read -r f; do printf '%s\t\n' "$f"; done >>"$list"
  fi
  [ -d "$corpus" ] || return 0
  if grep -qw derived <<<"$sets" && [ -f "$corpus/derived/index.tsv" ]; then
    grep -v '^#' "$corpus/derived/index.tsv" | while IFS=$'\t' read -r derived _ _ password; do
      [ -f "$corpus/$derived" ] && printf '%s\t%s\n' "$corpus/$derived" "$password"
    done >>"$list"
  fi
  if grep -qw real <<<"$sets"; then
    find "$corpus/real" -name '*.pdf' -printf '%s\t%p\n' | sort -n | cut -f2 | awk "$pick" |
      while IFS= read -r f; do printf '%s\t\n' "$f"; done >>"$list"
  fi
  return 0
}
