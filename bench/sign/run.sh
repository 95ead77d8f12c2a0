#!/usr/bin/env bash
# Signing speed and output growth against the peers: `folivane-tool sign`
# (invisible signature, incremental update), `pdfsig -add-signature`
# (poppler/NSS) and `mutool sign -s` (on a prepared empty signature field),
# over a file of about 1 MB from the corpus and files of about 50 MB and
# 200 MB made by concatenating corpus files with qpdf. Each run is timed with
# hyperfine (5 runs, the median is reported) and every output must be
# "Signature is Valid." in pdfsig. Identities are made with openssl.
#
#   bench/sign/run.sh [-t TOOL] [CORPUS]
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

tool=build/release/bin/folivane-tool
while [[ $# -gt 0 && "$1" == -* ]]; do
  case $1 in
    -t) tool=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
corpus=${1:-${FOLIVANE_CORPUS}}
src=$(cd "$(dirname "$0")/../.." && pwd)
for cmd in hyperfine pdfsig mutool qpdf certutil pk12util jq; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 2; }
done
[[ -x "$tool" ]] || { echo "no tool at $tool (build folivane-tool first)" >&2; exit 2; }
tool=$(realpath "$tool")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$src/libs/pdf-sign/tests/make_identities.sh" >make.log 2>&1
printf 'pw\n' >pw.txt
mkdir nss
certutil -N -d sql:nss --empty-password
certutil -A -d sql:nss -n testca -t "CT,C,C" -i ca.pem
pk12util -i leaf.p12 -d sql:nss -W pw -K "" >/dev/null 2>&1
nick=$(certutil -L -d sql:nss | grep ',u' | head -1 | sed 's/ \{2,\}.*//')

source "$src/bench/sign/inputs.sh"
make_inputs "$corpus"

# An empty signature field for mutool, added by pikepdf (a full rewrite of
# the input, as a user preparing a form would make it).
prepare_field() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
field = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
    FT=pikepdf.Name.Sig, T=pikepdf.String("Empty"), Rect=[0, 0, 0, 0], F=132, P=page.obj))
page.obj.Annots = pikepdf.Array(list(page.obj.get("/Annots", [])) + [field])
if "/AcroForm" not in pdf.Root:
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array())
pdf.Root.AcroForm.Fields.append(field)
pdf.Root.AcroForm.SigFlags = 3
pdf.save(sys.argv[2])
PY
}

median() { jq -r ".results[0].times | sort | .[length/2|floor]" "$1"; }
valid() { pdfsig -no-ocsp -nssdir sql:nss "$1" 2>/dev/null | grep -c "Signature is Valid." || true; }

printf '%-12s %10s | %9s %9s %9s | %10s %10s %10s | %s\n' file bytes ours pdfsig mutool "ours+" "pdfsig+" "mutool+" "valid (ours pdfsig mutool)"
for name in in-1mb in-50mb in-200mb; do
  in=$name.pdf
  size=$(stat -c%s "$in")
  prepare_field "$in" "$name-field.pdf"
  mutool_obj=$(mutool sign "$name-field.pdf" 2>/dev/null | awk -F: '/not signed/{gsub(/ /,"",$1); print $1; exit}')
  rm -f ours.pdf peer.pdf mu.pdf
  hyperfine -N --runs 5 --export-json ours.json \
    "$tool sign $in --p12 leaf.p12 --password-file pw.txt --out ours.pdf" >/dev/null 2>&1 ||
    { echo "$name: folivane-tool sign failed: $("$tool" sign $in --p12 leaf.p12 --password-file pw.txt --out ours.pdf 2>&1)"; continue; }
  hyperfine -N --runs 5 --export-json pdfsig.json \
    "pdfsig -add-signature -nssdir sql:$work/nss -nick '$nick' $in peer.pdf" >/dev/null 2>&1 ||
    { echo "$name: pdfsig -add-signature failed"; continue; }
  hyperfine -N --runs 5 --export-json mutool.json \
    "mutool sign -s leaf.p12 -P pw -o mu.pdf $name-field.pdf $mutool_obj" >/dev/null 2>&1 ||
    { echo "$name: mutool sign failed"; continue; }
  printf '%-12s %10d | %8.3fs %8.3fs %8.3fs | %10d %10d %10d | %s %s %s\n' "$name" "$size" \
    "$(median ours.json)" "$(median pdfsig.json)" "$(median mutool.json)" \
    $(( $(stat -c%s ours.pdf) - size )) $(( $(stat -c%s peer.pdf) - size )) \
    $(( $(stat -c%s mu.pdf) - $(stat -c%s "$name-field.pdf") )) \
    "$(valid ours.pdf)" "$(valid peer.pdf)" "$(valid mu.pdf)"
done
