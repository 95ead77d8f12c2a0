#!/usr/bin/env bash
# "rewrite --encrypt" for each method with the permissions of --allow, the
# kept "--encrypt-r6", and the application's "encrypt_pdf" command, read
# back by qpdf (V, R, key length, /P, owner and user password), poppler
# (text with the user password, no text without it) and mutool. Skips (77)
# when a peer is missing.
set -uo pipefail
TOOL=$1
SAMPLE=$2
for peer in qpdf pdftotext pdfinfo mutool jq; do
  command -v "$peer" >/dev/null || { echo "SKIP: $peer missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

plain_text=$(pdftotext "$SAMPLE" -)
params() { qpdf --json --json-key=encrypt --password="$2" "$1" | jq -c '.encrypt.parameters | [.V, .R, .bits, .P]'; }

# method, expected V R bits; --allow list, expected P
while read -r method v r bits; do
  while read -r allow p; do
    [ "$allow" = "-" ] && allow=""
    out="$work/$method-${allow:-none}.pdf"
    "$TOOL" rewrite "$SAMPLE" "$out" --encrypt "$method" u o --allow "$allow" >/dev/null ||
      { bad "$method --allow '$allow' failed"; continue; }
    got=$(params "$out" u)
    [ "$got" = "[$v,$r,$bits,$p]" ] || bad "$method --allow '$allow': qpdf says $got, want [$v,$r,$bits,$p]"
  done <<'EOF'
print,modify,copy,annotate,fill-forms,accessibility,assemble,print-hq -4
- -3904
print -3900
print-hq -1856
copy,accessibility -3376
EOF
  out="$work/$method.pdf"
  "$TOOL" rewrite "$SAMPLE" "$out" --encrypt "$method" u o >/dev/null || { bad "$method failed"; continue; }
  [ "$(params "$out" u)" = "[$v,$r,$bits,-4]" ] || bad "$method without --allow does not grant everything"
  qpdf --check --password=u "$out" >"$work/check.txt" 2>&1 || bad "$method: qpdf --check: $(cat "$work/check.txt")"
  grep -q WARNING "$work/check.txt" && bad "$method: qpdf warns: $(cat "$work/check.txt")"
  qpdf --decrypt --password=o "$out" "$work/plain.pdf" || bad "$method: the owner password does not decrypt"
  [ "$(pdftotext "$work/plain.pdf" -)" = "$plain_text" ] || bad "$method: the decrypted text differs"
  [ "$(pdftotext -upw u "$out" -)" = "$plain_text" ] || bad "$method: pdftotext -upw u differs"
  pdfinfo "$out" >/dev/null 2>&1 && bad "$method: opens without a password"
  grep -q '/ID' <<<"$(mutool show -p u "$out" trailer)" || bad "$method: mutool shows no /ID"
done <<'EOF'
rc4-40 1 2 40
rc4-128 2 3 128
aes-128 4 4 128
aes-256 5 6 256
EOF

# An update appended to each encrypted file with its user password (the
# base is read again with it): the file's bytes first, then objects qpdf
# and poppler decrypt, with the new title and the same text.
for method in rc4-40 rc4-128 aes-128 aes-256; do
  for title in "" "--title Appended"; do
    out="$work/$method-update.pdf"
    rm -f "$out"
    # shellcheck disable=SC2086
    "$TOOL" rewrite "$work/$method.pdf" "$out" --incremental $title --password u >"$work/update.txt" 2>&1 ||
      { bad "$method: rewrite --incremental $title --password u: $(cat "$work/update.txt")"; continue; }
    cmp -s -n "$(stat -c %s "$work/$method.pdf")" "$work/$method.pdf" "$out" || bad "$method $title: the update rewrote the file"
    qpdf --check --password=u "$out" >"$work/check.txt" 2>&1 || bad "$method $title update: qpdf --check: $(cat "$work/check.txt")"
    [ "$(pdftotext -upw u "$out" -)" = "$plain_text" ] || bad "$method $title update: pdftotext -upw u differs"
    [ -z "$title" ] || [ "$(pdfinfo -upw u "$out" | sed -n 's/^Title: *//p')" = Appended ] || bad "$method: the appended title is not read"
  done
done

# The kept AES-256 form with every permission.
"$TOOL" rewrite "$SAMPLE" "$work/r6.pdf" --encrypt-r6 u o >/dev/null || bad "--encrypt-r6 failed"
[ "$(params "$work/r6.pdf" u)" = "[5,6,256,-4]" ] || bad "--encrypt-r6: $(params "$work/r6.pdf" u)"

# An empty owner password is the user password: no empty-password opening.
"$TOOL" rewrite "$SAMPLE" "$work/empty-owner.pdf" --encrypt aes-256 u "" >/dev/null || bad "empty owner failed"
pdfinfo "$work/empty-owner.pdf" >/dev/null 2>&1 && bad "the empty owner password opens the file"
grep -q "Supplied password is owner password" <<<"$(qpdf --show-encryption --password=u "$work/empty-owner.pdf")" ||
  bad "u is not the owner password"

# Command-line errors answer 2; a password that is not UTF-8 answers 1 with the library's text.
"$TOOL" rewrite "$SAMPLE" "$work/x.pdf" --encrypt aes-512 u o 2>/dev/null; [ $? -eq 2 ] || bad "unknown method"
"$TOOL" rewrite "$SAMPLE" "$work/x.pdf" --encrypt aes-256 u o --allow print,fly 2>/dev/null
[ $? -eq 2 ] || bad "unknown permission"
"$TOOL" rewrite "$SAMPLE" "$work/x.pdf" --allow print 2>/dev/null; [ $? -eq 2 ] || bad "--allow without --encrypt"
msg=$("$TOOL" rewrite "$SAMPLE" "$work/x.pdf" --encrypt rc4-128 $'\xff' o 2>&1 >/dev/null)
[ "$msg" = '{"error":"encrypt","message":"encryption error: user_password is not valid UTF-8"}' ] || bad "not UTF-8: $msg"
[ -e "$work/x.pdf" ] && bad "a refused encryption wrote its output"

# The application's command (its output lies beside the open document).
cp "$SAMPLE" "$work/app-in.pdf"
"$TOOL" invoke --open "$work/app-in.pdf" encrypt_pdf \
  "{\"userPassword\":\"u\",\"ownerPassword\":\"o\",\"outputPath\":\"$work/app.pdf\"}" >/dev/null || bad "encrypt_pdf failed"
grep -qx "P = -4" <<<"$(qpdf --show-encryption --password=u "$work/app.pdf")" || bad "encrypt_pdf: P is not -4"
[ "$(params "$work/app.pdf" u)" = "[5,6,256,-4]" ] || bad "encrypt_pdf: $(params "$work/app.pdf" u)"

[ $fail -eq 0 ] && echo "rewrite --encrypt: every check passed"
exit $fail
