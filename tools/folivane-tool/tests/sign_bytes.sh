#!/usr/bin/env bash
# folivane-tool sign-bytes against openssl: the detached CMS verifies over the
# data for RSA, P-256, P-384 and a CA-first file, and a wrong password is
# refused with the loader's text and no output.
set -euo pipefail
tool=$1
src=$2
# A missing peer skips the test (exit 77): it never passes.
command -v openssl >/dev/null || { echo "no openssl: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
bash "$src/libs/pdf-sign/tests/make_identities.sh" >make.log 2>&1 || { cat make.log; exit 1; }
printf 'pw\n' >pw.txt
head -c 300000 /dev/urandom >data.bin
fail=0
for id in leaf p256 p384 ca-first legacy; do
  "$tool" sign-bytes --p12 $id.p12 --password-file pw.txt --in data.bin --out $id.der
  if openssl cms -verify -binary -inform DER -in $id.der -content data.bin -CAfile ca.pem -purpose any \
       -out /dev/null 2>&1 | grep -q "CMS Verification successful"; then
    echo "ok $id"
  else
    echo "FAIL $id: openssl cms -verify"; fail=1
  fi
done
printf 'nope\n' >bad.txt
if "$tool" sign-bytes --p12 leaf.p12 --password-file bad.txt --in data.bin --out bad.der 2>err.txt; then
  echo "FAIL wrong password accepted"; fail=1
fi
grep -q 'MAC verification failed (wrong password?)' err.txt || { echo "FAIL message: $(cat err.txt)"; fail=1; }
[ ! -e bad.der ] || { echo "FAIL output written on failure"; fail=1; }
# The password is never an argument.
if "$tool" sign-bytes --p12 leaf.p12 --password pw --in data.bin --out x.der 2>/dev/null; then
  echo "FAIL --password accepted"; fail=1
fi
exit $fail
