#!/usr/bin/env bash
# Load-and-save of a corpus through the writable model (`folivane-tool
# rewrite`), checked against the peers as black boxes:
#   - the plain rewrite and the object-stream rewrite pass `qpdf --check`;
#   - both keep the page count (`qpdf --show-npages` of input and output);
#   - every page of both renders like the input's (`pdftoppm -r 50`, the
#     image files compared byte for byte);
#   - a load on 1 thread and one on 8 threads save the same bytes;
#   - the object-stream rewrite is smaller than the plain one (counted).
#
#   bench/objkit-load/compare_corpus.sh [-t TOOL] [FOLDER...]
#
# FOLDERs default to ${FOLIVANE_CORPUS}/real and ${FOLIVANE_CORPUS}/derived (never
# commit those files). Passwords of encrypted variants come from an
# index.tsv in a folder or one of its parents (columns: file relative to the
# index's parent, base, variant, password). Files neither we nor qpdf can
# open, and inputs pdftoppm cannot render, are counted but not compared.
# Prints one line per failed check and a summary; exits 1 when any check fails.
set -u
. "$(dirname "$0")/../corpus.sh"

tool=build/objload/bin/folivane-tool
if [[ "${1:-}" == "-t" ]]; then
  tool=$2
  shift 2
fi
folders=("$@")
[[ ${#folders[@]} -eq 0 ]] && folders=(${FOLIVANE_CORPUS}/real ${FOLIVANE_CORPUS}/derived)
for t in qpdf pdftoppm; do command -v $t >/dev/null || { echo "$t is not installed" >&2; exit 2; }; done
[[ -x "$tool" ]] || { echo "no tool at $tool (cmake --build BUILD --target folivane-tool)" >&2; exit 2; }
tool=$(realpath "$tool")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A passwords
load_index() {
  local index=$1 root
  root=$(dirname "$(dirname "$index")")
  while IFS=$'\t' read -r file base variant password; do
    [[ "$file" == \#* || -z "$file" ]] && continue
    passwords["$(realpath -m "$root/$file")"]=$password
  done <"$index"
}
list="$work/files.txt"
: >"$list"
for folder in "${folders[@]}"; do
  dir=$(realpath "$folder")
  while [[ "$dir" != / ]]; do
    [[ -f "$dir/index.tsv" ]] && load_index "$dir/index.tsv"
    dir=$(dirname "$dir")
  done
  while IFS= read -r -d '' index; do load_index "$index"; done < <(find "$folder" -name index.tsv -print0)
  find "$folder" -type f -iname '*.pdf' | sort >>"$list"
done
while IFS= read -r f; do
  printf '%s\t%s\n' "$f" "${passwords["$(realpath "$f")"]:-}"
done <"$list" >"$work/jobs.tsv"

# One file: prints "RESULT<TAB>file<TAB>outcome<TAB>detail" lines.
check_one() {
  local file=$1 pw=$2 tool=$3 work=$4
  local d
  d=$(mktemp -d "$work/f.XXXXXX")
  # Encrypted inputs are saved decrypted, so the outputs are checked
  # without a password (bench/objkit-load/check_encrypted.sh checks the rest).
  local pwargs=(--decrypt) qpw=() ppw=()
  if [[ -n "$pw" ]]; then pwargs+=(--password "$pw"); qpw=(--password="$pw"); ppw=(-upw "$pw"); fi
  report() { printf 'RESULT\t%s\t%s\t%s\n' "$file" "$1" "${2:-}"; }

  local in_pages
  in_pages=$(qpdf "${qpw[@]}" --show-npages "$file" 2>/dev/null) || in_pages=
  if ! timeout 120 "$tool" rewrite "$file" "$d/plain.pdf" "${pwargs[@]}" >"$d/out.json" 2>/dev/null; then
    if [[ -z "$in_pages" ]]; then report both-unreadable; else report load-failed "$(head -c 200 "$d/out.json")"; fi
    rm -rf "$d"
    return
  fi
  timeout 120 "$tool" rewrite "$file" "$d/packed.pdf" --object-streams "${pwargs[@]}" >/dev/null 2>&1 ||
    report packed-save-failed
  timeout 120 "$tool" rewrite "$file" "$d/one.pdf" --threads 1 "${pwargs[@]}" >/dev/null 2>&1
  timeout 120 "$tool" rewrite "$file" "$d/eight.pdf" --threads 8 "${pwargs[@]}" >/dev/null 2>&1
  if ! cmp -s "$d/one.pdf" "$d/eight.pdf" || ! cmp -s "$d/one.pdf" "$d/plain.pdf"; then report thread-dependent; fi

  # Damage a file carries in its content (bad operators, broken images) makes
  # qpdf --check warn (status 3) on the input as on any faithful copy; such
  # warnings in the output count only when the input has none.
  local in_rc=0
  qpdf "${qpw[@]}" --check "$file" >/dev/null 2>&1 || in_rc=$?
  local ok=1 out
  for out in plain packed; do
    [[ -f "$d/$out.pdf" ]] || continue
    local rc=0
    qpdf --check "$d/$out.pdf" >"$d/check.txt" 2>&1 || rc=$?
    if [[ $rc -eq 3 && $in_rc -ne 0 ]]; then
      report "$out-check-warns-as-input"
    elif [[ $rc -ne 0 ]]; then ok=0; report "$out-check-failed" "status $rc: $(grep -v '^checking\|^PDF Version\|^File is not' "$d/check.txt" | head -2 | tr '\n' ' ')"; fi
    local out_pages
    out_pages=$(qpdf --show-npages "$d/$out.pdf" 2>/dev/null)
    if [[ -n "$in_pages" && "$out_pages" != "$in_pages" ]]; then ok=0; report "$out-pages-differ" "$in_pages -> $out_pages"; fi
  done
  if [[ -f "$d/packed.pdf" ]]; then
    local a b
    a=$(stat -c %s "$d/plain.pdf"); b=$(stat -c %s "$d/packed.pdf")
    if [[ $b -lt $a ]]; then report packed-smaller "$a $b"; else report packed-not-smaller "$a $b"; fi
  fi

  # Rendering: the input against both outputs.
  mkdir -p "$d/in" "$d/plain-r" "$d/packed-r"
  if ! timeout 300 pdftoppm "${ppw[@]}" -r 50 "$file" "$d/in/p" >/dev/null 2>&1 || [[ -z "$(ls "$d/in")" ]]; then
    report render-input-failed
  else
    for out in plain packed; do
      [[ -f "$d/$out.pdf" ]] || continue
      timeout 300 pdftoppm -r 50 "$d/$out.pdf" "$d/$out-r/p" >/dev/null 2>&1
      local differ=0 pages=0 f
      for f in "$d"/in/*; do
        pages=$((pages + 1))
        cmp -s "$f" "$d/$out-r/$(basename "$f")" || differ=$((differ + 1))
      done
      [[ $(ls "$d/$out-r" | wc -l) -ne $pages ]] && differ=$((differ + 1))
      if [[ $differ -ne 0 ]]; then ok=0; report "$out-render-differs" "$differ of $pages pages"; fi
    done
  fi
  [[ $ok -eq 1 ]] && report passed
  rm -rf "$d"
}
export -f check_one

start=$(date +%s)
tr '\t' '\n' <"$work/jobs.tsv" |
  xargs -d '\n' -n 2 -P "$(nproc)" bash -c 'check_one "$3" "$4" "$1" "$2"' _ "$tool" "$work" 2>/dev/null |
  grep '^RESULT' | cut -f2- >"$work/results.tsv"
elapsed=$(( $(date +%s) - start ))

files=$(wc -l <"$work/jobs.tsv")
echo "files: $files"
cut -f2 "$work/results.tsv" | sort | uniq -c | sort -rn
status=0
while IFS=$'\t' read -r file outcome detail; do
  case $outcome in
    passed|packed-smaller|packed-not-smaller|both-unreadable|render-input-failed|*-check-warns-as-input) ;;
    *) echo "$outcome: $file ${detail}"; status=1 ;;
  esac
done <"$work/results.tsv"
echo "elapsed: ${elapsed}s"
exit $status
