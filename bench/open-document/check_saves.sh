#!/usr/bin/env bash
# Saves through the application's open document, checked with qpdf as a
# black box, over the real files of the corpus and their encrypted,
# object-stream and linearized variants.
#
#   bench/open-document/check_saves.sh [-t open-document-save] [CORPUS]
#
# For every file, `open-document-save` opens it (with the variant's user
# password, or the owner password "owner" for the owner-only variants),
# sets its title and writes:
#   full.pdf        must pass `qpdf --check` (with the password when the
#                   input was encrypted: the rewrite keeps the protection);
#   incremental.pdf must start with the input's bytes and pass `qpdf --check`
#                   (encrypted inputs that need a user password cannot have
#                   an update appended and are counted apart);
#   decrypted.pdf   (inputs opened as owner) must pass `qpdf --check` and be
#                   reported "File is not encrypted" by `qpdf --show-encryption`.
# A qpdf warning counts as a failure only when the input itself checks clean.
# Real files protected with a password we do not know are counted as skipped.
# Prints one line per failed check and a summary; exits 1 when any fails.
set -u
. "$(dirname "$0")/../corpus.sh"

tool=build/hD2/bench/open-document-save
while [[ $# -gt 0 ]]; do
  case $1 in
    -t) tool=$2; shift 2 ;;
    *) break ;;
  esac
done
corpus=${1:-${FOLIVANE_CORPUS}}
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 2; }
[[ -x "$tool" ]] || { echo "no tool at $tool (cmake --build BUILD --target open-document-save)" >&2; exit 2; }
tool=$(realpath "$tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pass=0 fail=0 skipped=0 files=0
check() {  # name, then the command; a non-zero qpdf exit is a failure
  local name=$1; shift
  if "$@" >"$work/qpdf.txt" 2>&1; then pass=$((pass + 1)); else
    fail=$((fail + 1)); echo "FAIL $name: $(head -c 300 "$work/qpdf.txt" | tr '\n' ' ')"; fi
}
input_clean() {  # file, password: whether qpdf finds the input itself clean
  qpdf --check ${2:+--password="$2"} "$1" >/dev/null 2>&1
}

run_one() {  # file, password (may be empty)
  local file=$1 password=$2 out="$work/out"
  rm -rf "$out"; mkdir -p "$out"
  files=$((files + 1))
  local result
  result=$("$tool" "$file" "$out" ${password:+--password "$password"} 2>&1)
  if [[ $result == *'open.encrypted_needs_password'* ]]; then skipped=$((skipped + 1)); return; fi
  if [[ $result == '{"error"'* ]]; then
    fail=$((fail + 1)); echo "FAIL open/save $file: $result"; return
  fi
  if [[ $result == *'"read_only":true'* ]]; then skipped=$((skipped + 1)); return; fi
  local clean=1
  input_clean "$file" "$password" || clean=0
  if [[ -f $out/full.pdf ]]; then
    if [[ $clean == 1 ]]; then check "full $file" qpdf --check ${password:+--password="$password"} "$out/full.pdf"
    else qpdf --check ${password:+--password="$password"} "$out/full.pdf" >/dev/null 2>&1; [[ $? == 2 ]] && { fail=$((fail + 1)); echo "FAIL full $file: qpdf errors"; } || pass=$((pass + 1)); fi
  fi
  if [[ -f $out/incremental.pdf ]]; then
    local size; size=$(stat -c %s "$file")
    if cmp -s -n "$size" "$file" "$out/incremental.pdf"; then pass=$((pass + 1)); else
      fail=$((fail + 1)); echo "FAIL prefix $file"; fi
    if [[ $clean == 1 ]]; then check "incremental $file" qpdf --check ${password:+--password="$password"} "$out/incremental.pdf"
    else qpdf --check ${password:+--password="$password"} "$out/incremental.pdf" >/dev/null 2>&1; [[ $? == 2 ]] && { fail=$((fail + 1)); echo "FAIL incremental $file: qpdf errors"; } || pass=$((pass + 1)); fi
  elif [[ $result == *'"incremental_error"'* ]]; then
    skipped=$((skipped + 1))
  fi
  if [[ -f $out/decrypted.pdf ]]; then
    check "decrypted $file" qpdf --check "$out/decrypted.pdf"
    if qpdf --show-encryption "$out/decrypted.pdf" 2>&1 | grep -q "File is not encrypted"; then pass=$((pass + 1)); else
      fail=$((fail + 1)); echo "FAIL still encrypted $file"; fi
  fi
}

while IFS= read -r -d '' f; do run_one "$f" ""; done < <(find "$corpus/real" -name '*.pdf' -print0 | sort -z)
if [[ -f $corpus/derived/index.tsv ]]; then
  while IFS=$'\t' read -r derived base variant password; do
    [[ $derived == \#* || -z $derived ]] && continue
    case $variant in
      enc-*owner-only) run_one "$corpus/$derived" "owner" ;;
      enc-*) run_one "$corpus/$derived" "$password" ;;
      objstm|linearized) run_one "$corpus/$derived" "" ;;
    esac
  done < "$corpus/derived/index.tsv"
fi
echo "files $files, checks passed $pass, failed $fail, skipped $skipped"
[[ $fail == 0 ]]
