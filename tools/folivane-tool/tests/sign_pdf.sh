#!/usr/bin/env bash
# Signing documents, checked with peer tools: pdfsig (poppler/NSS), openssl
# cms -verify over the byte ranges read back by pikepdf, qpdf --check, mutool
# sign -v, pdftotext/pdftoppm for the visible appearance. Identities are made
# here with openssl. The corpus files of the checks named "corpus" are used
# when FOLIVANE_CORPUS (default: the folder corpus beside SOURCE-DIR) holds
# them; without them the run ends skipped (exit 77) once the rest passed.
#
# usage: sign_pdf.sh FOLIVANE-TOOL SOURCE-DIR
set -uo pipefail
tool=$1
src=$2
corpus=${FOLIVANE_CORPUS:-$src/../corpus}
for t in openssl pdfsig certutil pk12util qpdf jq; do
  command -v $t >/dev/null || { echo "no $t: skipped"; exit 77; }
done
/usr/bin/python3 -c 'import pikepdf' 2>/dev/null || { echo "no pikepdf: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
bash "$src/libs/pdf-sign/tests/make_identities.sh" >make.log 2>&1 || { cat make.log; exit 1; }
printf 'pw\n' >pw.txt
printf 'user\n' >user.txt
mkdir nss
certutil -N -d sql:nss --empty-password
certutil -A -d sql:nss -n testca -t "CT,C,C" -i ca.pem
extract=$src/tools/folivane-tool/tests/extract_signature.py
# One pikepdf reader answers every signature read back below (a Python start
# per signature cost more than the checks).
coproc EXTRACT { exec /usr/bin/python3 "$extract" --serve 2>/dev/null; }
# Reads the last signature of $1 into the folder $2 as `extract` does without
# --partial, with the user password $3 if given: prints "NAME SECONDS", or
# the reader's refusal and fails.
extract_whole() {
  local answer
  printf '%s\t%s\t\twhole\t%s\n' "$1" "$2" "${3:-}" >&"${EXTRACT[1]}" && IFS= read -r answer <&"${EXTRACT[0]}" ||
    { echo "the reader stopped"; return 1; }
  [[ "$answer" == "ok "* ]] || { echo "$answer"; return 1; }
  echo "${answer#ok }"
}
sample=$src/tests/fixtures/sample.pdf
fails=0
passes=0
# A check whose peer (mutool) or corpus file is missing leaves the run
# skipped (exit 77), never passed.
skipped=""
not_run() { skipped="${skipped:+$skipped, }$*"; }
ok() { passes=$((passes + 1)); }
bad() { echo "FAIL $*"; fails=$((fails + 1)); }

# pdfsig's report for FILE, and for signature N (from 1) its block.
sig_block() { pdfsig -no-ocsp -nssdir sql:nss "$1" 2>&1 | awk -v n="Signature #$2:" '$0==n{on=1;next} /^Signature #/{on=0} on'; }
sig_count() { pdfsig -no-ocsp -nssdir sql:nss "$1" 2>/dev/null | grep -c '^Signature #'; }

# Every check of one signed output: IN OUT [N: our signature's number, default the last].
check_signed() {
  local in=$1 out=$2 label=$3
  local n; n=$(sig_count "$out")
  local block; block=$(sig_block "$out" "$n")
  grep -q "Signature is Valid." <<<"$block" && ok || bad "$label: pdfsig: $block"
  grep -q "Certificate is Trusted." <<<"$block" && ok || bad "$label: pdfsig does not trust the signer: $block"
  grep -q "Total document signed" <<<"$block" && ok || bad "$label: not total document signed"
  # Our own validation agrees (an encrypted input's /Contents read in clear).
  local ours; ours=$("$tool" verify "$out" --trust ca.pem | jq -r '.[-1].status')
  [ "$ours" = valid ] && ok || bad "$label: our verdict '$ours'"
  # Every earlier signature stays valid.
  for ((i = 1; i < n; i++)); do
    local earlier; earlier=$(sig_block "$out" $i)
    grep -q "is not signed" <<<"$earlier" && continue  # an empty field
    grep -q "Signature is Valid." <<<"$earlier" && ok || bad "$label: earlier signature $i no longer valid"
  done
  cmp -s -n "$(stat -c%s "$in")" "$in" "$out" && ok || bad "$label: the input is not a prefix of the output"
  mkdir -p x && rm -f x/*
  local read; read=$(extract_whole "$out" x) || { bad "$label: byte ranges: $read"; return; }
  local when=${read##* }
  openssl cms -verify -binary -inform DER -in x/sig.der -content x/covered.bin -CAfile ca.pem -purpose any \
    -out /dev/null 2>&1 | grep -q "CMS Verification successful" && ok || bad "$label: openssl cms -verify"
  openssl cms -verify -binary -inform DER -in x/sig.der -content x/covered.bin -CAfile ca.pem -purpose any \
    -attime "$when" -out /dev/null 2>&1 | grep -q "CMS Verification successful" && ok || bad "$label: -attime $when"
  qpdf --check "$out" >qpdf.log 2>&1
  [ $? -eq 0 ] && grep -q "No syntax or stream encoding errors found" qpdf.log && ok ||
    bad "$label: qpdf --check: $(tail -3 qpdf.log)"
  if command -v mutool >/dev/null; then
    mutool sign -v "$out" 2>&1 | grep -q "The document is unchanged since signing." && ok || bad "$label: mutool sign -v"
  else
    skipped="mutool sign -v"
  fi
}

invoke_sign() {  # IN CERT PASSWORD REASON OUT [--password P]
  local in=$1 cert=$2 pass=$3 reason=$4 out=$5; shift 5
  "$tool" invoke --open "$in" "$@" sign_pdf \
    "{\"certPath\":\"$cert\",\"password\":\"$pass\",\"reason\":\"$reason\",\"outputPath\":\"$out\"}" 2>&1
}

# 1. A one-page file through the command, with the application's options.
invoke_sign "$sample" "$dir/leaf.p12" pw "Approved" "$dir/one.pdf" >one.log
grep -q '"ok":null' one.log && ok || bad "command: $(cat one.log)"
check_signed "$sample" one.pdf "one page"
grep -q 'Signature Field Name: Signature1' <(sig_block one.pdf 1) && ok || bad "one page: field name"
grep -q 'ETSI.CAdES.detached' <(sig_block one.pdf 1) && ok || bad "one page: sub-filter"

# 2. Visible, through the tool.
"$tool" sign "$sample" --p12 leaf.p12 --password-file pw.txt --reason "Checked" --visible 1,50,50,250,100 \
  --out visible.pdf || bad "tool sign --visible"
check_signed "$sample" visible.pdf "visible"
pdftotext -f 1 -l 1 -x 50 -y 0 -W 2000 -H 2000 visible.pdf - 2>/dev/null | grep -q "Signed by: José Signer" && ok ||
  bad "visible: pdftotext does not find the signer line"
pdftotext -f 1 -l 1 visible.pdf - 2>/dev/null | grep -q "Reason: Checked" && ok || bad "visible: reason line"
# The box and its text are drawn, by poppler and by our own renderer.
box_drawn() {  # PNG: a border around 50,50 .. 250,100 (points) and ink inside
  /usr/bin/python3 - "$1" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("L")
w, h = im.size
s = 150 / 72
# The box 50,50 .. 250,100 in points; page height from the picture.
x0, x1 = int(50 * s), int(250 * s)
top, bottom = h - int(100 * s), h - int(50 * s)
dark = lambda x, y: any(im.getpixel((x + dx, y + dy)) < 128 for dx in (-2, -1, 0, 1, 2) for dy in (-2, -1, 0, 1, 2))
edges = [dark((x0 + x1) // 2, top), dark((x0 + x1) // 2, bottom), dark(x0, (top + bottom) // 2), dark(x1, (top + bottom) // 2)]
inside = sum(im.getpixel((x, y)) < 128 for x in range(x0 + 5, x1 - 5) for y in range(top + 5, bottom - 5))
sys.exit(0 if all(edges) and inside > 20 else 1)
PY
}
pdftoppm -r 150 -f 1 -l 1 -png visible.pdf page >/dev/null 2>&1
box_drawn page-1.png && ok || bad "visible: no border in the widget box (pdftoppm)"
"$tool" render visible.pdf --dpi 150 --out ours-render --first 1 --last 1 >/dev/null 2>&1
box_drawn ours-render/page-1.png && ok || bad "visible: no border in the widget box (our renderer)"

# 3. A second signature with a second identity.
"$tool" sign visible.pdf --p12 second.p12 --password-file pw.txt --out twice.pdf || bad "second signature"
check_signed visible.pdf twice.pdf "second signature"
grep -q "Not total document signed" <(sig_block twice.pdf 1) && ok || bad "twice: the first should not cover the file"
grep -q 'Signature Field Name: Signature2' <(sig_block twice.pdf 2) && ok || bad "twice: the second is not Signature2"

# 4. An input that holds its own run of "<" + 16384 zeros + ">".
/usr/bin/python3 - "$sample" zeros-in.pdf <<'PY'
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
extra = pikepdf.Stream(pdf, b"% <" + b"0" * 16384 + b">\n")
page.obj.Contents = pikepdf.Array([page.obj.Contents, extra]) if "/Contents" in page.obj else extra
pdf.save(sys.argv[2], compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)
PY
grep -c "<$(printf '0%.0s' $(seq 16384))>" zeros-in.pdf >/dev/null && ok || bad "zeros fixture lacks its run"
"$tool" sign zeros-in.pdf --p12 leaf.p12 --password-file pw.txt --out zeros.pdf || bad "sign zeros fixture"
check_signed zeros-in.pdf zeros.pdf "own zeros run"

# 5. Peer signatures stay valid after ours: poppler/NSS (BER CMS).
pk12util -i leaf.p12 -d sql:nss -W pw -K "" >/dev/null 2>&1
nick=$(certutil -L -d sql:nss | grep ',u' | head -1 | sed 's/ \{2,\}.*//')
if pdfsig -add-signature -nssdir sql:nss -nick "$nick" "$sample" peer.pdf >/dev/null 2>&1; then
  "$tool" sign peer.pdf --p12 second.p12 --password-file pw.txt --out peer-ours.pdf || bad "sign after pdfsig"
  check_signed peer.pdf peer-ours.pdf "after pdfsig"
else
  bad "pdfsig -add-signature failed"
fi

# 5b. A file that opens only with its user password, signed by poppler, then
# commented and saved in place by the application: the save appends an
# encrypted update to the signed bytes (it re-reads the signed revision with
# the key the open decoded), so the signature stays valid over its revision.
while read -r label how; do
  rm -f enc.pdf enc-signed.pdf
  # shellcheck disable=SC2086
  qpdf --allow-weak-crypto --encrypt user owner $how -- "$sample" enc.pdf || { bad "$label: qpdf --encrypt"; continue; }
  pdfsig -add-signature -nssdir sql:nss -nick "$nick" -upw user enc.pdf enc-signed.pdf >/dev/null 2>&1 ||
    { bad "$label: pdfsig -add-signature -upw"; continue; }
  cp enc-signed.pdf enc-saved.pdf
  # The window's own save command, over the file the document was opened from.
  "$tool" invoke --open "$dir/enc-saved.pdf" --password user add_comment_annotation \
    '{"pageIndex":0,"x":100,"y":100,"text":"Checked by the reviewer"}' save_pdf "{\"path\":\"$dir/enc-saved.pdf\"}" \
    >enc.log 2>&1
  grep -q '{"command":"save_pdf","ok":null}' enc.log && ok || bad "$label: the save failed: $(cat enc.log)"
  cmp -s -n "$(stat -c %s enc-signed.pdf)" enc-signed.pdf enc-saved.pdf &&
    [ "$(stat -c %s enc-saved.pdf)" -gt "$(stat -c %s enc-signed.pdf)" ] && ok ||
    bad "$label: not an update appended to the signed bytes"
  report=$(pdfsig -no-ocsp -nssdir sql:nss -upw user enc-saved.pdf 2>&1)
  grep -q "Signature is Valid." <<<"$report" && grep -q "Not total document signed" <<<"$report" && ok ||
    bad "$label: pdfsig -upw: $report"
  qpdf --check --password=user enc-saved.pdf >qpdf.log 2>&1 && ! grep -q WARNING qpdf.log && ok ||
    bad "$label: qpdf --check --password: $(tail -3 qpdf.log)"
  [ "$(pdftotext -upw user enc-saved.pdf -)" = "$(pdftotext -upw user enc-signed.pdf -)" ] && ok ||
    bad "$label: pdftotext -upw reads another text"
  pdfinfo enc-saved.pdf >/dev/null 2>&1 && bad "$label: the saved file opens without a password" || ok
  comments=$(/usr/bin/python3 -c '
import sys, pikepdf
with pikepdf.open(sys.argv[1], password="user") as pdf:
    print(sum(str(a.get("/Contents", "")) == "Checked by the reviewer" for a in pdf.pages[0].get("/Annots", [])))
' enc-saved.pdf 2>&1)
  [ "$comments" = 1 ] && ok || bad "$label: pikepdf finds $comments comments on page 1"
done <<'EOF2'
aes-256 256
aes-128 128 --use-aes=y
rc4-128 128 --use-aes=n
EOF2

# 5c. Signing a file that opens only with its user password, opened with it:
# the signature is appended under the file's own key (its strings encrypted,
# its /Contents in the clear), every earlier signature stays valid, and the
# session's own verdict reads the signed file with the kept key.
check_user_signed() {  # IN OUT LABEL SIGNATURES
  local in=$1 out=$2 label=$3 want=$4
  cmp -s -n "$(stat -c %s "$in")" "$in" "$out" && [ "$(stat -c %s "$out")" -gt "$(stat -c %s "$in")" ] && ok ||
    bad "$label: not an update appended to the input"
  local report; report=$(pdfsig -no-ocsp -nssdir sql:nss -upw user "$out" 2>&1)
  [ "$(grep -c '^Signature #' <<<"$report")" = "$want" ] &&
    [ "$(grep -c 'Signature is Valid.' <<<"$report")" = "$want" ] && ok || bad "$label: pdfsig -upw: $report"
  grep -q "Total document signed" <<<"$(awk -v n="Signature #$want:" '$0==n{on=1;next} on' <<<"$report")" && ok ||
    bad "$label: ours does not cover the file"
  pdfinfo "$out" >/dev/null 2>&1 && bad "$label: opens without a password" || ok
  # Our own verdict from the command line, given the password as sign takes
  # it: every signature valid, the last one over the whole file.
  local ours; ours=$("$tool" verify "$out" --input-password-file user.txt --trust ca.pem 2>&1)
  [ "$(jq '[.[] | select(.valid)] | length' <<<"$ours" 2>/dev/null)" = "$want" ] &&
    [ "$(jq -r '.[-1].changed_after' <<<"$ours" 2>/dev/null)" = false ] && ok ||
    bad "$label: verify --input-password-file: $ours"
  qpdf --check --password=user "$out" >qpdf.log 2>&1 && ! grep -q WARNING qpdf.log && ok ||
    bad "$label: qpdf --check --password: $(tail -3 qpdf.log)"
  a=$(qpdf --password=user --show-encryption "$in" | grep -E '^R = |^P = |^stream encryption|^string encryption')
  b=$(qpdf --password=user --show-encryption "$out" | grep -E '^R = |^P = |^stream encryption|^string encryption')
  [ -n "$a" ] && [ "$a" = "$b" ] && ok || bad "$label: encryption changed: '$a' -> '$b'"
  [ "$(pdftotext -upw user "$out" -)" = "$(pdftotext -upw user "$in" -)" ] && ok ||
    bad "$label: pdftotext -upw reads another text"
  # The reason is an encrypted string: it is not in the file as written.
  grep -qa "Checked under password" "$out" && bad "$label: the signature's reason is in plaintext" || ok
  mkdir -p x && rm -f x/*
  local read; read=$(extract_whole "$out" x user) || { bad "$label: byte ranges: $read"; return; }
  openssl cms -verify -binary -inform DER -in x/sig.der -content x/covered.bin -CAfile ca.pem -purpose any \
    -out /dev/null 2>&1 | grep -q "CMS Verification successful" && ok || bad "$label: openssl cms -verify"
}
sign_json="{\"certPath\":\"$dir/leaf.p12\",\"password\":\"pw\",\"reason\":\"Checked under password\",\"outputPath\":"
while read -r label how; do
  rm -f enc.pdf enc-signed.pdf up-*.pdf
  # shellcheck disable=SC2086
  qpdf --allow-weak-crypto --encrypt user owner $how -- "$sample" enc.pdf || { bad "$label: qpdf --encrypt"; continue; }
  pdfsig -add-signature -nssdir sql:nss -nick "$nick" -upw user enc.pdf enc-signed.pdf >/dev/null 2>&1 ||
    { bad "$label: pdfsig -add-signature -upw"; continue; }
  # Unsigned, as opened; signed by poppler before; edited before signing.
  # The signed file carries on as the open document: a comment on it is
  # saved as an update under the same key.
  FOLIVANE_TRUST_BUNDLE=$dir/ca.pem "$tool" invoke --open "$dir/enc.pdf" --password user \
    sign_pdf "$sign_json\"$dir/up-plain.pdf\"}" verify_signatures '{}' add_comment_annotation \
    '{"pageIndex":0,"x":100,"y":100,"text":"Checked by the reviewer"}' save_pdf "{\"path\":\"$dir/up-saved.pdf\"}" \
    >up.log 2>&1
  grep -q '{"command":"sign_pdf","ok":null}' up.log && ok || bad "$label: signing: $(cat up.log)"
  [ "$(grep '"command":"verify_signatures"' up.log | jq '[.ok[] | select(.valid)] | length')" = 1 ] && ok ||
    bad "$label: the session's verdict: $(cat up.log)"
  [ -s up-plain.pdf ] && check_user_signed enc.pdf up-plain.pdf "$label as opened" 1
  grep -q '{"command":"save_pdf","ok":null}' up.log && cmp -s -n "$(stat -c %s up-plain.pdf)" up-plain.pdf up-saved.pdf &&
    ok || bad "$label: the comment after signing: $(cat up.log)"
  report=$(pdfsig -no-ocsp -nssdir sql:nss -upw user up-saved.pdf 2>&1)
  grep -q "Signature is Valid." <<<"$report" && grep -q "Not total document signed" <<<"$report" && ok ||
    bad "$label: saved after signing: pdfsig -upw: $report"
  FOLIVANE_TRUST_BUNDLE=$dir/ca.pem "$tool" invoke --open "$dir/enc-signed.pdf" --password user \
    sign_pdf "$sign_json\"$dir/up-twice.pdf\"}" verify_signatures '{}' >up.log 2>&1
  grep -q '{"command":"sign_pdf","ok":null}' up.log && ok || bad "$label: signing the signed: $(cat up.log)"
  [ "$(grep '"command":"verify_signatures"' up.log | jq '[.ok[] | select(.valid)] | length')" = 2 ] && ok ||
    bad "$label: the session's verdict on two: $(cat up.log)"
  [ -s up-twice.pdf ] && check_user_signed enc-signed.pdf up-twice.pdf "$label after pdfsig" 2
  "$tool" invoke --open "$dir/enc.pdf" --password user add_comment_annotation \
    '{"pageIndex":0,"x":100,"y":100,"text":"Checked by the reviewer"}' sign_pdf "$sign_json\"$dir/up-edited.pdf\"}" \
    >up.log 2>&1
  grep -q '{"command":"sign_pdf","ok":null}' up.log && ok || bad "$label: signing after an edit: $(cat up.log)"
  if [ -s up-edited.pdf ]; then
    report=$(pdfsig -no-ocsp -nssdir sql:nss -upw user up-edited.pdf 2>&1)
    grep -q "Signature is Valid." <<<"$report" && grep -q "Total document signed" <<<"$report" && ok ||
      bad "$label edited: pdfsig -upw: $report"
    qpdf --check --password=user up-edited.pdf >qpdf.log 2>&1 && ! grep -q WARNING qpdf.log && ok ||
      bad "$label edited: qpdf --check --password: $(tail -3 qpdf.log)"
    pdfinfo up-edited.pdf >/dev/null 2>&1 && bad "$label edited: opens without a password" || ok
  fi

  # The command line reads the input's password from a file, as it reads
  # the identity's, and signs under the file's key as the application does.
  rm -f cli-signed.pdf cli-twice.pdf
  "$tool" sign enc.pdf --p12 leaf.p12 --password-file pw.txt --input-password-file user.txt \
    --reason "Checked under password" --out cli-signed.pdf 2>cli.log || bad "$label: sign --input-password-file: $(cat cli.log)"
  [ -s cli-signed.pdf ] && check_user_signed enc.pdf cli-signed.pdf "$label command line" 1
  "$tool" sign enc-signed.pdf --p12 second.p12 --password-file pw.txt --input-password-file user.txt \
    --reason "Checked under password" --out cli-twice.pdf 2>cli.log || bad "$label: sign the signed: $(cat cli.log)"
  [ -s cli-twice.pdf ] && check_user_signed enc-signed.pdf cli-twice.pdf "$label command line after pdfsig" 2
  rm -f cli-plain.pdf
  qpdf --password=user --decrypt cli-signed.pdf cli-plain.pdf && pdfinfo cli-plain.pdf >/dev/null 2>&1 &&
    [ "$(pdftotext cli-plain.pdf -)" = "$(pdftotext -upw user enc.pdf -)" ] && ok ||
    bad "$label: qpdf --password --decrypt of the signed file"

  # 5d. Removing the password of a signed file cannot be saved over it: an
  # update stays under the file's key, and a whole rewrite breaks the
  # signature. The refusal says so and leaves the file alone; the copy
  # without the signature is written in the clear.
  cp enc-signed.pdf rm.pdf
  "$tool" invoke --open "$dir/rm.pdf" --password owner decrypt_pdf '{}' save_pdf "{\"path\":\"$dir/rm.pdf\"}" \
    >rm.log 2>&1
  grep -q '"error":"signed-document-password-removed: this document is signed, and removing its password means' rm.log &&
    ok || bad "$label: removing the password: $(cat rm.log)"
  cmp -s rm.pdf enc-signed.pdf && ok || bad "$label: the refused save changed the file"
  rm -f rm-copy.pdf
  "$tool" invoke --open "$dir/rm.pdf" --password owner --save-unsigned "$dir/rm-copy.pdf" decrypt_pdf '{}' \
    >rm.log 2>&1 || bad "$label: the copy without the signature: $(cat rm.log)"
  pdfinfo rm-copy.pdf >/dev/null 2>&1 && ok || bad "$label: the copy still needs a password"
  # The field stays, without its value.
  ! grep -qa /ByteRange rm-copy.pdf && ! pdfsig -nssdir sql:nss rm-copy.pdf 2>&1 | grep -q 'Signature is' && ok ||
    bad "$label: the copy still carries a signature"
  [ "$(pdftotext rm-copy.pdf - 2>/dev/null)" = "$(pdftotext -upw user enc-signed.pdf -)" ] && ok ||
    bad "$label: the copy reads another text"
done <<'EOF2'
aes-256 256
aes-128 128 --use-aes=y
rc4-128 128 --use-aes=n
EOF2
# A file protected only by its owner password opens without one, and its
# password is removed with it: the save that kept the encryption while the
# user had removed it is refused as well.
qpdf --encrypt "" owner 256 -- "$sample" oo.pdf
pdfsig -add-signature -nssdir sql:nss -nick "$nick" oo.pdf oo-signed.pdf >/dev/null 2>&1 || bad "owner only: pdfsig"
cp oo-signed.pdf oo-rm.pdf
"$tool" invoke --open "$dir/oo-rm.pdf" --password owner decrypt_pdf '{}' save_pdf "{\"path\":\"$dir/oo-rm.pdf\"}" \
  >rm.log 2>&1
grep -q '"error":"signed-document-password-removed: ' rm.log && cmp -s oo-rm.pdf oo-signed.pdf && ok ||
  bad "owner only: removing the password: $(cat rm.log)"

# 5e. An XFA form that opens only with its user password is laid out by
# opening its bytes again with that password: once signed in the session, it
# keeps its laid-out pages (not the one fallback page the file stores), and
# its PDF/A copy holds them, as pdfinfo and pdftotext read it.
/usr/bin/python3 - xfa.pdf <<'EOF2'
import sys, pikepdf
from pikepdf import Name, Dictionary, Array
rows = "".join(f'<field name="row{i}" w="300pt" h="40pt"><ui><textEdit/></ui>'
               f'<caption><value><text>Row {i}</text></value></caption></field>' for i in range(40))
xdp = ('<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'
       '<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="tb">'
       '<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>'
       '<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>' + rows +
       '</subform></template></xdp:xdp>')
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
pdf.pages[0].Resources = Dictionary(Font=Dictionary(F1=font))
pdf.pages[0].Contents = pdf.make_stream(b"BT /F1 12 Tf 72 720 Td (Please wait...) Tj ET")
pdf.Root.AcroForm = Dictionary(Fields=Array([]), XFA=pdf.make_stream(xdp.encode()),
                               DR=Dictionary(Font=Dictionary(Helv=font)))
pdf.save(sys.argv[1])
EOF2
qpdf --encrypt user owner 256 -- xfa.pdf xfa-enc.pdf
rm -f xfa-signed.pdf xfa-a.pdf
"$tool" invoke --open "$dir/xfa-enc.pdf" --password user get_document_info '{}' \
  sign_pdf "$sign_json\"$dir/xfa-signed.pdf\"}" get_document_info '{}' \
  convert_to_pdfa "{\"level\":\"2b\",\"outputPath\":\"$dir/xfa-a.pdf\"}" >xfa.log 2>&1
counts=$(grep '"command":"get_document_info"' xfa.log | jq -r '.ok.page_count' | tr '\n' ' ')
[ "$counts" = "3 3 " ] && ok || bad "signed XFA form: laid-out pages before and after signing '$counts': $(head -c 600 xfa.log)"
report=$(pdfsig -no-ocsp -nssdir sql:nss -upw user xfa-signed.pdf 2>&1)
grep -q "Signature is Valid." <<<"$report" && grep -q "Total document signed" <<<"$report" && ok ||
  bad "signed XFA form: pdfsig -upw: $report"
[ "$(pdfinfo xfa-a.pdf 2>/dev/null | awk '/^Pages:/{print $2}')" = 3 ] &&
  pdftotext xfa-a.pdf - 2>/dev/null | grep -q "Row 39" && ok ||
  bad "signed XFA form: the PDF/A copy does not hold the laid-out pages: $(pdfinfo xfa-a.pdf 2>&1 | grep Pages)"

# The command line without the input's password, or with a wrong one: the
# refusal says which, and nothing is written.
qpdf --encrypt user owner 256 -- "$sample" cli-enc.pdf
printf 'wrong\n' >wrong.txt
rm -f cli-none.pdf cli-wrong.pdf
"$tool" sign cli-enc.pdf --p12 leaf.p12 --password-file pw.txt --out cli-none.pdf 2>cli.log
[ $? -eq 1 ] && grep -qF '"message":"the document is encrypted: give its password in a file with --input-password-file"' cli.log &&
  ok || bad "no input password: $(cat cli.log)"
"$tool" sign cli-enc.pdf --p12 leaf.p12 --password-file pw.txt --input-password-file wrong.txt --out cli-wrong.pdf \
  2>cli.log
[ $? -eq 1 ] && grep -qF '"message":"the password does not open this document"' cli.log && ok ||
  bad "wrong input password: $(cat cli.log)"
[ ! -e cli-none.pdf ] && [ ! -e cli-wrong.pdf ] && ok || bad "a refused command-line signature wrote its output"
# The owner password opens it too; the output keeps both.
printf 'owner\n' >owner.txt
"$tool" sign cli-enc.pdf --p12 leaf.p12 --password-file pw.txt --input-password-file owner.txt \
  --reason "Checked under password" --out cli-owner.pdf 2>cli.log || bad "owner input password: $(cat cli.log)"
[ -s cli-owner.pdf ] && check_user_signed cli-enc.pdf cli-owner.pdf "command line, owner password" 1
# verify reads the password as sign does, and refuses in the same words
# without it or with a wrong one (nothing on standard output).
for case in "none:the document is encrypted: give its password in a file with --input-password-file" \
  "wrong.txt:the password does not open this document" "owner.txt:"; do
  file=${case%%:*} want=${case#*:}
  opts=()
  [ "$file" = none ] || opts=(--input-password-file "$file")
  "$tool" verify cli-owner.pdf "${opts[@]}" --trust ca.pem >verify.json 2>cli.log
  status=$?
  if [ -n "$want" ]; then
    [ $status -eq 1 ] && [ ! -s verify.json ] && grep -qF "\"message\":\"$want\"" cli.log && ok ||
      bad "verify, input password $file: exit $status: $(cat cli.log verify.json)"
  else
    [ $status -eq 0 ] && [ "$(jq -r '.[-1].status' verify.json)" = valid ] && ok ||
      bad "verify, input password $file: exit $status: $(cat cli.log verify.json)"
  fi
done

# 6. Refusals: nothing written, the texts of the failure table.
# A truncated file the viewer still opens (its table rebuilt) has nothing an
# update could be appended to: it is signed only as its repaired copy, once
# the user agreed ("repair"); one cut before its objects does not load.
head -c 400 "$sample" >trunc.pdf
invoke_sign trunc.pdf "$dir/leaf.p12" pw "" "$dir/t.pdf" >t.log
grep -q '"error":"This file is damaged; it has to be saved repaired before it can be signed."' t.log && ok ||
  bad "truncated: $(cat t.log)"
head -c 40 "$sample" >cut.pdf
"$tool" sign cut.pdf --p12 leaf.p12 --password-file pw.txt --out t2.pdf 2>t2.log
grep -q 'CMS build error: load: ' t2.log && ok || bad "cut: $(cat t2.log)"
[ ! -e t.pdf ] && [ ! -e t2.pdf ] && ok || bad "truncated: output written"
invoke_sign "$sample" "$dir/leaf.p12" nope "" "$dir/w.pdf" >w.log
grep -q 'Failed to load PKCS#12 certificate: PKCS#12 load error: MAC verification failed (wrong password?)' w.log && ok ||
  bad "wrong password: $(cat w.log)"
cp leaf.pem leaf.cer
invoke_sign "$sample" "$dir/leaf.cer" pw "" "$dir/c.pdf" >c.log
grep -q "Unsupported file extension '.cer'" c.log && ok || bad "cer: $(cat c.log)"
[ ! -e w.pdf ] && [ ! -e c.pdf ] && ok || bad "refusal wrote a file"
# A chain too long for the 8192 bytes of room: ten certificates of 2048-bit
# RSA keys, all of one key (each new key cost more than the rest of this case).
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out filler.key 2>/dev/null
for i in $(seq 10); do
  openssl req -x509 -key filler.key -subj "/CN=Filler $i" -days 30 2>/dev/null
done >fillers.pem
cat ca.pem fillers.pem >long-chain.pem
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile long-chain.pem -passout pass:pw -out long.p12
invoke_sign "$sample" "$dir/long.p12" pw "" "$dir/l.pdf" >l.log
grep -qE 'Failed to sign PDF: CMS build error: CMS signature \([0-9]+ bytes\) exceeds placeholder \(8192 bytes\)' l.log &&
  ok || bad "long chain: $(cat l.log)"
[ ! -e l.pdf ] && ok || bad "long chain: output written"

# 7. Corpus files.
pdftron=$corpus/real/npm-pdftron-samples
if [ -f "$pdftron/doc_to_sign.pdf" ]; then
  invoke_sign "$pdftron/doc_to_sign.pdf" "$dir/leaf.p12" pw "Approved" "$dir/dts.pdf" >dts.log
  check_signed "$pdftron/doc_to_sign.pdf" dts.pdf "doc_to_sign"
  grep -q 'Signature Field Name: Signature2' <(sig_block dts.pdf "$(sig_count dts.pdf)") && ok ||
    bad "doc_to_sign: our field should be Signature2"
  if ! command -v mutool >/dev/null; then
    not_run "signing after mutool (mutool is not installed)"
  else
    # Without object numbers mutool signs every empty signature field.
    mutool sign -s "$dir/leaf.p12" -P pw -o mu.pdf "$pdftron/doc_to_sign.pdf" >/dev/null 2>&1
    if [ -s mu.pdf ]; then
      "$tool" sign mu.pdf --p12 second.p12 --password-file pw.txt --out mu-ours.pdf || bad "sign after mutool"
      check_signed mu.pdf mu-ours.pdf "after mutool"
    else
      bad "mutool sign made no file"
    fi
  fi
  invoke_sign "$pdftron/waiver_withApprovalField_certified.pdf" "$dir/leaf.p12" pw "" "$dir/cert.pdf" >cert.log
  check_signed "$pdftron/waiver_withApprovalField_certified.pdf" cert.pdf "certified (P 3)"
else
  not_run "corpus signing (no $pdftron/doc_to_sign.pdf)"
fi
big=$corpus/real/glpk-doc/graphs.pdf
if [ -f "$big" ]; then
  invoke_sign "$big" "$dir/leaf.p12" pw "" "$dir/big.pdf" >big.log
  check_signed "$big" big.pdf "61-page real file"
else
  not_run "61-page real file (no $big)"
fi
enc=$corpus/derived/TeXShopAndAsymptote
# Owner-password-only documents: the corpus's, else made here by qpdf (which
# writes the /Encrypt dictionary as the file's last object, the number a
# careless update would hand out again).
if [ -f "$enc/enc-r6-owner-only.pdf" ]; then
  owner_only=("$enc/enc-r6-owner-only.pdf" "$enc/enc-r3-owner-only.pdf")
else
  mkdir -p made
  qpdf --encrypt "" owner 256 --print=none -- "$sample" made/enc-r6-owner-only.pdf
  qpdf --allow-weak-crypto --encrypt "" owner 128 --use-aes=n --modify=none -- "$sample" made/enc-r3-owner-only.pdf
  owner_only=(made/enc-r6-owner-only.pdf made/enc-r3-owner-only.pdf)
fi
for path in "${owner_only[@]}"; do
  f=$(basename "$path" .pdf)
  invoke_sign "$path" "$dir/leaf.p12" pw "" "$dir/$f.pdf" >$f.log
  # The signed copy becomes the open document: the command answers ok.
  grep -q '"ok":null' $f.log && ok || bad "$f: command: $(cat $f.log)"
  check_signed "$path" $f.pdf "$f"
  a=$(qpdf --show-encryption "$path" | grep -E '^R = |^P = ')
  b=$(qpdf --show-encryption $f.pdf | grep -E '^R = |^P = ')
  [ -n "$a" ] && [ "$a" = "$b" ] && ok || bad "$f: encryption changed: '$a' -> '$b'"
  qpdf --check $f.pdf >/dev/null 2>&1 && ok || bad "$f: qpdf --check: $(qpdf --check $f.pdf 2>&1 | tail -3)"
done
if [ -f "$enc/enc-r6-owner-only.pdf" ]; then
  invoke_sign "$enc/enc-r6-aes-256.pdf" "$dir/leaf.p12" pw "Checked under password" "$dir/upw.pdf" --password user \
    >upw.log
  grep -q '"ok":null' upw.log && ok || bad "user password: $(cat upw.log)"
  [ -s upw.pdf ] && check_user_signed "$enc/enc-r6-aes-256.pdf" upw.pdf "corpus user password" 1
else
  not_run "corpus owner-only and user-password files (no $enc)"
fi

# A comment on a twice-signed file, saved as the application saves: written
# from the file's newest revision (the kernel copies the signed bytes), the
# same bytes and answer as the whole open's, both signatures still valid.
comment='{"pageIndex":0,"text":"Checked","x":100,"y":100}'
if command -v strace >/dev/null; then
  strace -f -qq -e trace=copy_file_range -o head.trace \
    "$tool" invoke --open "$dir/twice.pdf" --save "$dir/commented.pdf" add_comment_annotation "$comment" >head.log
  grep -q copy_file_range head.trace && ok || bad "comment: the signed bytes were not copied from the file"
else
  "$tool" invoke --open "$dir/twice.pdf" --save "$dir/commented.pdf" add_comment_annotation "$comment" >head.log
fi
"$tool" invoke --whole-open --open "$dir/twice.pdf" --save "$dir/commented-whole.pdf" add_comment_annotation \
  "$comment" >whole.log
cmp -s head.log whole.log && ok || bad "comment: answers differ: $(cat head.log) / $(cat whole.log)"
cmp -s commented.pdf commented-whole.pdf && ok || bad "comment: the update differs from the whole open's"
cmp -s -n "$(stat -c %s twice.pdf)" twice.pdf commented.pdf && ok || bad "comment: not an update of the signed file"
[ "$(pdfsig -no-ocsp -nssdir sql:nss commented.pdf 2>&1 | grep -c 'Signature is Valid.')" = 2 ] && ok ||
  bad "comment: $(pdfsig -no-ocsp -nssdir sql:nss commented.pdf 2>&1)"
qpdf --check commented.pdf >/dev/null 2>&1 && ok || bad "comment: qpdf --check: $(qpdf --check commented.pdf 2>&1 | tail -3)"

echo "$passes passed, $fails failed"
[ $fails -eq 0 ] || exit 1
if [ -n "$skipped" ]; then
  echo "skipped: $skipped"
  exit 77
fi
