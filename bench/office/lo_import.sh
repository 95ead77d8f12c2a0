# Shared by the office benchmarks (sourced, not run): the default files of
# the development corpus, the median of five pinned runs, and the table of
# folivane-tool against LibreOffice's own PDF import.

# The ten files the office benchmarks run on when none are given.
office_default_files() {
  printf '%s\n' "$CORPUS"/real/db5.3-doc/libtp_usenix.pdf "$CORPUS"/real/graphviz-doc/dotguide.pdf \
    "$CORPUS"/real/jmeter-help/jmeter_tutorial.pdf "$CORPUS"/real/npm-pdftron-samples/financial.pdf \
    "$CORPUS"/real/r-doc-pdf/R-data.pdf "$CORPUS"/real/glpk-doc/graphs.pdf \
    "$CORPUS"/real/juce-modules-source-data/VST3_Usage_Guidelines.pdf "$CORPUS"/real/npm-pdf-parse/01-valid.pdf \
    "$CORPUS"/real/libimage-exiftool-perl/MIE1.1-20070121.pdf "$CORPUS"/real/texlive-lang-european/latin7x.pdf
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Prints "seconds peak_kib" of the median of five runs of the command, pinned
# to core $CORE ($work holds the time file).
measure() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$CORE" "$@" >/dev/null 2>&1 || true
    cat "$work/time"
  done | sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'
}

# The table of `$TOOL FORMAT` against LibreOffice's import with INFILTER to
# FORMAT, one line a file, after LibreOffice's start-up (the time of a
# one-page file of the first), which is subtracted from its times.
#   lo_import_table FORMAT INFILTER PDF...
lo_import_table() {
  local format=$1 infilter=$2
  shift 2
  # LibreOffice's own PDF import, as one command taskset can run.
  local lo_import=(sh -c 'cd "$1" && exec soffice --headless --norestore --infilter="$3" --convert-to "$4" --outdir "$1/lo" "$2"'
    sh "$work")
  local startup f pages ours ours_kib lo lo_kib lo_net ratio size
  qpdf --empty --pages "$1" 1 -- "$work/one.pdf"
  read -r startup _ < <(measure "${lo_import[@]}" "$work/one.pdf" "$infilter" "$format")
  echo "LibreOffice start-up (one page): ${startup} s"
  printf '%-48s %5s %8s %8s %9s %9s %9s %9s %8s\n' file pages ours_s lo_s ratio/page ours_MB lo_MB pages/s "${format}_kB"
  for f in "$@"; do
    pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }')
    read -r ours ours_kib < <(measure "$TOOL" "$format" "$f" "$work/ours.$format")
    rm -rf "$work/lo"
    read -r lo lo_kib < <(measure "${lo_import[@]}" "$f" "$infilter" "$format")
    # LibreOffice's import refuses some files ("source file could not be
    # loaded") in about its start-up time: no time of its own to compare with.
    if [ ! -s "$work/lo/$(basename "${f%.*}").$format" ]; then
      printf '%-48s %5s %8.2f %s\n' "${f#"$CORPUS"/real/}" "$pages" "$ours" "  LibreOffice's import failed: not compared"
      continue
    fi
    lo_net=$(echo "$lo - $startup" | bc -l)
    ratio=$(echo "if ($lo_net > 0) $ours / $lo_net else 0" | bc -l)
    size=$(stat -c %s "$work/ours.$format")
    printf '%-48s %5s %8.2f %8.2f %9.3f %9.1f %9.1f %9.1f %8.1f\n' "${f#"$CORPUS"/real/}" "$pages" "$ours" "$lo_net" \
      "$ratio" "$(echo "$ours_kib / 1024" | bc -l)" "$(echo "$lo_kib / 1024" | bc -l)" \
      "$(echo "$pages / ($ours + 0.0001)" | bc -l)" "$(echo "$size / 1024" | bc -l)"
  done
}
