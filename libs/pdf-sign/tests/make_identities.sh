#!/usr/bin/env bash
# Makes the signing tests' identities in the current folder with openssl (and
# python3-cryptography for the bag orders openssl will not write): a CA, an
# RSA leaf "CN=José Signer" and P-256, P-384, P-521 and Ed25519 leaves, each
# exported with the password "pw"; an RC2-40 (-legacy) export, a
# certificates-only and a key-only file, a CA-first file and one whose key
# has no certificate among the file's.
#
# The leaves carry an extended key usage, an issuer link and a CRL
# distribution point (local addresses nothing fetches with pdfsig -no-ocsp):
# poppler 22.12 reads NSS's last error after the path check instead of its
# result, and a leaf without those extensions leaves "extension not found"
# there, which pdfsig reports as "Unknown issue with Certificate" although
# the path is good.
set -e
cat > leaf.ext <<'X'
keyUsage=critical,digitalSignature,nonRepudiation
extendedKeyUsage=emailProtection
authorityInfoAccess=caIssuers;URI:http://127.0.0.1:9/ca.cer
crlDistributionPoints=URI:http://127.0.0.1:9/ca.crl
X
ca() {  # ca NAME KEYSPEC
  openssl req -x509 -newkey "$2" -nodes -keyout "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$1 Test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}
leaf() {  # leaf NAME CA SUBJECT GENPKEY-ARGS...
  local name=$1 issuer=$2 subject=$3; shift 3
  openssl genpkey "$@" -out "$name.key"
  openssl req -new -key "$name.key" -out "$name.csr" -utf8 -subj "$subject"
  openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial -days 3650 \
    -extfile leaf.ext -out "$name.pem"
}
ca ca rsa:2048
leaf leaf ca "/CN=José Signer" -algorithm RSA -pkeyopt rsa_keygen_bits:2048
leaf p256 ca "/CN=P256 Signer" -algorithm EC -pkeyopt ec_paramgen_curve:P-256
leaf p384 ca "/CN=P384 Signer" -algorithm EC -pkeyopt ec_paramgen_curve:P-384
leaf p521 ca "/CN=P521 Signer" -algorithm EC -pkeyopt ec_paramgen_curve:P-521
leaf ed ca "/CN=Ed Signer" -algorithm ed25519
leaf second ca "/CN=Second Signer" -algorithm EC -pkeyopt ec_paramgen_curve:P-256
leaf other ca "/CN=Other Signer" -algorithm RSA -pkeyopt rsa_keygen_bits:2048
for n in leaf second p256 p384 p521 ed; do
  openssl pkcs12 -export -inkey $n.key -in $n.pem -certfile ca.pem -passout pass:pw -out $n.p12
done
openssl pkcs12 -export -legacy -inkey leaf.key -in leaf.pem -certfile ca.pem -passout pass:pw -out legacy.p12
openssl pkcs12 -export -nokeys -in leaf.pem -certfile ca.pem -passout pass:pw -out certs-only.p12
openssl pkcs12 -export -nocerts -inkey leaf.key -passout pass:pw -out key-only.p12
openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out leaf.p8
openssl x509 -in leaf.pem -outform DER -out leaf.der
/usr/bin/python3 - <<'PY'
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.serialization import pkcs12
def load(name):
    return (serialization.load_pem_private_key(open(name + ".key", "rb").read(), None),
            x509.load_pem_x509_certificate(open(name + ".pem", "rb").read()))
key, leaf = load("leaf")
_, ca = load("ca")
other_key, _ = load("other")
enc = serialization.BestAvailableEncryption(b"pw")
open("ca-first.p12", "wb").write(pkcs12.serialize_key_and_certificates(b"signer", key, None, [ca, leaf], enc))
open("cert-missing.p12", "wb").write(pkcs12.serialize_key_and_certificates(b"signer", other_key, None, [ca, leaf], enc))
PY
