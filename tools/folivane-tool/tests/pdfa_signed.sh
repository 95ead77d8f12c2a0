#!/usr/bin/env bash
# A PDF/A-2b file signed invisibly (no --visible: a widget with a zero-sized
# /Rect and no appearance) is still valid PDF/A-2b, and pdfsig reads the
# signature as valid; a signature box drawn with --visible is valid too.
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
  if [ "$(tail -1 <<<"$report")" != "compliant: yes" ] || [ "$(wc -l <<<"$report")" -ne 1 ]; then
    echo "FAIL $mode: PDF/A-2b report:"; echo "$report"; fails=$((fails + 1))
  fi
done
echo "$fails failed"
[ $fails -eq 0 ]
