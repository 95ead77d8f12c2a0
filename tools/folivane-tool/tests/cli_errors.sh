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
check 2 err "folivane-tool learned-labels: unknown option --pages" -- learned-labels "$SAMPLE" --pages 1 "$W/labels.jsonl"
check 1 err "folivane-tool learned-labels: cannot read $W/missing.json" -- learned-labels "$SAMPLE" --gt "$W/missing.json" "$W/labels.jsonl"
check 1 err "folivane-tool learned-labels: $W/notes.pdf is not a JSON object" -- learned-labels "$SAMPLE" --gt "$W/notes.pdf" "$W/labels.jsonl"
[ ! -e "$W/labels.jsonl" ] || { echo "FAIL: learned-labels wrote a label file on a failed run"; failures=$((failures + 1)); }
check 2 err '{"error":"usage","message":"needs FILE and OUT"}' -- docx "$SAMPLE"
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- docx "$W/locked.pdf" "$W/out.docx"
check 1 err '{"error":"io","message":"Failed to save Word file: No such file or directory (os error 2)"}' -- docx "$SAMPLE" "$W/no-folder/out.docx"
check 2 err '{"error":"usage","message":"needs FILE and OUT"}' -- xlsx "$SAMPLE"
check 2 err '{"error":"usage","message":"unexpected argument '"'--sheets'"'"}' -- xlsx "$SAMPLE" "$W/out.xlsx" --sheets
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- xlsx "$W/locked.pdf" "$W/out.xlsx"
check 1 err '{"error":"io","message":"Failed to save Excel file: No such file or directory (os error 2)"}' -- xlsx "$SAMPLE" "$W/no-folder/out.xlsx"
check 0 out '{"pages_converted":1,"pages_left_out":0,"sheets":[{"columns":0,"name":"Sheet1","rows":0}]}' -- xlsx "$W/locked.pdf" "$W/out.xlsx" --password user
check 2 err '{"error":"usage","message":"needs FILE and OUT"}' -- pptx "$SAMPLE"
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- pptx "$W/locked.pdf" "$W/out.pptx"
check 1 err '{"error":"io","message":"Failed to save PowerPoint file: No such file or directory (os error 2)"}' -- pptx "$SAMPLE" "$W/no-folder/out.pptx"
check 1 err '{"error":"Decryption","message":"the document is encrypted: give its password with --password"}' -- tables "$W/locked.pdf"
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
    rm -f "$W"/full/*
done
[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
