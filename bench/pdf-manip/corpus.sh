#!/usr/bin/env bash
# Runs manip_corpus over the real documents of the corpus and checks every
# output: qpdf --check must pass without warnings (when the input itself is
# clean), the page count must be the expected one, and each output page must
# show the text of the source page it came from (pdftotext).
#   bench/pdf-manip/corpus.sh BUILD_DIR [CORPUS_DIR]
set -u
. "$(dirname "$0")/../corpus.sh"
build=${1:?build folder}
corpus=${2:-${FOLIVANE_CORPUS}/real}
tool="$build/bench/manip_corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
for pdf in $(find "$corpus" -name '*.pdf' | sort); do
  out="$work/out"; rm -rf "$out"; mkdir -p "$out"
  log=$(timeout 300 "$tool" "$pdf" "$out" 2>&1) || { echo "FAIL run $pdf"; fail=$((fail+1)); continue; }
  input_clean=1
  qpdf --check "$pdf" >/dev/null 2>&1 || input_clean=0
  while IFS=$'\t' read -r name pages sources ms; do
    case "$name" in extract.pdf|delete.pdf|rotate.pdf|self-merge.pdf) ;; *) continue ;; esac
    f="$out/$name"
    if [ "$pages" = failed ]; then echo "FAIL $name $pdf: $sources"; fail=$((fail+1)); continue; fi
    check=$(qpdf --check "$f" 2>&1); status=$?
    if [ $status -ne 0 ] || { [ $input_clean = 1 ] && grep -q WARNING <<<"$check"; }; then
      echo "FAIL qpdf $name $pdf"; fail=$((fail+1)); continue
    fi
    n=$(qpdf --show-npages "$f" 2>/dev/null)
    if [ "$n" != "$pages" ]; then echo "FAIL pages $name $pdf: $n != $pages"; fail=$((fail+1)); continue; fi
    if [ "$sources" != - ]; then
      i=0; ok=1
      IFS=, read -ra src <<<"$sources"
      # A merged page shows the text of its source page or, where widgets
      # of a form come along, the text of qpdf's merge of the same pages.
      ref="$pdf"
      if [ "$name" = self-merge.pdf ]; then
        ref="$work/qpdf-merge.pdf"; rm -f "$ref"
        count=$(awk -F'\t' '$1=="source"{print $2}' <<<"$log")
        rest=(); [ "$count" -gt 1 ] && rest=("$pdf" 2-z)
        qpdf --empty --pages "$pdf" 1 "$pdf" 1-z "${rest[@]}" -- "$ref" >/dev/null 2>&1
      fi
      for s in "${src[@]}"; do
        i=$((i+1))
        [ $i -gt 4 ] && break
        a=$(pdftotext -q -f "$s" -l "$s" "$pdf" - 2>/dev/null | md5sum)
        b=$(pdftotext -q -f "$i" -l "$i" "$f" - 2>/dev/null | md5sum)
        q=$a
        [ "$name" = self-merge.pdf ] && q=$(pdftotext -q -f "$i" -l "$i" "$ref" - 2>/dev/null | md5sum)
        [ "$a" = "$b" ] || [ "$q" = "$b" ] || { ok=0; echo "FAIL text $name $pdf: page $i should be source page $s"; }
      done
      [ $ok = 1 ] || { fail=$((fail+1)); continue; }
    fi
    pass=$((pass+1))
  done <<<"$log"
  grep -h '^images' <<<"$log" | sed "s|^|$(basename "$pdf") |"
done
echo "$pass passed, $fail failed"
