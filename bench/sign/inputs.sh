# The signing benchmarks' inputs, made in the current folder: in-1mb.pdf,
# the corpus file nearest 1 MB, and in-50mb.pdf and in-200mb.pdf,
# concatenations of the corpus files with the most bytes per page that qpdf
# checks clean.
#
#   source bench/sign/inputs.sh; make_inputs CORPUS
make_inputs() {
  local corpus=$1
  # Only files qpdf checks clean, smallest first; the concatenations take
  # the files with the most bytes per page (from the end of `dense`), so
  # that 200 MB stays below the 50,000 pages the application opens.
  files=()
  local dense_list=()
  while read -r size f; do
    qpdf --check "$f" >/dev/null 2>&1 || continue
    files+=("$f")
    local pages; pages=$(qpdf --show-npages "$f" 2>/dev/null || echo 0)
    ((pages > 0)) && dense_list+=("$((size / pages)) $f")
  done < <(find "$corpus/real" -name '*.pdf' -size +100k -printf '%s %p\n' | sort -n)
  dense=()
  while read -r _ f; do dense+=("$f"); done < <(printf '%s\n' "${dense_list[@]}" | sort -n)
  pick_near() {
    local want=$1 best="" diff=""
    for f in "${files[@]}"; do
      local s; s=$(stat -c%s "$f")
      local d=$((s > want ? s - want : want - s))
      if [[ -z "$diff" || $d -lt $diff ]]; then best=$f; diff=$d; fi
    done
    echo "$best"
  }
  cp "$(pick_near 1000000)" in-1mb.pdf
  concat_once() {  # OUT BYTES: the densest sound files, repeated as needed
    local out=$1 want=$2 pages=() total=0 i=$((${#dense[@]} - 1))
    while ((total < want)); do
      pages+=("${dense[$i]}" "1-z"); total=$((total + $(stat -c%s "${dense[$i]}")))
      i=$((i > 0 ? i - 1 : ${#dense[@]} - 1))
    done
    qpdf --no-warn --empty --pages "${pages[@]}" -- "$out" 2>/dev/null || [[ -s "$out" ]]
  }
  # qpdf drops what the pages do not use, shares what repeated files have
  # in common and writes no object streams, so the output differs from the
  # inputs by a ratio of its own: the input total is scaled until the
  # output lies within 15 % of the size.
  concat_to() {  # OUT SIZE
    local out=$1 target=$2 want=$2 tries
    for tries in 1 2 3 4 5 6; do
      concat_once "$out" "$want"
      local got; got=$(stat -c%s "$out")
      ((got * 100 >= target * 85 && got * 100 <= target * 115)) && return 0
      want=$((want / 1000 * (target / 1000) / (got / 1000 > 0 ? got / 1000 : 1) * 1000))
    done
  }
  concat_to in-50mb.pdf 50000000
  concat_to in-200mb.pdf 200000000
}
