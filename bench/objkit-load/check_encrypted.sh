#!/usr/bin/env bash
# Encrypted files through the writable model (`folivane-tool rewrite`),
# checked against qpdf, pdftotext and pdftoppm as black boxes.
#
#   bench/objkit-load/check_encrypted.sh [-t TOOL] [-o OWNER] [CORPUS]
#
# CORPUS (default ${FOLIVANE_CORPUS}) holds derived/index.tsv (columns: derived
# file, base file, variant, user password; paths relative to CORPUS). For
# every variant whose name starts with "enc-":
#   - decrypt-then-save with the user password passes `qpdf --check`, keeps
#     the page count, and its text (`pdftotext`) equals the base file's;
#   - the same with the owner password (OWNER, default "owner");
#   - a missing password (when the user password is not empty) and a wrong
#     one are refused with the password errors, and no output is written;
#   - the plain rewrite (protection kept) passes `qpdf --check` with the
#     user password.
# Then for every base file: our R6 protection with non-ASCII passwords
# (`--encrypt-r6`) passes `qpdf --check --password=USER`, qpdf reports R6
# and AESv3, `qpdf --decrypt --password=OWNER` gives a file whose text and
# page images (`pdftoppm -r 50`) equal the source's, and our own reader
# opens it again with the user password.
# Prints one line per failed check and a summary; exits 1 when any fails.
set -u
. "$(dirname "$0")/../corpus.sh"

tool=build/objload/bin/folivane-tool
owner=owner
while [[ $# -gt 0 ]]; do
  case $1 in
    -t) tool=$2; shift 2 ;;
    -o) owner=$2; shift 2 ;;
    *) break ;;
  esac
done
corpus=${1:-${FOLIVANE_CORPUS}}
for t in qpdf pdftotext pdftoppm; do command -v $t >/dev/null || { echo "$t is not installed" >&2; exit 2; }; done
[[ -x "$tool" ]] || { echo "no tool at $tool (cmake --build BUILD --target folivane-tool)" >&2; exit 2; }
tool=$(realpath "$tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
checks=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { checks=$((checks + 1)); }

same_text() {  # file-a [password-a] file-b
  pdftotext "$1" "$work/a.txt" 2>/dev/null && pdftotext "$2" "$work/b.txt" 2>/dev/null && cmp -s "$work/a.txt" "$work/b.txt"
}

declare -A bases
variants=0
while IFS=$'\t' read -r file base variant password; do
  [[ "$file" == \#* || -z "$file" ]] && continue
  bases["$corpus/$base"]=1
  [[ "$variant" == enc-* ]] || continue
  variants=$((variants + 1))
  in="$corpus/$file"
  src="$corpus/$base"
  pages=$(qpdf --show-npages "$src" 2>/dev/null)
  for pw in "$password" "$owner"; do
    out="$work/dec.pdf"
    rm -f "$out"
    args=()
    [[ -n "$pw" ]] && args=(--password "$pw")
    if ! "$tool" rewrite "$in" "$out" --decrypt "${args[@]}" >"$work/out.json" 2>/dev/null; then
      fail "decrypt-load $file (password '$pw'): $(head -c 200 "$work/out.json")"
      continue
    fi
    if qpdf --check "$out" >/dev/null 2>&1; then pass; else fail "decrypt-check $file (password '$pw')"; fi
    [[ "$(qpdf --show-npages "$out" 2>/dev/null)" == "$pages" ]] && pass || fail "decrypt-pages $file (password '$pw')"
    if qpdf --is-encrypted "$out" >/dev/null 2>&1; then fail "decrypt-still-encrypted $file"; else pass; fi
    if same_text "$out" "$src"; then pass; else fail "decrypt-text $file (password '$pw')"; fi
  done
  if [[ -n "$password" ]]; then
    rm -f "$work/none.pdf"
    "$tool" rewrite "$in" "$work/none.pdf" >"$work/out.json" 2>/dev/null
    grep -q '"PDF is encrypted and requires a password"' "$work/out.json" && [[ ! -e "$work/none.pdf" ]] && pass ||
      fail "missing-password $file: $(head -c 200 "$work/out.json")"
  fi
  rm -f "$work/wrong.pdf"
  "$tool" rewrite "$in" "$work/wrong.pdf" --password not-the-password >"$work/out.json" 2>/dev/null
  if [[ -z "$password" ]]; then
    # Owner-only protection: the empty password opens it whatever is given.
    [[ -e "$work/wrong.pdf" ]] && pass || fail "owner-only-open $file"
  else
    grep -q '"invalid password for encrypted PDF"' "$work/out.json" && [[ ! -e "$work/wrong.pdf" ]] && pass ||
      fail "wrong-password $file: $(head -c 200 "$work/out.json")"
  fi
  args=()
  [[ -n "$password" ]] && args=(--password "$password")
  if "$tool" rewrite "$in" "$work/kept.pdf" "${args[@]}" >/dev/null 2>&1 &&
    qpdf --check --password="$password" "$work/kept.pdf" >/dev/null 2>&1 &&
    qpdf --is-encrypted "$work/kept.pdf" >/dev/null 2>&1; then
    pass
  else
    fail "kept-protection $file"
  fi
done <"$corpus/derived/index.tsv"

user='üser pässwörd'
opw='Влад €'
for src in "${!bases[@]}"; do
  [[ -f "$src" ]] || continue
  out="$work/r6.pdf"
  rm -f "$out"
  if ! "$tool" rewrite "$src" "$out" --encrypt-r6 "$user" "$opw" >"$work/out.json" 2>/dev/null; then
    fail "r6-save $src: $(head -c 200 "$work/out.json")"
    continue
  fi
  qpdf --check --password="$user" "$out" >/dev/null 2>&1 && pass || fail "r6-check $src"
  shown=$(qpdf --show-encryption --password="$user" "$out" 2>/dev/null)
  grep -q '^R = 6$' <<<"$shown" && grep -q 'stream encryption method: AESv3' <<<"$shown" &&
    grep -q 'string encryption method: AESv3' <<<"$shown" && pass || fail "r6-show-encryption $src"
  if qpdf --decrypt --password="$opw" "$out" "$work/back.pdf" >/dev/null 2>&1 || [[ $? -eq 3 ]]; then
    if same_text "$work/back.pdf" "$src"; then pass; else fail "r6-decrypt-text $src"; fi
    rm -rf "$work/ra" "$work/rb"
    mkdir -p "$work/ra" "$work/rb"
    pdftoppm -r 50 "$src" "$work/ra/p" >/dev/null 2>&1
    pdftoppm -r 50 "$work/back.pdf" "$work/rb/p" >/dev/null 2>&1
    if diff -rq "$work/ra" "$work/rb" >/dev/null; then pass; else fail "r6-decrypt-render $src"; fi
  else
    fail "r6-decrypt $src"
  fi
  "$tool" rewrite "$out" "$work/again.pdf" --password "$user" --decrypt >/dev/null 2>&1 &&
    same_text "$work/again.pdf" "$src" && pass || fail "r6-reopen $src"
done

echo "encrypted variants: $variants; base files: ${#bases[@]}; checks passed: $checks; failed: $failures"
[[ $failures -eq 0 ]]
