# The signing benchmarks' inputs, made in the current folder: in-1mb.pdf,
# the corpus file nearest 1 MB, and in-50mb.pdf and in-200mb.pdf,
# concatenations of the corpus files with the most bytes per page that qpdf
# checks clean.
#
#   source bench/sign/inputs.sh; make_inputs CORPUS
make_inputs() {
  local corpus=$1
  # Only files qpdf checks clean, smallest first, and the same files by
  # bytes per page in `dense`.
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
  # The concatenations take the densest files (most bytes per page, from
  # the end of `dense`) round and round. qpdf copies a file's objects once
  # per file name, so each round links the files under names of its own:
  # their images and fonts are copied again and the output grows with
  # heavy pages, about 200 MB in far fewer than the 50,000 pages the
  # application opens.
  mkdir -p rounds
  concat_once() {  # OUT BYTES
    local out=$1 want=$2 pages=() total=0 i=$((${#dense[@]} - 1)) round=0 top=$((${#dense[@]} - 12))
    ((top < 0)) && top=0
    while ((total < want)); do
      local link; link=rounds/r$round-$i.pdf
      [[ -e "$link" ]] || ln -s "$(realpath "${dense[$i]}")" "$link"
      pages+=("$link" "1-z"); total=$((total + $(stat -c%s "${dense[$i]}")))
      if ((i > top)); then i=$((i - 1)); else i=$((${#dense[@]} - 1)); round=$((round + 1)); fi
    done
    qpdf --no-warn --empty --pages "${pages[@]}" -- "$out" 2>/dev/null || [[ -s "$out" ]]
  }
  # qpdf drops what the pages do not use and writes no object streams, so
  # the output differs from the inputs by a ratio of its own: the input
  # total is scaled until the output lies within 15 % of the size.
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
