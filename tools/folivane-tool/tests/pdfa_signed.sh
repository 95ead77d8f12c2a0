#!/usr/bin/env bash
# A PDF/A-2b file signed invisibly (no --visible: a widget with a zero-sized
# /Rect and no appearance) is still valid PDF/A-2b, and pdfsig reads the
# signature as valid; a signature box drawn with --visible is valid but
# for the font of its text, which it does not embed.
# The byte-range rule: one byte appended after %%EOF is reported with the
# file's length; signed twice, the first signature covers its own revision
# and the file stays valid, unless its range is cut short; a file signed by
# pdfsig -add-signature (an NSS database of certutil and pk12util) is valid.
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
# The only finding of the file at 2b, or "none".
finding() { "$tool" pdfa "$1" --level 2b | awk -F'\t' 'NF > 1 { print $1 " " $4 }' | head -1; }
expect() {  # expect WHAT FILE FINDING
  local got
  got=$(finding "$2")
  [ "$got" = "$3" ] || { echo "FAIL $1: got '${got:-none}', want '${3:-none}'"; fails=$((fails + 1)); }
}
size=$(stat -c %s invisible.pdf)
cp invisible.pdf appended.pdf && printf 'x' >>appended.pdf
# The appended byte is data after the end marker too (6.1.3), which comes first.
"$tool" pdfa appended.pdf --level 2b | grep -q "^6.4.3	error	-	Signature ByteRange does not cover entire file: b2+l2=$size but file_size=$((size + 1))$" ||
  { echo "FAIL appended: no coverage finding"; fails=$((fails + 1)); }
"$tool" sign invisible.pdf --p12 id.p12 --password-file pw.txt --out twice.pdf || { echo "FAIL twice: sign"; fails=$((fails + 1)); }
expect twice twice.pdf ""
[ "$(pdfsig twice.pdf 2>&1 | grep -c "Signature is Valid")" = 2 ] || { echo "FAIL twice: pdfsig"; fails=$((fails + 1)); }
# The first signature's range ten bytes short of its revision's end.
end=$(python3 - twice.pdf short.pdf <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
m = re.search(rb"/ByteRange\s*\[\s*0\s+(\d+)\s+(\d+)\s+(\d+)", data)
old = m.group(3)
new = str(int(old) - 10).encode().ljust(len(old))
open(sys.argv[2], "wb").write(data[:m.start(3)] + new + data[m.end(3):])
print(int(m.group(2)) + int(old) - 10)
PY
)
expect short short.pdf "6.4.3 Signature ByteRange does not end at the end of a revision: b2+l2=$end"
skipped=0
if command -v certutil >/dev/null && command -v pk12util >/dev/null; then
  # pdfsig signs with an RSA key: with a P-256 key, poppler 22.12 fails about every
  # second signature ("unable update signature"), as an ECDSA value's length varies.
  mkdir nss && certutil -N -d sql:nss --empty-password &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.pem -out rsa-cert.pem -days 30 \
      -subj "/CN=PDFA Signer" 2>/dev/null &&
    openssl pkcs12 -export -inkey rsa.pem -in rsa-cert.pem -name test -out test.p12 -passout pass:pw &&
    pk12util -i test.p12 -d sql:nss -W pw >/dev/null &&
    pdfsig -add-signature -nssdir sql:nss -nick test "$base" poppler.pdf 2>/dev/null ||
    { echo "FAIL poppler: pdfsig -add-signature"; fails=$((fails + 1)); }
  [ -f poppler.pdf ] && expect poppler poppler.pdf ""
else
  echo "no certutil or pk12util (libnss3-tools): the pdfsig-signed file skipped"
  skipped=1
fi
echo "$fails failed"
[ $fails -eq 0 ] || exit 1
[ $skipped -eq 0 ] || exit 77
