#!/usr/bin/env bash
# Signature validation against independent peers, on the corpus that
# tests/signatures/make_corpus.sh makes (openssl, pdfsig, mutool and our
# own signatures, each also tampered with, extended and updated; an expired
# and a self-signed leaf):
#   - each signature's verdict of `folivane-tool verify --trust` matches
#     pdfsig's (-no-ocsp, the test CAs trusted in its NSS database), and its
#     exit status the verdicts: 0 when all are valid, 4 when one is not, 3
#     for a file without signatures;
#   - `openssl cms -verify -noverify` over the ranges that pikepdf reads back
#     agrees with our cryptographic result, and with -CAfile and -purpose
#     any with our path result;
#   - a signature followed by a later signature alone is valid, followed by
#     a change and then a later signature it is changed after signing;
#   - the corpus file waiver_withApprovalField_certified_approved.pdf (when
#     FOLIVANE_CORPUS, default the folder corpus beside SOURCE-DIR, holds it;
#     without it the run ends skipped, exit 77, once the rest passed): both signatures unknown and named without
#     its certificate; with it, both valid (the certification is followed
#     only by the approval signature); its unapproved twin, filled or
#     annotated and saved by the application, stays valid (the certification
#     permits it), and watermarked it is invalid.
#
# usage: verify_signatures.sh FOLIVANE-TOOL SOURCE-DIR
set -uo pipefail
tool=$1
src=$2
corpus=${FOLIVANE_CORPUS:-$src/../corpus}
for t in openssl pdfsig certutil pk12util jq; do
  command -v $t >/dev/null || { echo "no $t: skipped"; exit 77; }
done
/usr/bin/python3 -c 'import pikepdf, cryptography' 2>/dev/null || { echo "no pikepdf or cryptography: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
bash "$src/tests/signatures/make_corpus.sh" "$tool" "$src" >corpus.log 2>&1 || { cat corpus.log; exit 1; }
extract=$src/tools/folivane-tool/tests/extract_signature.py
# One pikepdf reader answers every signature of the loop below (a Python
# start per signature cost more than the checks).
coproc EXTRACT { exec /usr/bin/python3 "$extract" --serve 2>/dev/null; }
# Reads signature field $2 of $1 into the folder $3 as `extract --partial`
# does; fails when the reader refuses.
extract_into() {
  local answer
  printf '%s\t%s\t%s\n' "$1" "$3" "$2" >&"${EXTRACT[1]}" && IFS= read -r answer <&"${EXTRACT[0]}" && [[ "$answer" == "ok "* ]]
}
fails=0
passes=0
ok() { passes=$((passes + 1)); }
bad() { echo "FAIL $*"; fails=$((fails + 1)); }

# The block of signature N (from 1) in pdfsig's report (one run per file reports every signature).
sig_block() { awk -v n="Signature #$2:" '$0==n{on=1;next} /^Signature #/{on=0} on' <<<"$1"; }

# Whether our status fits pdfsig's block. pdfsig says "Not total document
# signed" of a signature that a later one follows: ours is valid when what
# follows is only that later signature (the named files below tell which),
# changed after signing otherwise; with no later signature covering the
# whole file (third argument "no") it can only be changed.
agrees() {
  local block=$1 status=$2 later_total=${3:-no}
  if grep -q "Digest Mismatch" <<<"$block"; then
    [ "$status" = "invalid: byte range digest mismatch — document modified" ]
  elif grep -q "Signature is Invalid" <<<"$block"; then
    [ "$status" = "invalid: cryptographic signature verification failed" ]
  elif grep -q "Signature is Valid." <<<"$block"; then
    if ! grep -q "Certificate is Trusted." <<<"$block"; then
      [[ "$status" == "unknown: "*certificate* ]]
    elif grep -q "Total document signed" <<<"$block"; then
      [ "$status" = "valid" ]
    elif [ "$later_total" = yes ] && [ "$status" = "valid" ]; then
      true
    else
      [[ "$status" == "unknown: valid, but the document was changed after signing"* ]]
    fi
  else
    return 1
  fi
}

files=(*.pdf)
[ ${#files[@]} -ge 25 ] && ok || bad "corpus: only ${#files[@]} files"
for f in "${files[@]}"; do
  ours=$("$tool" verify "$f" --trust trust.pem)
  exit_status=$?
  # One jq for the count, the exit status the verdicts call for (0 when
  # every document signature is valid, 4 when one is not, 3 without one)
  # and each signature's status and field name (a jq run costs more than
  # the rest).
  mapfile -t fields < <(jq -r 'length, ([.[] | select(.usage_rights | not) | .valid] |
    if length == 0 then 3 elif all then 0 else 4 end), (.[] | .status, .field_name)' <<<"$ours")
  count=${fields[0]:-0}
  [ "$count" -ge 1 ] && ok || bad "$f: no signature found (exit $exit_status)"
  [ "$exit_status" = "${fields[1]}" ] && ok || bad "$f: exit $exit_status, wanted ${fields[1]}: $ours"
  fields=("${fields[0]}" "${fields[@]:2}")
  # `verify` reads the file without the editing model; the open document's
  # command must answer the very same records.
  invoked=$(FOLIVANE_TRUST_BUNDLE=$dir/trust.pem "$tool" invoke --open "$f" verify_signatures '{}' 2>&1)
  [ "$(jq -c '.ok' <<<"$invoked" 2>/dev/null)" = "$(FOLIVANE_TRUST_BUNDLE=$dir/trust.pem "$tool" verify "$f" | jq -c .)" ] &&
    ok || bad "$f: verify and the open document's verify_signatures differ: $invoked"
  report=$(pdfsig -no-ocsp -nssdir sql:nss "$f" 2>&1)
  for ((i = 0; i < count; i++)); do
    status=${fields[2 * i + 1]}
    name=${fields[2 * i + 2]}
    block=$(sig_block "$report" $((i + 1)))
    later_total=no
    for ((j = i + 1; j < count; j++)); do
      grep -q "^  - Total document signed" <<<"$(sig_block "$report" $((j + 1)))" && later_total=yes
    done
    agrees "$block" "$status" $later_total && ok || bad "$f #$((i + 1)): ours '$status', pdfsig: $(grep -E 'Validation|signed' <<<"$block" | tr -d '\n')"
    grep -q "Signature Field Name: $name\$" <<<"$block" && ok || bad "$f #$((i + 1)): field name '$name'"

    # openssl over the ranges pikepdf reads.
    rm -rf x && mkdir x
    extract_into "$f" "$name" x || { bad "$f: extraction"; continue; }
    crypto_ok=no
    openssl cms -verify -noverify -binary -inform DER -in x/sig.der -content x/covered.bin -out /dev/null \
      >/dev/null 2>&1 && crypto_ok=yes
    path_ok=no
    openssl cms -verify -binary -inform DER -in x/sig.der -content x/covered.bin -CAfile trust.pem -purpose any \
      -out /dev/null >/dev/null 2>&1 && path_ok=yes
    ours_crypto=no
    [[ "$status" == valid || "$status" == "unknown: "* ]] && ours_crypto=yes
    ours_path=no
    [[ "$status" == valid || "$status" == "unknown: valid, but the document was changed after signing"* ]] &&
      ours_path=yes
    [ $crypto_ok = $ours_crypto ] && ok || bad "$f: openssl cryptographic result $crypto_ok, ours '$status'"
    # openssl checks the path at the current time, as we do; a certificate
    # valid only at the claimed signing time fails with both.
    [ $path_ok = $ours_path ] && ok || bad "$f: openssl path result $path_ok, ours '$status'"
  done
done

# A file without signatures answers [] with status 3 (pdfsig: "does not
# contain any signatures", status 2; our 2 is a wrong command line).
# pdfsig exits 0 whenever it lists signatures, even a broken one; ours
# exits 4 then.
"$tool" verify "$src/tests/fixtures/sample.pdf" >unsigned.json
exit_status=$?
[ "$exit_status" = 3 ] && [ "$(cat unsigned.json)" = "[]" ] && ok || bad "unsigned: exit $exit_status, $(cat unsigned.json)"
report=$(pdfsig "$src/tests/fixtures/sample.pdf" 2>&1)
exit_status=$?
[ "$exit_status" = 2 ] && grep -q "does not contain any signatures" <<<"$report" && ok ||
  bad "pdfsig on the unsigned sample: exit $exit_status, $report"
"$tool" verify ours-tamper1.pdf --trust trust.pem >/dev/null
exit_status=$?
[ "$exit_status" = 4 ] && ok || bad "tampered: exit $exit_status"
pdfsig -nocert ours-tamper1.pdf 2>&1 | grep -q "Digest Mismatch" && ok || bad "pdfsig does not see the tampered byte"

# A signature field the form does not list, only the page (as some signers
# write it): an update of ours-cosigned.pdf rewrites the catalog with
# /Fields naming the first field alone. Both signatures are still listed,
# by their field names as pdfsig lists them, and both were changed after
# signing (the form lost a field).
/usr/bin/python3 - ours-cosigned.pdf unlisted.pdf <<'PY'
import sys, pikepdf
src, dst = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
pdf = pikepdf.open(src)
root = pdf.Root
num = root.objgen[0]
form = pikepdf.Dictionary({k: v for k, v in root.AcroForm.items()})
form.Fields = pikepdf.Array([root.AcroForm.Fields[0]])
catalog = pikepdf.Dictionary({k: (form if k == "/AcroForm" else v) for k, v in root.items()})
body = b"\n%d 0 obj\n" % num + catalog.unparse() + b"\nendobj\n"
at = len(data) + 1
xref = len(data) + len(body)
prev = int(data[data.rindex(b"startxref") + 9:].split()[0])
trailer = pikepdf.Dictionary({k: v for k, v in pdf.trailer.items() if k not in ("/Prev", "/ID")})
trailer.Prev = prev
table = b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \ntrailer\n" % (num, at)
open(dst, "wb").write(data + body + table + trailer.unparse() + b"\nstartxref\n%d\n%%%%EOF\n" % xref)
PY
listed=$("$tool" verify unlisted.pdf --trust trust.pem | jq -r '[.[] | "\(.field_name) \(.status)"] | join("|")')
[[ "$listed" == "Signature1 unknown: valid, but the document was changed after signing"*"|Signature2 unknown: valid, but the document was changed after signing"* ]] &&
  ok || bad "a field only the page lists: $listed"
report=$(pdfsig -nocert unlisted.pdf 2>&1)
[ "$(grep -c 'Signature Field Name: Signature[12]$' <<<"$report")" = 2 ] && [ "$(grep -c 'Signature is Valid.' <<<"$report")" = 2 ] &&
  ok || bad "pdfsig on the field only the page lists: $report"

# Fault cases named by the corpus: PSS with salt 20, the rsaEncryption
# SignerInfos judged, the expired leaf, the self-signed one.
status_of() { "$tool" verify "$1" --trust trust.pem | jq -r ".[0].status"; }
[ "$(status_of ossl-pss20.pdf)" = valid ] && ok || bad "PSS with salt 20: $(status_of ossl-pss20.pdf)"
for f in ossl-rsa.pdf pdfsig.pdf ours.pdf; do
  [ "$(status_of $f)" = valid ] && ok || bad "$f: $(status_of $f)"
done
[ ! -f mutool.pdf ] || { [ "$(status_of mutool.pdf)" = valid ] && ok || bad "mutool.pdf: $(status_of mutool.pdf)"; }
# A signature followed only by a later signature is valid, as a whole-file
# signature is; followed by a change of the page and then a later signature,
# it was changed after signing. The later signature is valid in both.
peers_made=$(ls *-cosigned.pdf | grep -v -- '-update-cosigned.pdf$' | sed 's/-cosigned\.pdf$//')
[ -n "$peers_made" ] && ok || bad "corpus: no cosigned files"
for name in $peers_made; do
  statuses=$("$tool" verify "$name-cosigned.pdf" --trust trust.pem | jq -r '[.[].status] | join("|")')
  [ "$statuses" = "valid|valid" ] && ok || bad "$name-cosigned: $statuses"
  statuses=$("$tool" verify "$name-update-cosigned.pdf" --trust trust.pem | jq -r '[.[].status] | join("|")')
  [[ "$statuses" == "unknown: valid, but the document was changed after signing"*"|valid" ]] && ok ||
    bad "$name-update-cosigned: $statuses"
done
[ "$(status_of expired.pdf)" = "unknown: the signer's certificate has expired; the signing time is only claimed by the signer; revocation is not checked" ] &&
  ok || bad "expired: $(status_of expired.pdf)"
[[ "$(status_of selfsigned.pdf)" == "unknown: the signer's certificate could not be verified: self-signed certificate"* ]] &&
  ok || bad "self-signed: $(status_of selfsigned.pdf)"
# A signature named by the catalog's /Perms /UR3 (set by pikepdf) is a
# usage-rights signature; an ordinary one is not.
/usr/bin/python3 - ours.pdf ur3.pdf <<'PY'
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
sig = pdf.Root.AcroForm.Fields[0].V
pdf.Root.Perms = pikepdf.Dictionary(UR3=sig)
pdf.save(sys.argv[2])
PY
[ "$("$tool" verify ur3.pdf | jq -c '[.[].usage_rights]')" = "[true]" ] && ok || bad "UR3: $("$tool" verify ur3.pdf)"
# Reader enablement vouches for no signer: a file whose only signature is a
# usage-rights one has no signature to the exit status.
"$tool" verify ur3.pdf >/dev/null
exit_status=$?
[ "$exit_status" = 3 ] && ok || bad "UR3 alone: exit $exit_status"
[ "$("$tool" verify ours.pdf | jq -c '[.[].usage_rights]')" = "[false]" ] && ok || bad "ours: usage rights"
[ "$("$tool" invoke --open ur3.pdf verify_signatures '{}' | jq -c '[.ok[].usage_rights]')" = "[true]" ] && ok ||
  bad "UR3 through the open document"
# The command answers the same records.
invoked=$(FOLIVANE_TRUST_BUNDLE=$dir/trust.pem "$tool" invoke --open ours.pdf verify_signatures '{}' 2>&1)
[ "$(jq -c '.ok' <<<"$invoked" 2>/dev/null)" = "$(FOLIVANE_TRUST_BUNDLE=$dir/trust.pem "$tool" verify ours.pdf | jq -c .)" ] &&
  ok || bad "invoke verify_signatures: $invoked"
# Without --trust the test CA is no anchor: the application's sources are
# the system bundle and the user's file.
without=$(FOLIVANE_TRUST_BUNDLE=$dir/none.pem "$tool" verify ours.pdf)
exit_status=$?
[ "$exit_status" = 4 ] && jq -r '.[0].status' <<<"$without" | grep -q '^unknown: ' && ok ||
  bad "ours.pdf without the test CA: exit $exit_status, $without"
FOLIVANE_TRUST_BUNDLE=$dir/trust.pem "$tool" verify ours.pdf | jq -r '.[0].status' | grep -qx 'valid' && ok ||
  bad "ours.pdf with FOLIVANE_TRUST_BUNDLE"

waiver=$corpus/real/npm-pdftron-samples/waiver_withApprovalField_certified_approved.pdf
if [ -f "$waiver" ]; then
  mkdir -p w
  /usr/bin/python3 "$extract" "$waiver" w PDFTronApprovalSig >/dev/null
  openssl pkcs7 -inform DER -in w/sig.der -print_certs >apryse.pem
  cn=$(openssl x509 -in apryse.pem -noout -subject -nameopt multiline | sed -n 's/^ *commonName *= //p')
  without=$(FOLIVANE_TRUST_BUNDLE=$dir/none.pem "$tool" verify "$waiver")
  with=$("$tool" verify "$waiver" --trust apryse.pem)
  [ "$(jq -r '[.[].status | startswith("unknown: ")] | all' <<<"$without")" = true ] && ok ||
    bad "waiver without its certificate: $without"
  [ "$(jq -r --arg cn "$cn" '[.[].signer == $cn] | all' <<<"$without")" = true ] && ok ||
    bad "waiver: signer not '$cn': $without"
  [ "$(jq -r '[.[].timestamp | test("^D:20250505")] | all' <<<"$without")" = true ] && ok || bad "waiver: /M: $without"
  [ "$(jq -r '.[] | select(.field_name == "PDFTronApprovalSig") | .status' <<<"$with")" = valid ] && ok ||
    bad "waiver approval with its certificate: $with"
  [ "$(jq -r '.[] | select(.field_name == "PDFTronCertificationSig") | .status' <<<"$with")" = valid ] && ok ||
    bad "waiver certification: $with"
  # The same certification (/P 3) before approval, changed through the
  # application's own commands and incremental save: a field filled and a
  # note added are permitted (pdfsig: valid, not total document signed), a
  # watermark on the page is not.
  certified=${waiver%_approved.pdf}.pdf
  if [ -f "$certified" ]; then
    cert_case() {
      local label=$1 expect=$2 command=$3 json=$4 out
      "$tool" invoke --open "$certified" --save "$label.pdf" "$command" "$json" >/dev/null 2>&1 ||
        { bad "waiver $label: $command failed"; return; }
      out=$("$tool" verify "$label.pdf" --trust apryse.pem | jq -r '.[] | select(.field_name == "PDFTronCertificationSig") | "\(.later_changes) \(.status)"')
      [[ "$out" == "$expect"* ]] && ok || bad "waiver $label: '$out', wanted '$expect'"
      pdfsig -nocert "$label.pdf" 2>&1 | awk '/Field Name: PDFTronCertificationSig/{on=1} /^Signature #/{on=0} on' |
        grep -q "Not total document signed" && ok ||
        bad "waiver $label: pdfsig does not see the update"
    }
    cert_case filled "permitted valid" set_form_field_value '{"request":{"name":"asdf_test_field","value":"filled"}}'
    cert_case noted "permitted valid" add_comment_annotation '{"pageIndex":0,"x":100,"y":100,"text":"a note"}'
    cert_case watermarked "forbidden invalid: the document was changed after certification in a way the certification does not permit" \
      add_watermark '{"text":"DRAFT","opacity":0.3}'
  fi
else
  missing="$waiver"
fi

echo "$passes passed, $fails failed"
[ $fails -eq 0 ] || exit 1
# Without the corpus files the run did not check everything (make_corpus.sh
# signs doc_to_sign.pdf with mutool): skipped, not passed.
[ -f "$corpus/real/npm-pdftron-samples/doc_to_sign.pdf" ] ||
  missing="${missing:+$missing, }$corpus/real/npm-pdftron-samples/doc_to_sign.pdf"
if [ -n "${missing:-}" ]; then
  echo "skipped: corpus checks (no $missing)"
  exit 77
fi
