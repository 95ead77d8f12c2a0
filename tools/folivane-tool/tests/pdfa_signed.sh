#!/usr/bin/env bash
# A PDF/A-2b file signed invisibly (no --visible: a widget with a zero-sized
# /Rect and no appearance) is still valid PDF/A-2b, and pdfsig reads the
# signature as valid; a signature box drawn with --visible is valid but for
# the font of its text, which it does not embed.
#
# usage: pdfa_signed.sh FOLIVANE-TOOL SOURCE-DIR
set -uo pipefail
tool=$1
src=$2
for t in openssl pdfsig; do
  command -v $t >/dev/null || { echo "no $t: skipped"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem -out cert.pem -days 30 -subj "/CN=PDFA Signer" 2>/dev/null &&
  openssl pkcs12 -export -inkey key.pem -in cert.pem -out id.p12 -passout pass:pw || { echo "no identity"; exit 1; }
printf 'pw\n' >pw.txt
fails=0
base=$src/tests/fixtures/pdfa/peer/PDF_A-2b/latin-lo74.pdf
for mode in invisible visible; do
  extra=()
  [ $mode = visible ] && extra=(--visible 1,50,50,250,100)
  "$tool" sign "$base" --p12 id.p12 --password-file pw.txt "${extra[@]}" --out $mode.pdf || {
    echo "FAIL $mode: sign"; fails=$((fails + 1)); continue; }
  pdfsig $mode.pdf 2>&1 | grep -q "Signature is Valid" || { echo "FAIL $mode: pdfsig"; fails=$((fails + 1)); }
  report=$("$tool" pdfa $mode.pdf --level 2b)
  # The visible appearance draws its text in a Helvetica it does not embed,
  # which PDF/A forbids (Preflight's 3.1.3 on the same appearance): the
  # report says so and nothing else.
  expected="compliant: yes"
  [ $mode = visible ] && expected=$(printf '%s\n%s\n%s' \
    $'6.2.11.4.1\terror\tpage 1\tFont F1 is not embedded (no FontDescriptor)' \
    $'6.2.11.4.2\terror\tpage 1\tFont F1 has no FontDescriptor; cannot verify embedding' "compliant: no")
  if [ "$report" != "$expected" ]; then
    echo "FAIL $mode: PDF/A-2b report:"; echo "$report"; fails=$((fails + 1))
  fi
done
echo "$fails failed"
[ $fails -eq 0 ]
