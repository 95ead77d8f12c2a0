#!/usr/bin/env bash
# Validation speed against the peers on signed files of about 1, 50 and
# 200 MB (the inputs of bench/sign/run.sh, signed by folivane-tool sign):
# `folivane-tool verify` (byte range, digest, signature and the certificate
# path), `pdfsig -no-ocsp -nocert` (digest and signature only) and
# `mutool sign -v`. Each is timed with hyperfine (5 runs, the median is
# reported); each verdict is printed beside it.
#
#   bench/sign/verify.sh [-t TOOL] [CORPUS]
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
for cmd in hyperfine pdfsig mutool qpdf jq openssl; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 2; }
done
[[ -x "$tool" ]] || { echo "no tool at $tool (build folivane-tool first)" >&2; exit 2; }
tool=$(realpath "$tool")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$src/libs/pdf-sign/tests/make_identities.sh" >make.log 2>&1
printf 'pw\n' >pw.txt
source "$src/bench/sign/inputs.sh"
make_inputs "$corpus"

median() { jq -r ".results[0].times | sort | .[length/2|floor]" "$1"; }
printf '%-12s %10s | %9s %9s %9s | %s\n' file bytes ours pdfsig mutool "verdicts (ours / pdfsig / mutool)"
for name in in-1mb in-50mb in-200mb; do
  "$tool" sign "$name.pdf" --p12 leaf.p12 --password-file pw.txt --out "$name-signed.pdf"
  f=$name-signed.pdf
  # A verdict other than valid exits 4; the time and the verdict are still reported.
  hyperfine -N --warmup 1 --runs 5 -i --export-json ours.json "$tool verify $f --trust ca.pem" >/dev/null 2>&1
  hyperfine -N --warmup 1 --runs 5 --export-json pdfsig.json "pdfsig -no-ocsp -nocert $f" >/dev/null 2>&1
  hyperfine -N --warmup 1 --runs 5 -i --export-json mutool.json "mutool sign -v $f" >/dev/null 2>&1
  printf '%-12s %10d | %8.3fs %8.3fs %8.3fs | %s / %s / %s\n' "$name" "$(stat -c%s "$f")" \
    "$(median ours.json)" "$(median pdfsig.json)" "$(median mutool.json)" \
    "$("$tool" verify "$f" --trust ca.pem | jq -r '.[-1].status')" \
    "$(pdfsig -no-ocsp -nocert "$f" 2>/dev/null | sed -n 's/.*Signature Validation: //p' | tail -1)" \
    "$(mutool sign -v "$f" 2>&1 | grep -m1 -E 'unchanged since signing|changed since signing|[Dd]igest' | sed 's/^[[:space:]]*//')"
done
