#!/usr/bin/env bash
# Makes the signature validation corpus in the current folder, from the
# signing tests' identities (libs/pdf-sign/tests/make_identities.sh, made
# here), the NSS database nss/ that trusts their CAs and the same CAs in
# trust.pem:
#
#   ossl-*.pdf      an unsigned placeholder signed with `openssl cms -sign
#                   -binary -outform DER` and patched in: RSA with its
#                   default rsaEncryption SignerInfo (SHA-256, -md sha384,
#                   sha512), PSS with a 20-octet salt, ECDSA P-256 / P-384,
#                   -noattr
#   pdfsig.pdf      `pdfsig -add-signature -nick` (NSS, BER indefinite lengths)
#   mutool.pdf      `mutool sign -s id.p12 -P pw` on the corpus's
#                   doc_to_sign.pdf (when FOLIVANE_CORPUS holds it)
#   ours.pdf        `folivane-tool sign` (ETSI.CAdES.detached)
#   expired.pdf     a leaf whose validity ended in 2021, /M inside it, from a
#                   CA of its own (valid 2019 to 2045, oldca.pem)
#   selfsigned.pdf  a self-signed leaf the database does not trust
# and of ossl-rsa, ossl-noattr, pdfsig, mutool and ours: NAME-tamper1.pdf and
# NAME-tamper2.pdf (one byte changed in the first or the second covered
# range), NAME-appended.pdf (28 bytes after %%EOF) and NAME-update.pdf (an
# incremental update that changes the first page's content); and
# NAME-cosigned.pdf and NAME-update-cosigned.pdf: NAME.pdf and
# NAME-update.pdf signed once more by `folivane-tool sign` with the second
# identity (the later signature alone follows the first one, or a change of
# the page and then the later signature).
#
# usage: make_corpus.sh FOLIVANE-TOOL SOURCE-DIR
set -euo pipefail
tool=$1
src=$2
corpus=${FOLIVANE_CORPUS:-$src/../corpus}
py=/usr/bin/python3
ph="$py $src/tests/signatures/placeholder.py"
sample=$src/tests/fixtures/sample.pdf

bash "$src/libs/pdf-sign/tests/make_identities.sh" >make.log 2>&1
printf 'pw\n' >pw.txt
mkdir -p nss
certutil -N -d sql:nss --empty-password
certutil -A -d sql:nss -n testca -t "CT,C,C" -i ca.pem

# ossl NAME KEY CERT [openssl cms options...]
ossl() {
  local name=$1 key=$2 cert=$3; shift 3
  $ph prepare "$sample" "$name.pdf" "$name.bin" --m "$(date -u +D:%Y%m%d%H%M%SZ)"
  openssl cms -sign -binary -outform DER -in "$name.bin" -signer "$cert" -inkey "$key" -certfile ca.pem \
    -out "$name.der" "$@"
  $ph embed "$name.pdf" "$name.der"
}
ossl ossl-rsa leaf.key leaf.pem
ossl ossl-rsa-sha384 leaf.key leaf.pem -md sha384
ossl ossl-rsa-sha512 leaf.key leaf.pem -md sha512
ossl ossl-pss20 leaf.key leaf.pem -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:20
ossl ossl-p256 p256.key p256.pem
ossl ossl-p384 p384.key p384.pem -md sha384
ossl ossl-noattr leaf.key leaf.pem -noattr

# An expired leaf (valid 2020 to 2021) from a CA valid since 2019, and a
# self-signed leaf.
$py - <<'PY'
import datetime
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])
ca_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
ca = (x509.CertificateBuilder().subject_name(name("Old Test CA")).issuer_name(name("Old Test CA"))
      .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
      .not_valid_before(datetime.datetime(2019, 1, 1)).not_valid_after(datetime.datetime(2045, 1, 1))
      .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
      .sign(ca_key, hashes.SHA256()))
key = serialization.load_pem_private_key(open("leaf.key", "rb").read(), None)
cert = (x509.CertificateBuilder().subject_name(name("Expired Signer")).issuer_name(ca.subject)
        .public_key(key.public_key()).serial_number(x509.random_serial_number())
        .not_valid_before(datetime.datetime(2020, 1, 1)).not_valid_after(datetime.datetime(2021, 1, 1))
        .add_extension(x509.KeyUsage(True, True, False, False, False, False, False, False, False), critical=True)
        .sign(ca_key, hashes.SHA256()))
open("oldca.pem", "wb").write(ca.public_bytes(serialization.Encoding.PEM))
open("expired.pem", "wb").write(cert.public_bytes(serialization.Encoding.PEM))
PY
certutil -A -d sql:nss -n oldca -t "CT,C,C" -i oldca.pem
cat ca.pem oldca.pem >trust.pem
$ph prepare "$sample" expired.pdf expired.bin --m D:20200601120000Z
openssl cms -sign -binary -outform DER -in expired.bin -signer expired.pem -inkey leaf.key -certfile oldca.pem \
  -out expired.der
$ph embed expired.pdf expired.der
openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 -subj "/CN=Self Signer" 2>/dev/null
ossl selfsigned self.key self.pem

pk12util -i leaf.p12 -d sql:nss -W pw -K "" >/dev/null 2>&1
nick=$(certutil -L -d sql:nss | grep ',u' | head -1 | sed 's/ \{2,\}.*//')
pdfsig -add-signature -nssdir sql:nss -nick "$nick" "$sample" pdfsig.pdf >/dev/null 2>&1
"$tool" sign "$sample" --p12 leaf.p12 --password-file pw.txt --out ours.pdf
peers="ossl-rsa ossl-noattr pdfsig ours"
if command -v mutool >/dev/null && [ -f "$corpus/real/npm-pdftron-samples/doc_to_sign.pdf" ]; then
  mutool sign -s leaf.p12 -P pw -o mutool.pdf "$corpus/real/npm-pdftron-samples/doc_to_sign.pdf" >/dev/null 2>&1
  [ -s mutool.pdf ] && peers="$peers mutool"
fi

for name in $peers; do
  $ph tamper "$name.pdf" "$name-tamper1.pdf" first
  $ph tamper "$name.pdf" "$name-tamper2.pdf" second
  cp "$name.pdf" "$name-appended.pdf"
  printf '%% appended: 28 bytes here!!\n' >>"$name-appended.pdf"
  $ph update "$name.pdf" "$name-update.pdf"
  "$tool" sign "$name.pdf" --p12 second.p12 --password-file pw.txt --out "$name-cosigned.pdf"
  "$tool" sign "$name-update.pdf" --p12 second.p12 --password-file pw.txt --out "$name-update-cosigned.pdf"
done
