#!/usr/bin/env bash
# What a user sees when a command goes wrong: for each case the exit status,
# which stream carries the text, and the exact text. Results belong on
# standard output, errors on standard error; 1 is a document error, 2 a usage
# error.
set -uo pipefail
TOOL=$1
SAMPLE=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/empty.pdf"
echo "hello, not a PDF" >"$work/notes.pdf"
mkdir "$work/folder.pdf"
"$TOOL" rewrite "$SAMPLE" "$work/locked.pdf" --encrypt-r6 user owner >/dev/null || { echo "FAIL: cannot make the encrypted fixture"; exit 1; }
: >"$work/a-file"
# A sound document without pages, and one whose catalog has no page tree.
printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n' >"$work/no-pages.pdf"
printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n' >"$work/no-tree.pdf"

failures=0
# check STATUS STREAM EXPECTED -- ARGS...   (STREAM: out or err; EXPECTED: the first line, exactly)
check() {
    local status=$1 stream=$2 expected=$3
    shift 4
    "$TOOL" "$@" >"$work/out" 2>"$work/err"
    local got=$?
    local other=err
    [ "$stream" = err ] && other=out
    local line
    line=$(head -n 1 "$work/$stream")
    if [ "$got" != "$status" ] || [ "$line" != "$expected" ] || [ -s "$work/$other" ]; then
        echo "FAIL: folivane-tool $*"
        echo "  want status $status, $stream: $expected (and nothing on std$other)"
        echo "  got  status $got, out: $(head -c 300 "$work/out"), err: $(head -c 300 "$work/err")"
        failures=$((failures + 1))
    fi
}

W=$work
check 0 out "usage: folivane-tool VERB [ARGS]     (folivane-tool VERB --help: one verb)" -- --help
check 0 out "usage: folivane-tool VERB [ARGS]     (folivane-tool VERB --help: one verb)" -- -h
check 0 out "usage: folivane-tool VERB [ARGS]     (folivane-tool VERB --help: one verb)" -- help
check 0 out "usage:" -- render --help
check 0 out "usage:" -- help text
check 2 err "folivane-tool: unknown verb 'frob'" -- frob
check 2 err "usage: folivane-tool VERB [ARGS]     (folivane-tool VERB --help: one verb)" --
check 2 err '{"error":"usage","message":"no file given"}' -- info
check 2 err '{"error":"usage","message":"--out is required"}' -- render "$SAMPLE" --dpi 72
check 1 err '{"error":"io","message":"cannot open '"$W"'/missing.pdf: No such file or directory"}' -- info "$W/missing.pdf"
check 1 err '{"error":"io","message":"cannot read '"$W"'/folder.pdf: it is a folder, not a file"}' -- text "$W/folder.pdf"
check 1 err '{"error":"empty","message":"'"$W"'/empty.pdf is empty (0 bytes)"}' -- info "$W/empty.pdf"
check 1 err '{"error":"empty","message":"'"$W"'/empty.pdf is empty (0 bytes)"}' -- rewrite "$W/empty.pdf" "$W/out.pdf"
check 1 err '{"error":"Invalid","message":"'"$W"'/notes.pdf is not a PDF: it has no %PDF- header, and no cross-reference data, trailer or page was found in it"}' -- walk "$W/notes.pdf"
check 1 err '{"error":"Invalid","message":"'"$W"'/notes.pdf is not a PDF: it has no %PDF- header, and no cross-reference data, trailer or page was found in it"}' -- rewrite "$W/notes.pdf" "$W/out.pdf"
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- info "$W/locked.pdf"
check 1 err '{"error":"Decryption","message":"the password does not open this document"}' -- text "$W/locked.pdf" --password wrong
check 1 err '{"error":"Decryption","message":"the password does not open this document"}' -- rewrite "$W/locked.pdf" "$W/out.pdf" --password wrong
check 0 out '{"pages":1,"version":"1.7","encrypted":true,"xref_rebuilt":false,"page_tree_rebuilt":false}' -- info "$W/locked.pdf" --password user
check 2 err '{"error":"usage","message":"--first 40 is past the end: the document has 1 page"}' -- text "$SAMPLE" --first 40
check 2 err '{"error":"usage","message":"--first 2 comes after --last 1"}' -- render "$SAMPLE" --dpi 72 --out "$W/pages" --first 2 --last 1
# The command line is right; the document has no page it could name.
check 1 err '{"error":"document","message":"--first 1 is past the end: the document has 0 pages"}' -- render "$W/no-pages.pdf" --dpi 72 --out "$W/pages" --first 1
check 1 err '{"error":"document","message":"--first 1 is past the end: the document has 0 pages"}' -- text "$W/no-pages.pdf" --first 1
check 1 err '{"error":"document","message":"--page 1 is past the end: the document has 0 pages"}' -- runs "$W/no-pages.pdf" --page 1
# A count says its noun in the number it takes: one, none and many.
printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>\nendobj\n4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n' >"$work/two-pages.pdf"
XFA=$(dirname "$SAMPLE")/xfa
check 2 err '{"error":"usage","message":"--page 3 is past the end: the document has 2 pages"}' -- runs "$W/two-pages.pdf" --page 3
check 2 err '{"error":"usage","message":"--first 3 is past the end: the document has 2 pages"}' -- text "$W/two-pages.pdf" --first 3
check 2 err "folivane-tool blocks: --page 3 is past the end: the document has 2 pages" -- blocks "$W/two-pages.pdf" --page 3
check 2 err "folivane-tool blocks: --page 2 is past the end: the document has 1 page" -- blocks "$SAMPLE" --page 2
check 2 err '{"error":"usage","message":"the form has 1 page"}' -- xfa-layout "$XFA/borders.xdp" --page 9
check 2 err '{"error":"usage","message":"the form has 2 pages"}' -- xfa-layout "$XFA/breaks.xdp" --page 9
# pdfa-convert opens an encrypted file as the other verbs do, and says why
# it cannot in their words; a document without pages is said to be one,
# and only a damaged file is said to have lost its pages.
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- pdfa "$W/locked.pdf" --level 2b
check 1 err '{"error":"Decryption","message":"the password does not open this document"}' -- pdfa "$W/locked.pdf" --level 2b --password wrong
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- pdfa-convert "$W/locked.pdf" "$W/pdfa.pdf" --level 2b
check 1 err '{"error":"Decryption","message":"the password does not open this document"}' -- pdfa-convert "$W/locked.pdf" "$W/pdfa.pdf" --level 2b --password wrong
check 1 err '{"error":"document","message":"'"$W"'/no-pages.pdf has no pages: there is nothing to convert to PDF/A"}' -- pdfa-convert "$W/no-pages.pdf" "$W/pdfa.pdf" --level 2b
check 1 err '{"error":"conversion","message":"no pages could be recovered from the input"}' -- pdfa-convert "$W/no-tree.pdf" "$W/pdfa.pdf" --level 2b
[ -e "$W/pdfa.pdf" ] && { echo "FAIL: a refused pdfa-convert wrote its output"; failures=$((failures + 1)); }
check 1 err '{"error":"io","message":"cannot use '"$W"'/a-file as the output folder: Not a directory"}' -- render "$SAMPLE" --dpi 72 --out "$W/a-file"
check 2 err '{"error":"usage","message":"--png-level needs a number from 0 to 9"}' -- render "$SAMPLE" --dpi 72 --out "$W/pages" --png-level 10
check 2 err "folivane-tool tables: --json, --html and --xlsx exclude each other" -- tables "$SAMPLE" --json --html
check 2 err "folivane-tool tables: --xlsx needs an output file" -- tables "$SAMPLE" --xlsx
check 2 err "folivane-tool markdown: --tables needs auto, pipe or html" -- markdown "$SAMPLE" --tables grid
check 2 err "folivane-tool markdown: -o needs an output file" -- markdown "$SAMPLE" -o
check 2 err "folivane-tool markdown: markdown needs a FILE" -- markdown --no-code
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- markdown "$W/locked.pdf"
check 2 err "folivane-tool tables: --pages needs page numbers from 1, separated by commas" -- tables "$SAMPLE" --pages 0
stage="--stage needs N=0 or N=1 with N from 0 to 29"
check 2 err "folivane-tool blocks: --learned needs on or off" -- blocks "$SAMPLE" --learned yes
check 2 err "folivane-tool markdown: --learned needs on or off" -- markdown "$SAMPLE" --learned
check 2 err "folivane-tool tables: $stage" -- tables "$SAMPLE" --stage 30=1
check 2 err "folivane-tool blocks: $stage" -- blocks "$SAMPLE" --stage 4=2
check 2 err "folivane-tool markdown: $stage" -- markdown "$SAMPLE" --stage =1
check 2 err "folivane-tool blocks: $stage" -- blocks "$SAMPLE" --stage 4
check 2 err "folivane-tool learned-labels: needs TAGGED.pdf and OUT.jsonl" -- learned-labels "$SAMPLE"
check 2 err "folivane-tool learned-labels: unknown option '--pages'" -- learned-labels "$SAMPLE" --pages 1 "$W/labels.jsonl"
check 1 err "folivane-tool learned-labels: cannot read $W/missing.json" -- learned-labels "$SAMPLE" --gt "$W/missing.json" "$W/labels.jsonl"
check 1 err "folivane-tool learned-labels: $W/notes.pdf is not a JSON object" -- learned-labels "$SAMPLE" --gt "$W/notes.pdf" "$W/labels.jsonl"
[ ! -e "$W/labels.jsonl" ] || { echo "FAIL: learned-labels wrote a label file on a failed run"; failures=$((failures + 1)); }
check 2 err '{"error":"usage","message":"needs FILE and OUT"}' -- docx "$SAMPLE"
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- docx "$W/locked.pdf" "$W/out.docx"
check 1 err '{"error":"io","message":"Failed to save Word file: No such file or directory (os error 2)"}' -- docx "$SAMPLE" "$W/no-folder/out.docx"
check 2 err '{"error":"usage","message":"needs FILE and OUT"}' -- xlsx "$SAMPLE"
check 2 err "folivane-tool xlsx: unknown option '--sheets'" -- xlsx "$SAMPLE" "$W/out.xlsx" --sheets
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- xlsx "$W/locked.pdf" "$W/out.xlsx"
check 1 err '{"error":"io","message":"Failed to save Excel file: No such file or directory (os error 2)"}' -- xlsx "$SAMPLE" "$W/no-folder/out.xlsx"
check 0 out '{"pages_converted":1,"pages_left_out":0,"sheets":[{"columns":0,"name":"Sheet1","rows":0}]}' -- xlsx "$W/locked.pdf" "$W/out.xlsx" --password user
check 2 err '{"error":"usage","message":"needs FILE and OUT"}' -- pptx "$SAMPLE"
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- pptx "$W/locked.pdf" "$W/out.pptx"
check 1 err '{"error":"io","message":"Failed to save PowerPoint file: No such file or directory (os error 2)"}' -- pptx "$SAMPLE" "$W/no-folder/out.pptx"
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- tables "$W/locked.pdf"
# A PDF that cannot be saved names the output and what to do about it.
nofolder="cannot write $W/no-folder/out.pdf: the folder $W/no-folder does not exist: create it or give another output path"
isfolder="cannot write $W/folder.pdf: it is a folder, not a file: give the output a file name"
while IFS='|' read -r kind options; do
    read -r -a words <<<"$options"
    check 1 err '{"error":"'"$kind"'","message":"'"$nofolder"'"}' -- "${words[@]/#OUT/$W/no-folder/out.pdf}"
    check 1 err '{"error":"'"$kind"'","message":"'"$isfolder"'"}' -- "${words[@]/#OUT/$W/folder.pdf}"
done <<CASES
save|rewrite $SAMPLE OUT
save|rewrite $SAMPLE OUT --incremental --title T
save|scrub $SAMPLE OUT --search a
save|redact-filter $SAMPLE OUT --area 1:0,0,10,10
save|redact-search $SAMPLE OUT --search a
io|pdfa-convert $SAMPLE OUT --level 2b
CASES
check 1 err '{"error":"save","message":"cannot write '"$W"'/a-file/out.pdf: '"$W"'/a-file is not a folder: give another output path"}' -- rewrite "$SAMPLE" "$W/a-file/out.pdf"
# pdfa-convert writes OUT and its step times together or neither.
check 1 err '{"error":"io","message":"cannot write '"$W"'/no-folder/steps.csv: the folder '"$W"'/no-folder does not exist: create it or give another output path"}' -- pdfa-convert "$SAMPLE" "$W/converted.pdf" --level 2b --steps-csv "$W/no-folder/steps.csv"
check 1 err '{"error":"io","message":"cannot write '"$W"'/folder.pdf: it is a folder, not a file: give the output a file name"}' -- pdfa-convert "$SAMPLE" "$W/converted.pdf" --level 2b --steps-csv "$W/folder.pdf"
[ ! -e "$W/converted.pdf" ] || { echo "FAIL: pdfa-convert wrote OUT when its --steps-csv could not be written"; failures=$((failures + 1)); }
# Room for the step times but not for OUT (writes past 4 KB refused): the
# CSV that was there is put back.
echo "the steps that were there" >"$W/steps.csv"
(trap '' XFSZ; exec prlimit --fsize=4096 "$TOOL" pdfa-convert "$SAMPLE" "$W/converted.pdf" --level 2b --steps-csv "$W/steps.csv") >/dev/null 2>&1
got=$?
if [ "$got" != 1 ] || [ -e "$W/converted.pdf" ] || [ "$(cat "$W/steps.csv")" != "the steps that were there" ]; then
    echo "FAIL: pdfa-convert --steps-csv with no room for OUT: status $got, the CSV now $(head -c 60 "$W/steps.csv" | tr -c '[:print:]' .)"
    failures=$((failures + 1))
fi
rm -f "$W/steps.csv"
# ocr prints its report only for a run whose OUT was saved; an OUT no file
# can be written at is refused before the recognition.
check 1 err "folivane-tool ocr: $nofolder" -- ocr "$SAMPLE" "$W/no-folder/out.pdf" --lang eng
skipped=0
if "$TOOL" ocr "$SAMPLE" "$W/ocr.pdf" --lang eng >/dev/null 2>"$W/err"; then
    (trap '' XFSZ; exec prlimit --fsize=16 "$TOOL" ocr "$SAMPLE" "$W/ocr.pdf" --lang eng) 2>&1 >"$W/out" | cat >"$W/err"
    got=${PIPESTATUS[0]}
    if [ "$got" != 1 ] || [ -s "$W/out" ] || [ "$(cat "$W/err")" != "folivane-tool ocr: Failed to save PDF: File too large (os error 27)" ]; then
        echo "FAIL: ocr on a full disk: status $got, out: $(head -c 300 "$W/out"), err: $(head -c 300 "$W/err")"
        failures=$((failures + 1))
    fi
    rm -f "$W/ocr.pdf"
else
    echo "SKIP: ocr on a full disk: the OCR component does not run here: $(head -c 300 "$W/err")"
    skipped=1
fi
printf 'x = "abc' >"$W/unterminated.fc"
printf 'if a then b' >"$W/open-if.fc"
printf 'x = 1\n' >"$W/ok.fc"
printf 'Round(2.5)' >"$W/round.fc"
printf '"a" & 1 + 2' >"$W/and.fc"
printf 'var x = 3 x * 2' >"$W/var.fc"
printf 'x = 1 @' >"$W/lexical.fc"
printf 'total * 2' >"$W/total.fc"
printf 'Concat(Sum(order.item[*].price), " ", Get("$form.name"), " ", Nodes("order.item[*]"))' >"$W/form.fc"
printf '{"order.item[*].price": [1, 2, 3.5], "order.item[*]": [null, null, null], "$form.name": "Ann"}' >"$W/form.json"
printf '["not", "paths"]' >"$W/list.json"
printf 'Get("http://example.com/")' >"$W/get.fc"
check 0 out '1' -- formcalc "$W/ok.fc"
check 0 out '3' -- formcalc "$W/round.fc"
check 0 out '0' -- formcalc "$W/and.fc"
check 0 out '6' -- formcalc "$W/var.fc"
check 1 err '{"error":"Lexer","message":"Lexer error at line 1, col 7: unexpected character: '"'@'"'"}' -- formcalc "$W/lexical.fc"
check 0 out '42' -- formcalc --var total=21 "$W/total.fc"
check 2 err '{"error":"usage","message":"--var total is not NAME=VALUE"}' -- formcalc --var total "$W/total.fc"
check 2 err '{"error":"usage","message":"no script given (a file, or - for standard input)"}' -- formcalc --tree
check 1 err '{"error":"io","message":"cannot open '"$W"'/missing.fc: No such file or directory"}' -- formcalc --tree "$W/missing.fc"
check 1 err '{"error":"Lexer","message":"Lexer error at line 1, col 5: unterminated string literal"}' -- formcalc --tokens "$W/unterminated.fc"
check 1 err '{"error":"Parse","message":"Parse error at line 1, col 12: expected EndIf, got Eof"}' -- formcalc --tree "$W/open-if.fc"
check 0 out 'Assign(x, 1.0)' -- formcalc --tree "$W/ok.fc"
check 0 out '1:1 Ident("x")' -- formcalc --tokens "$W/ok.fc"
check 0 out '6.5 Ann 3' -- formcalc --resolver "$W/form.json" "$W/form.fc"
check 1 err '{"error":"resolver","message":"'"$W"'/list.json: not an object of paths"}' -- formcalc --resolver "$W/list.json" "$W/form.fc"
check 1 err '{"error":"resolver","message":"'"$W"'/notes.pdf: not JSON"}' -- formcalc --resolver "$W/notes.pdf" "$W/form.fc"
check 2 err '{"error":"usage","message":"--resolver needs FILE.json"}' -- formcalc "$W/form.fc" --resolver
check 1 err '{"error":"Runtime","message":"Runtime error: XFA Spec 3.3 §25.8 (p1143) TODO: Get(s1) is not fully implemented"}' -- formcalc --resolver "$W/form.json" "$W/get.fc"
[ ! -e "$W/out.pdf" ] || { echo "FAIL: a refused rewrite left $W/out.pdf behind"; failures=$((failures + 1)); }
# An output that is the file the command reads, under any of its names, is
# refused before anything is written: an export there would replace the PDF.
cp "$SAMPLE" "$W/own.pdf"
ln -s own.pdf "$W/own-link.pdf"
same="the output $W/own.pdf is $W/own.pdf, which this command reads: give another output file"
check 2 err '{"error":"usage","message":"'"$same"'"}' -- docx "$W/own.pdf" "$W/own.pdf"
check 2 err '{"error":"usage","message":"the output '"$W"'/own-link.pdf is '"$W"'/own.pdf, which this command reads: give another output file"}' -- xlsx "$W/own.pdf" "$W/own-link.pdf"
check 2 err '{"error":"usage","message":"the output '"$W"'/../'"$(basename "$W")"'/own.pdf is '"$W"'/own.pdf, which this command reads: give another output file"}' -- pptx "$W/own.pdf" "$W/../$(basename "$W")/own.pdf"
check 2 err "folivane-tool markdown: $same" -- markdown "$W/own.pdf" -o "$W/own.pdf"
check 2 err "folivane-tool tables: $same" -- tables "$W/own.pdf" --xlsx "$W/own.pdf"
check 2 err "folivane-tool learned-labels: $same" -- learned-labels "$W/own.pdf" "$W/own.pdf"
check 2 err '{"error":"usage","message":"'"$same"'"}' -- invoice "$W/own.pdf" --dump-xml "$W/own.pdf"
check 2 err '{"error":"usage","message":"'"$same"'"}' -- pdfa-convert "$W/own.pdf" "$W/converted.pdf" --level 2b --steps-csv "$W/own.pdf"
cmp -s "$SAMPLE" "$W/own.pdf" || { echo "FAIL: a refused export changed the document it reads"; failures=$((failures + 1)); }
[ ! -e "$W/converted.pdf" ] || { echo "FAIL: a refused conversion wrote its output"; failures=$((failures + 1)); }
# A script or a file to sign that is a folder is refused, not read as empty.
check 1 err '{"error":"io","message":"cannot read '"$W"'/folder.pdf: it is a folder, not a file"}' -- js-eval "$W/folder.pdf"
check 1 err '{"error":"io","message":"cannot read '"$W"'/folder.pdf: it is a folder, not a file"}' -- acroform-calc "$W/folder.pdf"
check 0 out 'Undefined' -- js-eval "$W/a-file"
# An engine that cannot start is not a wrong command line.
check 1 out 'Threw("qjs_init failed: -2")' -- js-eval --memory 1000 "$W/a-file"
"$TOOL" js-eval --help | grep -qF 'status 1 for a script failure and when the engine became unavailable' ||
    { echo "FAIL: the js-eval help does not give status 1 for an unavailable engine"; failures=$((failures + 1)); }
check 1 err "folivane-tool extract: cannot read $W/folder.pdf: it is a folder, not a file" -- extract "$W/folder.pdf" --text
check 1 err "folivane-tool extract: $W/empty.pdf is empty (0 bytes)" -- extract "$W/empty.pdf" --text
# extract's pages count from 1: page 0 and a page past the end are the
# command line's mistakes, said in the words the other verbs use.
check 2 err "folivane-tool extract: --chars takes a page number from 1" -- extract "$SAMPLE" --chars 0
check 2 err "folivane-tool extract: --page takes a page number from 1" -- extract "$SAMPLE" --images "$W/images" --page 0
check 2 err "folivane-tool extract: --chars 2 is past the end: the document has 1 page" -- extract "$SAMPLE" --chars 2
check 2 err "folivane-tool extract: --page 2 is past the end: the document has 1 page" -- extract "$SAMPLE" --images "$W/images" --page 2
[ ! -e "$W/images" ] || { echo "FAIL: a refused extract --images made its folder"; failures=$((failures + 1)); }
# Stream data that cannot be decoded is a document error, not a usage error.
check 1 err "folivane-tool codec jbig2: cannot read the segments: Segment 0" -- codec jbig2 "$W/notes.pdf" --out "$W/page.pbm"
check 2 err "folivane-tool codec jbig2: usage: jbig2 STREAM [--globals G] --out PAGE.pbm" -- codec jbig2 "$W/notes.pdf"
check 1 err "folivane-tool codec ccitt: cannot read $W/missing.fax" -- codec ccitt "$W/missing.fax" --k 0 --columns 8 --out "$W/page.pbm"
check 2 err "folivane-tool codec ccitt: --columns needs a number from 1" -- codec ccitt "$W/notes.pdf" --k 0 --columns 0 --out "$W/page.pbm"
# A catalog that is a string: the writable model took it in as a document
# without pages, and scrub, docx and rewrite saved what no reader opens (or
# an empty Word file) with status 0, or blamed the save. The reader's
# refusal is said instead, and nothing is written.
head=$'%PDF-1.7\n1 0 obj\n<feedbeef>\nendobj\n'
printf '%sxref\n0 2\n0000000000 65535 f \n0000000009 00000 n \ntrailer << /Size 2 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' \
    "$head" "${#head}" >"$W/string-root.pdf"
unreadable='{"error":"Invalid","message":"not a readable PDF: no usable cross-reference data, trailer or page was found"}'
while read -r -a words; do
    check 1 err "$unreadable" -- "${words[0]}" "$W/string-root.pdf" "${words[@]:1}"
done <<CASES
info
rewrite $W/written.pdf
scrub $W/written.pdf --search a
docx $W/written.docx
redact-filter $W/written.pdf --area 1:0,0,10,10
CASES
[ -z "$(find "$W" -maxdepth 1 -name 'written.*')" ] || { echo "FAIL: a refused unreadable file wrote its output"; failures=$((failures + 1)); }
# The verbs that open a file as the application does tell its refusals in
# the same words as the rest.
for verb in annots page-images verify; do
    check 1 err '{"error":"io","message":"cannot read '"$W"'/folder.pdf: it is a folder, not a file"}' -- "$verb" "$W/folder.pdf"
    check 1 err '{"error":"Invalid","message":"'"$W"'/notes.pdf is not a PDF: it has no %PDF- header, and no cross-reference data, trailer or page was found in it"}' -- "$verb" "$W/notes.pdf"
done
check 1 err '{"error":"empty","message":"'"$W"'/empty.pdf is empty (0 bytes)"}' -- annots "$W/empty.pdf"
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- page-images "$W/locked.pdf"
check 1 err '{"error":"Decryption","message":"the password does not open this document"}' -- annots "$W/locked.pdf" --password wrong
check 1 err "folivane-tool images: the document is encrypted: give its password with --password" -- images "$W/locked.pdf" --out "$W/images"
check 0 out '[]' -- annots "$W/locked.pdf" --password user
# verify takes the password of a file past the application's 1 GiB limit
# from --input-password-file too, and says so: the locked fixture with a
# sparse gap of NUL bytes (PDF white space) after its header, offsets moved.
/usr/bin/python3 - "$W/locked.pdf" "$W/locked-1g.pdf" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
gap, head = 1 << 30, data.index(b'\n') + 1
xref = data.rindex(b'\nxref')
tail = re.sub(rb'(\d{10}) (\d{5}) n', lambda m: b'%010d %s n' % (int(m[1]) + gap, m[2]), data[xref:])
tail = re.sub(rb'startxref\s+(\d+)', lambda m: b'startxref\n%d' % (int(m[1]) + gap), tail)
with open(sys.argv[2], 'wb') as f:
    f.write(data[:head])
    f.seek(head + gap)
    f.write(data[head:xref] + tail)
PY
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password in a file with --input-password-file"}' -- verify "$W/locked-1g.pdf"
echo user >"$W/user.txt"
check 1 err '{"error":"open.too_large","message":"the file is '"$(stat -c %s "$W/locked-1g.pdf")"' bytes; the limit is 1073741824"}' -- verify "$W/locked-1g.pdf" --input-password-file "$W/user.txt"
rm -f "$W/locked-1g.pdf"
# The XFA verbs tell a password wanted or wrong as every other verb does.
locked='{"error":"Decryption","message":"the document is encrypted: give its password with --password"}'
check 1 err "$locked" -- pdfa-fonts "$W/locked.pdf"
check 1 err '{"error":"Decryption","message":"the password does not open this document"}' -- pdfa-fonts "$W/locked.pdf" --password wrong
check 1 err "folivane-tool extract: the document is encrypted: give its password with --password" -- extract "$W/locked.pdf" --text
check 1 err "folivane-tool extract: the password does not open this document" -- extract "$W/locked.pdf" --text --password wrong
check 1 err "$locked" -- xfa-fields "$W/locked.pdf"
check 1 err "$locked" -- xfa-merge "$W/locked.pdf"
check 1 err "$locked" -- xfa-data "$W/locked.pdf"
check 1 err "$locked" -- xfa-fonts "$W/locked.pdf"
check 1 err "$locked" -- xfa-flatten "$W/locked.pdf" "$W/flat.pdf"
check 1 err "$locked" -- xfa-fill "$W/locked.pdf" --set a=b --out "$W/filled.pdf"
check 1 err '{"error":"Decryption","message":"the password does not open this document"}' -- xfa-layout "$W/locked.pdf" --password wrong
check 1 err '{"error":"PacketNotFound","message":"XFA packet not found: no XFA content found"}' -- xfa-som "$W/locked.pdf" --password user x
# A refused rewrite command line says what is wrong before the synopsis.
while IFS='|' read -r reason options; do
    read -r -a words <<<"$options"
    check 2 err "folivane-tool rewrite: $reason" -- rewrite "$SAMPLE" "$W/out.pdf" "${words[@]}"
done <<'CASES'
--encrypt takes rc4-40, rc4-128, aes-128 or aes-256, not 'des'|--encrypt des U O
--encrypt needs a method, USER and OWNER|--encrypt aes-256 U
--allow takes permissions from the list below, not 'print,bogus'|--encrypt aes-256 U O --allow print,bogus
--allow goes with --encrypt|--allow print
--threads needs a number from 1|--threads 0
--incremental takes no --decrypt, --encrypt or --object-streams|--incremental --object-streams
--title goes with --incremental|--title T
--decrypt and --encrypt exclude each other|--decrypt --encrypt-r6 U O
give one --encrypt or --encrypt-r6|--encrypt-r6 U O --encrypt aes-128 U O
unknown option '--bogus'|--bogus
--password needs a value|--password
CASES
check 2 err "folivane-tool rewrite: needs IN and OUT" -- rewrite "$SAMPLE"
[ ! -e "$W/out.pdf" ] || { echo "FAIL: a refused rewrite wrote its output"; failures=$((failures + 1)); }
# Values no reader could use are refused at the command line.
check 2 err '{"error":"usage","message":"--search needs a text to look for, not '"''"'"}' -- scrub "$SAMPLE" "$W/scrubbed.pdf" --search ''
[ ! -e "$W/scrubbed.pdf" ] || { echo "FAIL: scrub with an empty text wrote its output"; failures=$((failures + 1)); }
insert="usage: folivane-tool insert-image IN OUT --page N --rect x,y,w,h --image FILE [--opacity A]"
for bad in "--opacity 5" "--opacity -0.5" "--opacity nan"; do
    # shellcheck disable=SC2086 # the option and its value are two words
    check 2 err "$insert" -- insert-image "$SAMPLE" "$W/inserted.pdf" --page 1 --rect 0,0,10,10 --image "$W/a-file" $bad
    grep -qxF '{"error":"usage","message":"--opacity takes a number from 0 to 1"}' "$W/err" ||
        { echo "FAIL: insert-image $bad: $(cat "$W/err")"; failures=$((failures + 1)); }
done
check 2 err "$insert" -- insert-image "$SAMPLE" "$W/inserted.pdf" --page 1 --rect 0,0,inf,10 --image "$W/a-file"
check 2 err "$insert" -- insert-image "$SAMPLE" "$W/inserted.pdf" --page 0 --rect 0,0,10,10 --image "$W/a-file"
grep -qxF '{"error":"usage","message":"--page takes a page number from 1"}' "$W/err" ||
    { echo "FAIL: insert-image --page 0: $(cat "$W/err")"; failures=$((failures + 1)); }
for verb in runs redact-decode redact-metrics; do
    check 2 err '{"error":"usage","message":"--page takes a page number from 1"}' -- "$verb" "$SAMPLE" --page 0
done
# A page past the end is said with the page the user gave, not an index from 0.
past="is past the end: the document has 1 page"
check 2 err "folivane-tool blocks: --page 2 $past" -- blocks "$SAMPLE" --page 2
check 2 err "folivane-tool blocks: --pages 3 $past" -- blocks "$SAMPLE" --pages 1,3
check 2 err "folivane-tool blocks: --first 2 $past" -- blocks "$SAMPLE" --first 2 --count 1
check 2 err "folivane-tool tables: --pages 2 $past" -- tables "$SAMPLE" --pages 2
check 2 err "folivane-tool markdown: --pages 2 $past" -- markdown "$SAMPLE" --pages 2
for verb in runs redact-decode redact-metrics page-images; do
    check 2 err '{"error":"usage","message":"--page 2 '"$past"'"}' -- "$verb" "$SAMPLE" --page 2
done
check 2 err '{"error":"usage","message":"--page 2 '"$past"'"}' -- format-run "$SAMPLE" --page 2 --list
check 2 err '{"error":"usage","message":"--area page 2 '"$past"'"}' -- redact-filter "$SAMPLE" "$W/redacted.pdf" --area 2:0,0,10,10
check 2 err '{"error":"usage","message":"--pages 3 '"$past"'"}' -- redact-search "$SAMPLE" "$W/redacted.pdf" --search x --pages 1,3
[ ! -e "$W/redacted.pdf" ] || { echo "FAIL: a refused redaction wrote its output"; failures=$((failures + 1)); }
"$TOOL" render "$SAMPLE" --dpi 10 --out "$W/tiny" >/dev/null || { echo "FAIL: cannot render a small PNG"; exit 1; }
check 2 err '{"error":"usage","message":"--page 2 '"$past"'"}' -- insert-image "$SAMPLE" "$W/inserted.pdf" --page 2 --rect 0,0,10,10 --image "$W/tiny/page-1.png"
[ ! -e "$W/inserted.pdf" ] || { echo "FAIL: a refused insert-image wrote its output"; failures=$((failures + 1)); }
check 2 err "folivane-tool markdown: --images-dir and --embed-images exclude each other" -- markdown "$SAMPLE" --images-dir "$W/figures" --embed-images
check 2 err "folivane-tool markdown: --images-dir $W/a-file is a file, not a folder" -- markdown "$SAMPLE" --images-dir "$W/a-file"
check 0 out "usage: folivane-tool VERB [ARGS]     (folivane-tool VERB --help: one verb)" -- help help
check 2 err "folivane-tool codec jpx: --reduce needs a count of resolution levels, not '-1'" -- codec jpx "$W/notes.pdf" --reduce -1 --pgx "$W/component"
"$TOOL" --help >"$W/help"
grep -qF -- '--device] --u8 OUT.pam' "$W/help" ||
    { echo "FAIL: the help does not list codec jpx --u8"; failures=$((failures + 1)); }
check 2 err "usage: folivane-tool invoke [--open FILE [--password P]]... [--save OUT | --save-unsigned OUT] [--keep-going] [--write-recovery] [--whole-open] COMMAND JSON [COMMAND JSON ...]" -- invoke
# invoke --save takes a relative OUT from the working folder, as every verb does.
(cd "$W" && "$TOOL" invoke --open "$SAMPLE" --save relative.pdf get_document_info '{}' >/dev/null 2>"$W/err") &&
    [ -s "$W/relative.pdf" ] ||
    { echo "FAIL: invoke --save relative.pdf: $(head -c 300 "$W/err")"; failures=$((failures + 1)); }
grep -q -- '--whole-open' "$W/help" ||
    { echo "FAIL: the help does not list invoke's --whole-open"; failures=$((failures + 1)); }
# Stored and most-compressed PNG files hold the same pixels, as PIL reads them.
"$TOOL" render "$SAMPLE" --dpi 72 --last 1 --out "$W/stored" --png-level 0 >/dev/null &&
    "$TOOL" render "$SAMPLE" --dpi 72 --last 1 --out "$W/packed" --png-level 9 >/dev/null &&
    /usr/bin/python3 -c 'import sys; from PIL import Image; a, b = (Image.open(p) for p in sys.argv[1:]); sys.exit(a.tobytes() != b.tobytes() or a.size != b.size)' \
        "$W"/stored/page-1.png "$W"/packed/page-1.png &&
    [ "$(stat -c %s "$W"/stored/page-1.png)" -gt "$(stat -c %s "$W"/packed/page-1.png)" ] ||
    { echo "FAIL: --png-level 0 and 9 differ in pixels, or level 0 is not the larger file"; failures=$((failures + 1)); }
# Output that cannot be written (a full disk) is an error, not a complete result.
"$TOOL" text "$SAMPLE" >/dev/full 2>"$W/err"
got=$?
if [ "$got" != 1 ] || [ "$(head -n 1 "$W/err")" != "folivane-tool text: could not write the output: No space left on device" ]; then
    echo "FAIL: folivane-tool text >/dev/full: status $got, err: $(head -c 300 "$W/err")"
    failures=$((failures + 1))
fi
# A write that fails half-way (a full disk: writes past 16 bytes refused,
# SIGXFSZ ignored as a full disk answers) leaves the file that was there and
# nothing beside it; the same command without the limit succeeds.
mkdir "$W/full"
for case in "docx SAMPLE OUT" "xlsx SAMPLE OUT" "pptx SAMPLE OUT" "tables TABLES --xlsx OUT" "rewrite SAMPLE OUT" \
    "rewrite SAMPLE OUT --incremental" "rewrite SAMPLE OUT --incremental --title T" "markdown SAMPLE -o OUT" \
    "pdfa-convert SAMPLE OUT --level 2b"; do
    read -r -a words <<<"$case"
    words=("${words[@]/#SAMPLE/$SAMPLE}")
    words=("${words[@]/#TABLES/$(dirname "$SAMPLE")/structure/untagged/tables-002.pdf}")
    "$TOOL" "${words[@]/#OUT/$W/full-free}" >/dev/null 2>&1 ||
        { echo "FAIL: folivane-tool $case failed without a size limit"; failures=$((failures + 1)); }
    rm -f "$W/full-free"
    echo "the file that was there" >"$W/full/out"
    # Standard error through a pipe, which the limit does not cover.
    (trap '' XFSZ; exec prlimit --fsize=16 "$TOOL" "${words[@]/#OUT/$W/full/out}") 2>&1 >/dev/null | cat >"$W/err"
    got=${PIPESTATUS[0]}
    if [ "$got" != 1 ] || [ "$(cat "$W/full/out")" != "the file that was there" ] || [ "$(ls -A "$W/full")" != out ]; then
        echo "FAIL: folivane-tool $case on a full disk: status $got, the file now $(head -c 60 "$W/full/out" | tr -c '[:print:]' .)," \
            "beside it: $(find "$W/full" -mindepth 1 ! -name out -printf '%f '), err: $(head -c 300 "$W/err")"
        failures=$((failures + 1))
    fi
    # The workbook writer's own report lines stay off standard error; its
    # reason stays in the one message.
    if { [ "${words[0]}" = xlsx ] || [ "${words[0]}" = tables ]; } &&
        { [ "$(wc -l <"$W/err")" != 1 ] || ! grep -q '(File too large)' "$W/err"; }; then
        echo "FAIL: folivane-tool $case on a full disk: standard error is not one message with the reason: $(head -c 400 "$W/err")"
        failures=$((failures + 1))
    fi
    if [ "${words[0]}" = rewrite ] &&
        [ "$(cat "$W/err")" != '{"error":"save","message":"cannot write '"$W"'/full/out: File too large: free some space, or give an output path on another disk"}' ]; then
        echo "FAIL: folivane-tool $case on a full disk does not name the file and what to do: $(head -c 300 "$W/err")"
        failures=$((failures + 1))
    fi
    rm -f "$W"/full/*
done
# Standard error on the full disk too: the refusal is cut, the status is
# still the refusal's, not an abort.
(trap '' XFSZ; exec prlimit --fsize=16 "$TOOL" info "$W/missing.pdf") >/dev/null 2>"$W/full/err-file"
got=$?
[ "$got" = 1 ] || { echo "FAIL: a refusal with standard error on a full disk: status $got"; failures=$((failures + 1)); }
rm -f "$W/full/err-file"
# Files written into a folder fail whole on a full disk: render keeps the
# page of an earlier run, pdfa-fonts --programs leaves no cut program.
"$TOOL" pdfa-convert "$SAMPLE" "$W/embedded.pdf" --level 2b >/dev/null || { echo "FAIL: cannot embed a font"; exit 1; }
mkdir "$W/pages-before"
echo "the page that was there" >"$W/pages-before/page-1.png"
for case in "render SAMPLE --dpi 72 --out DIR" "pdfa-fonts EMBEDDED --programs DIR"; do
    read -r -a words <<<"$case"
    words=("${words[@]/#SAMPLE/$SAMPLE}")
    words=("${words[@]/#EMBEDDED/$W/embedded.pdf}")
    (trap '' XFSZ; exec prlimit --fsize=16 "$TOOL" "${words[@]/#DIR/$W/pages-before}") 2>&1 >/dev/null | cat >"$W/err"
    got=${PIPESTATUS[0]}
    if [ "$got" != 1 ] || [ "$(cat "$W/pages-before/page-1.png")" != "the page that was there" ] ||
        [ "$(ls -A "$W/pages-before")" != page-1.png ]; then
        echo "FAIL: folivane-tool $case on a full disk: status $got, the folder now: $(ls -A "$W/pages-before" | tr '\n' ' ')," \
            "err: $(head -c 300 "$W/err")"
        failures=$((failures + 1))
    fi
done
grep -qxF "folivane-tool render: cannot write $W/pages-before/page-1.png: File too large" "$W/err" ||
    grep -qF '{"error":"io","message":"cannot write '"$W"'/pages-before/font-' "$W/err" ||
    { echo "FAIL: the full-disk refusal does not name the file: $(cat "$W/err")"; failures=$((failures + 1)); }
# Signing and verifying from the command line, and an invoice's XML written
# out: the fixtures (an identity, an attachment) come from openssl and qpdf.
if command -v openssl >/dev/null && command -v qpdf >/dev/null; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$W/key.pem" -out "$W/ca.pem" -subj /CN=cli-errors -days 2 \
        >/dev/null 2>&1 && openssl pkcs12 -export -inkey "$W/key.pem" -in "$W/ca.pem" -out "$W/id.p12" \
        -passout pass:pw >/dev/null 2>&1 || { echo "FAIL: cannot make the signing identity"; exit 1; }
    echo pw >"$W/pw.txt"
    cp "$W/id.p12" "$W/id-before.p12"
    sign=(--p12 "$W/id.p12" --password-file "$W/pw.txt")
    # The identity and its password file are never an output; OUT may be IN.
    check 2 err '{"error":"usage","message":"the output '"$W"'/id.p12 is '"$W"'/id.p12, which this command reads: give another output file"}' -- sign "$SAMPLE" "${sign[@]}" --out "$W/id.p12"
    check 2 err '{"error":"usage","message":"the output '"$W"'/pw.txt is '"$W"'/pw.txt, which this command reads: give another output file"}' -- sign-bytes "${sign[@]}" --in "$W/ok.fc" --out "$W/pw.txt"
    check 2 err '{"error":"usage","message":"the output '"$W"'/ok.fc is '"$W"'/ok.fc, which this command reads: give another output file"}' -- sign-bytes "${sign[@]}" --in "$W/ok.fc" --out "$W/ok.fc"
    cmp -s "$W/id.p12" "$W/id-before.p12" && [ "$(cat "$W/pw.txt")" = pw ] && [ "$(cat "$W/ok.fc")" = "x = 1" ] ||
        { echo "FAIL: a refused signing changed a file it reads"; failures=$((failures + 1)); }
    check 1 err '{"error":"sign","message":"'"$W"'/notes.pdf is not a PKCS#12 identity (a .p12 or .pfx file)"}' -- sign "$SAMPLE" --p12 "$W/notes.pdf" --password-file "$W/pw.txt" --out "$W/signed.pdf"
    check 1 err '{"error":"io","message":"cannot write '"$W"'/no-folder/sig.der: the folder '"$W"'/no-folder does not exist: create it or give another output path"}' -- sign-bytes "${sign[@]}" --in "$W/ok.fc" --out "$W/no-folder/sig.der"
    check 1 err '{"error":"io","message":"'"$nofolder"'"}' -- sign "$SAMPLE" "${sign[@]}" --out "$W/no-folder/out.pdf"
    check 1 err '{"error":"sign","message":"PKCS#12 load error: MAC verification failed (wrong password?)"}' -- sign-bytes --p12 "$W/id.p12" --password-file "$W/ok.fc" --in "$W/ok.fc" --out "$W/sig.der"
    # A refused command line says what is wrong before the synopsis.
    check 2 err "folivane-tool sign: needs --out" -- sign "$SAMPLE" "${sign[@]}"
    check 2 err "folivane-tool sign: unknown option '--bogus'" -- sign "$SAMPLE" "${sign[@]}" --bogus x --out "$W/signed.pdf"
    check 2 err "folivane-tool sign-bytes: needs --in and --out" -- sign-bytes "${sign[@]}"
    check 2 err "folivane-tool verify: --trust needs a value" -- verify "$SAMPLE" --trust
    check 2 err "folivane-tool verify: unexpected argument 'second.pdf'" -- verify "$SAMPLE" second.pdf
    # A widget on a page the document lacks is the command line's mistake,
    # not a widget on page 1; a malformed box says what it wants.
    check 2 err '{"error":"usage","message":"--visible page 2 is past the end: the document has 1 page"}' -- sign "$SAMPLE" "${sign[@]}" --visible 2,10,10,100,50 --out "$W/signed.pdf"
    visible='--visible needs PAGE,x1,y1,x2,y2 (a page number from 1 and the box'"'"'s corners in points)'
    check 2 err '{"error":"usage","message":"'"$visible"', not '"'1,10,10,100'"'"}' -- sign "$SAMPLE" "${sign[@]}" --visible 1,10,10,100 --out "$W/signed.pdf"
    check 2 err '{"error":"usage","message":"'"$visible"', not '"'1,10,10,100,50,7'"'"}' -- sign "$SAMPLE" "${sign[@]}" --visible 1,10,10,100,50,7 --out "$W/signed.pdf"
    check 2 err '{"error":"usage","message":"'"$visible"', not '"'0,10,10,100,50'"'"}' -- sign "$SAMPLE" "${sign[@]}" --visible 0,10,10,100,50 --out "$W/signed.pdf"
    [ ! -e "$W/signed.pdf" ] || { echo "FAIL: a refused signing wrote its output"; failures=$((failures + 1)); }
    cp "$SAMPLE" "$W/signed.pdf"
    check 0 out '' -- sign "$W/signed.pdf" "${sign[@]}" --visible 1,10,10,100,50 --out "$W/signed.pdf"
    # A trust file the check cannot use is said, not skipped in silence.
    check 1 err '{"error":"io","message":"cannot open '"$W"'/missing.pem: No such file or directory"}' -- verify "$W/signed.pdf" --trust "$W/missing.pem"
    check 1 err '{"error":"io","message":"cannot read '"$W"'/folder.pdf: it is a folder, not a file"}' -- verify "$W/signed.pdf" --trust "$W/folder.pdf"
    check 1 err '{"error":"trust","message":"'"$W"'/notes.pdf holds no PEM certificate: give --trust a CA certificate in PEM form (\"-----BEGIN CERTIFICATE-----\")"}' -- verify "$W/signed.pdf" --trust "$W/notes.pdf"
    "$TOOL" verify "$W/signed.pdf" --trust "$W/ca.pem" >"$W/verified"
    grep -q '"status":"valid"' "$W/verified" ||
        { echo "FAIL: verify --trust ca.pem does not find the signature valid"; failures=$((failures + 1)); }
    # The invoice's XML is written whole or not at all.
    printf '<?xml version="1.0"?><rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"/>\n' >"$W/factur-x.xml"
    for i in $(seq 100); do echo "<!-- line $i -->" >>"$W/factur-x.xml"; done
    qpdf "$SAMPLE" --add-attachment "$W/factur-x.xml" -- "$W/invoice.pdf"
    "$TOOL" invoice "$W/invoice.pdf" --dump-xml "$W/dumped.xml" >/dev/null && cmp -s "$W/dumped.xml" "$W/factur-x.xml" ||
        { echo "FAIL: invoice --dump-xml does not write the embedded XML"; failures=$((failures + 1)); }
    echo "the file that was there" >"$W/full/out"
    (trap '' XFSZ; exec prlimit --fsize=16 "$TOOL" invoice "$W/invoice.pdf" --dump-xml "$W/full/out") 2>&1 >/dev/null | cat >"$W/err"
    got=${PIPESTATUS[0]}
    if [ "$got" != 1 ] || [ "$(cat "$W/full/out")" != "the file that was there" ] || [ "$(ls -A "$W/full")" != out ]; then
        echo "FAIL: invoice --dump-xml on a full disk: status $got, the file now $(head -c 60 "$W/full/out" | tr -c '[:print:]' .)," \
            "err: $(head -c 300 "$W/err")"
        failures=$((failures + 1))
    fi
else
    echo "SKIP: the signing and invoice cases need openssl and qpdf"
    skipped=1
fi
[ "$failures" -eq 0 ] && echo "all cases pass"
[ "$failures" -eq 0 ] && [ "$skipped" = 1 ] && exit 77
exit $((failures > 0))
