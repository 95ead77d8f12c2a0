#!/usr/bin/env bash
# folivane-tool pdfa-convert: a report as one JSON line on standard output
# and an output qpdf accepts; a file that is not a PDF gives the
# conversion's text on standard error with exit 1, OUT untouched; a level
# the converter does not know is a usage error (2). A copy that does not
# conform (a page drawn at /ca 0.5, which PDF/A-1 forbids and the converter
# keeps) is written and reported, but exits 3 with its first error on
# standard error, in agreement with the pdfa verb's verdict. An encrypted
# input converts with its password into a copy without encryption. A file
# without a header, or with junk before it, converts as the other verbs
# open it; a page tree whose kids are no pages is a file without pages.
set -uo pipefail
TOOL=$1
SAMPLE=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$TOOL" pdfa-convert "$SAMPLE" "$work/out.pdf" --level 2b --steps-csv "$work/steps.csv" >"$work/report" 2>"$work/err" ||
  fail "conversion of the sample: $(cat "$work/err")"
/usr/bin/python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).read()); assert list(r)[0]=="page_count" and list(r)[-1]=="warnings" and r["page_count"]>0, r' "$work/report" ||
  fail "the report: $(cat "$work/report")"
head -1 "$work/steps.csv" | grep -qx 'step,ms' || fail "steps.csv header"
grep -q '^normalize_colorspaces (post-fixups),' "$work/steps.csv" || fail "steps.csv lacks the second colour run"
if command -v qpdf >/dev/null; then
  qpdf --check "$work/out.pdf" >/dev/null 2>&1 || fail "qpdf --check of the output"
fi

echo "hello, not a PDF" >"$work/notes.pdf"
echo keep >"$work/kept.pdf"
"$TOOL" pdfa-convert "$work/notes.pdf" "$work/kept.pdf" --level 1b >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "not a PDF: exit status"
grep -q '"message":"not a PDF file (missing %PDF header)"' "$work/err" || fail "not a PDF: $(cat "$work/err")"
[ "$(cat "$work/kept.pdf")" = keep ] || fail "OUT was touched"

/usr/bin/python3 - "$work/ca.pdf" <<'PY'
import sys
content = b"/G0 gs 0 0 1 rg 20 20 100 100 re f"
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /ExtGState << /G0 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content), b"<< /Type /ExtGState /ca 0.5 >>"]
out, offsets = bytearray(b"%PDF-1.4\n"), []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
for level in 1b 2b; do
  "$TOOL" pdfa-convert "$work/ca.pdf" "$work/ca-$level.pdf" --level "$level" >"$work/out" 2>"$work/err"
  status=$?
  verdict=$("$TOOL" pdfa "$work/ca-$level.pdf" --level "$level" 2>&1 | tail -1)
  if [ "$level" = 1b ]; then
    [ $status -eq 3 ] || fail "transparency at 1b: exit status $status, not 3"
    [ "$verdict" = "compliant: no" ] || fail "transparency at 1b: the pdfa verb says '$verdict'"
    grep -q '"page_count":1' "$work/out" || fail "transparency at 1b: no report: $(cat "$work/out")"
    grep -q '^{"error":"conformance","message":".*ca-1b.pdf was written but does not conform to PDF/A-1B: 1 error; the first, clause 6.4 at page 1: ExtGState G0 has ca=0.5' "$work/err" ||
      fail "transparency at 1b: standard error says $(cat "$work/err")"
    if command -v qpdf >/dev/null; then
      qpdf --check "$work/ca-1b.pdf" >/dev/null 2>&1 || fail "qpdf --check of the copy kept at 1b"
    fi
  else
    # Part 2 allows transparency: the same page converts and conforms.
    [ $status -eq 0 ] || fail "transparency at 2b: exit status $status: $(cat "$work/err")"
    [ "$verdict" = "compliant: yes" ] || fail "transparency at 2b: the pdfa verb says '$verdict'"
    [ -s "$work/err" ] && fail "transparency at 2b: standard error says $(cat "$work/err")"
  fi
done

# The sample with its header removed, and with 200 bytes of junk before
# it: opened as info opens them, converted into a copy that starts with its
# header, which qpdf and the validator accept. The junk has no end of line,
# so that nothing of it can pass for the header line.
/usr/bin/python3 - "$SAMPLE" "$work" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert data.startswith(b"%PDF-")
open(sys.argv[2] + "/headless.pdf", "wb").write(data[data.index(b"\n") + 1:])
open(sys.argv[2] + "/junk.pdf", "wb").write(bytes((i * 37 + 11) % 256 for i in range(200)).replace(b"\n", b" ") + data)
PY
for name in headless junk; do
  "$TOOL" info "$work/$name.pdf" >/dev/null 2>&1 || fail "$name: info does not open it"
  "$TOOL" pdfa-convert "$work/$name.pdf" "$work/$name-2b.pdf" --level 2b >"$work/out" 2>"$work/err" ||
    { fail "$name: status $?: $(cat "$work/err")"; continue; }
  /usr/bin/python3 -c 'import sys; h=open(sys.argv[1],"rb").read(14); sys.exit(not (h[:10]==b"%PDF-1.7\n%" and all(b>127 for b in h[10:])))' "$work/$name-2b.pdf" ||
    fail "$name: the copy starts with $(head -c 14 "$work/$name-2b.pdf" | od -c | head -1)"
  [ "$("$TOOL" pdfa "$work/$name-2b.pdf" --level 2b 2>&1 | tail -1)" = "compliant: yes" ] ||
    fail "$name: the validator says $("$TOOL" pdfa "$work/$name-2b.pdf" --level 2b 2>&1 | head -3)"
  if command -v qpdf >/dev/null; then
    qpdf --check "$work/$name-2b.pdf" >"$work/qpdf" 2>&1 || fail "$name: qpdf --check: $(cat "$work/qpdf")"
    grep -q WARNING "$work/qpdf" && fail "$name: qpdf warns: $(grep WARNING "$work/qpdf")"
  fi
done

# A page tree whose only kid is a font has no page to convert, though the
# reader shows the font as a blank page: said as for a file without pages.
/usr/bin/python3 - "$work/font-kid.pdf" <<'PY'
import sys
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
out, offsets = bytearray(b"%PDF-1.4\n"), []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
"$TOOL" pdfa-convert "$work/font-kid.pdf" "$work/font-kid-2b.pdf" --level 2b >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "a font for a page: exit status, report $(cat "$work/out")"
grep -qx '{"error":"document","message":".*font-kid.pdf has no pages: there is nothing to convert to PDF/A"}' "$work/err" ||
  fail "a font for a page: $(cat "$work/err")"
[ -e "$work/font-kid-2b.pdf" ] && fail "a font for a page: a copy was written"

"$TOOL" pdfa-convert "$SAMPLE" "$work/x.pdf" --level 4f >"$work/out" 2>"$work/err"
[ $? -eq 2 ] || fail "level 4f: exit status"
[ -e "$work/x.pdf" ] && fail "level 4f wrote a file"

# An encrypted input opens with its user or its owner password, and its
# copy is written without encryption, which PDF/A forbids: qpdf finds none,
# the validator passes it, the report says the encryption was removed, and
# pdftotext reads the same text from the copy as from the input.
skipped=0
if command -v qpdf >/dev/null && command -v pdftotext >/dev/null; then
  pdftotext "$SAMPLE" "$work/sample.txt"
  # RC4 at 40 bits (revision 2), AES at 128 (revision 4) and 256 (revision 6).
  for bits in 40 128 256; do
    case $bits in
      40) encrypt=(--allow-weak-crypto --encrypt user owner 40) ;;
      128) encrypt=(--encrypt user owner 128 --use-aes=y) ;;
      *) encrypt=(--encrypt user owner 256) ;;
    esac
    qpdf "${encrypt[@]}" -- "$SAMPLE" "$work/enc-$bits.pdf" 2>/dev/null ||
      { fail "qpdf could not encrypt at $bits bits"; continue; }
    for password in user owner; do
      copy="$work/enc-$bits-$password.pdf"
      "$TOOL" pdfa-convert "$work/enc-$bits.pdf" "$copy" --level 2b --password "$password" >"$work/out" 2>"$work/err" ||
        { fail "encrypted at $bits bits, $password password: status $?: $(cat "$work/err")"; continue; }
      grep -q '"encryption_removed":true' "$work/out" || fail "encrypted at $bits bits: the report says $(cat "$work/out")"
      [ "$(qpdf --show-encryption "$copy" 2>&1 | head -1)" = "File is not encrypted" ] ||
        fail "encrypted at $bits bits, $password password: qpdf says $(qpdf --show-encryption "$copy" 2>&1 | head -1)"
      [ "$("$TOOL" pdfa "$copy" --level 2b 2>&1 | tail -1)" = "compliant: yes" ] ||
        fail "encrypted at $bits bits, $password password: the validator says $("$TOOL" pdfa "$copy" --level 2b 2>&1 | head -3)"
      pdftotext "$copy" "$work/copy.txt" && cmp -s "$work/sample.txt" "$work/copy.txt" ||
        fail "encrypted at $bits bits, $password password: pdftotext reads other text from the copy"
    done
  done
else
  echo "SKIP: the encrypted inputs need qpdf and pdftotext"
  skipped=1
fi

[ "$failures" -eq 0 ] && echo "pdfa-convert: all checks passed"
[ "$failures" -eq 0 ] && [ "$skipped" = 1 ] && exit 77
[ "$failures" -eq 0 ]
