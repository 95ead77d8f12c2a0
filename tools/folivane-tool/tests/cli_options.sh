#!/usr/bin/env bash
# The command line of every verb, as a user types it: --help and -h print
# that verb's usage on standard output (status 0); an unknown option, or a
# one-value option given twice, is refused with status 2, the reason and the
# usage on standard error, before anything is read or written; failures
# never print on standard output. The verbs come from the tool's own usage.
set -uo pipefail
TOOL=$1
SAMPLE=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=$work
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

"$TOOL" --help >"$W/help" || fail "folivane-tool --help: status $?"
# The first word of each synopsis line: two spaces, then the verb.
mapfile -t verbs < <(grep -E '^  [a-z]' "$W/help" | awk '{print $1}' | sort -u)
[ "${#verbs[@]}" -ge 50 ] || fail "the usage lists only ${#verbs[@]} verbs"

for verb in "${verbs[@]}"; do
    for asked in "$verb --help" "$verb -h" "help $verb" "--help $verb" "$verb $SAMPLE --help"; do
        read -r -a words <<<"$asked"
        "$TOOL" "${words[@]}" >"$W/out" 2>"$W/err"
        got=$?
        if [ "$got" != 0 ] || [ "$(head -n 1 "$W/out")" != "usage:" ] ||
            ! sed -n 2p "$W/out" | grep -qE "^  $verb( |$)" || [ -s "$W/err" ]; then
            fail "folivane-tool $asked: status $got, out: $(head -c 200 "$W/out"), err: $(head -c 200 "$W/err")"
        fi
    done
    # An unknown option is refused whatever else stands beside it, not taken
    # for a file or a value.
    "$TOOL" "$verb" "$SAMPLE" --bogus-option >"$W/out" 2>"$W/err"
    got=$?
    if [ "$got" != 2 ] || [ -s "$W/out" ] ||
        [ "$(head -n 1 "$W/err")" != "folivane-tool $verb: unknown option '--bogus-option'" ] ||
        [ "$(sed -n 2p "$W/err")" != "usage:" ] || ! sed -n 3p "$W/err" | grep -qE "^  $verb( |$)"; then
        fail "folivane-tool $verb FILE --bogus-option: status $got, out: $(head -c 200 "$W/out"), err: $(head -c 300 "$W/err")"
    fi
done

# A one-value option given twice: status 2, the option named, nothing
# written (the second value used to replace the first in silence).
while IFS='|' read -r option line; do
    read -r -a words <<<"$line"
    words=("${words[@]/#SAMPLE/$SAMPLE}")
    words=("${words[@]/#W\//$W/}")
    "$TOOL" "${words[@]}" >"$W/out" 2>"$W/err"
    got=$?
    if [ "$got" != 2 ] || [ -s "$W/out" ] ||
        [ "$(head -n 1 "$W/err")" != "folivane-tool ${words[0]}: $option is given more than once; it takes one value: give it once" ] ||
        [ "$(sed -n 2p "$W/err")" != "usage:" ]; then
        fail "folivane-tool $line: status $got, out: $(head -c 200 "$W/out"), err: $(head -c 300 "$W/err")"
    fi
    [ -z "$(ls -A "$W" | grep -v -e '^help$' -e '^out$' -e '^err$')" ] ||
        fail "folivane-tool $line wrote $(ls -A "$W" | tr '\n' ' ')"
done <<'CASES'
--out|render SAMPLE --dpi 10 --out W/a --out W/b
--dpi|render SAMPLE --dpi 10 --dpi 20 --out W/a
--password|text SAMPLE --password a --password b
--first|text SAMPLE --first 1 --first 1
--page|runs SAMPLE --page 1 --page 1
-o|markdown SAMPLE -o W/a.md -o W/b.md
--level|pdfa SAMPLE --level 1b --level 2b
--out|forms-fill SAMPLE --out W/a.pdf --out W/b.pdf x=1
--search|scrub SAMPLE W/a.pdf --search a --search b
--u8|codec jpx SAMPLE --u8 W/a.pam --u8 W/b.pam
--out|codec ccitt SAMPLE --k 0 --columns 8 --out W/a.pbm --out W/b.pbm
--commit|xfa-scripts SAMPLE --commit a=1 --commit b=2
--encrypt|rewrite SAMPLE W/a.pdf --encrypt aes-256 u o --encrypt aes-128 u o
CASES

# What the synopsis makes repeatable stays repeatable, and a value that
# looks like an option is still a value ("-h" is a text to look for, not a
# request for help): these reach the verb's own checks. The unsigned
# sample's verify ends with the status of a file without signatures.
while IFS='|' read -r status first line; do
    read -r -a words <<<"$line"
    words=("${words[@]/#SAMPLE/$SAMPLE}")
    words=("${words[@]/#W\//$W/}")
    "$TOOL" "${words[@]}" >"$W/out" 2>"$W/err"
    got=$?
    [ "$got" = "$status" ] && [ "$(head -n 1 "$W/err")" = "$first" ] && [ "$(head -n 1 "$W/out")" != "usage:" ] ||
        fail "folivane-tool $line: want status $status and '$first', got $got, out: $(head -c 100 "$W/out"), err: $(head -c 300 "$W/err")"
done <<'CASES'
0||blocks SAMPLE --stage 1=0 --stage 2=1
2|{"error":"usage","message":"--var total is not NAME=VALUE"}|formcalc --var a=1 --var total -
0||text SAMPLE --password --bogus-looking
0||scrub SAMPLE W/scrubbed.pdf --search -h
0||redact-search SAMPLE W/redacted.pdf --search --help
2|folivane-tool verify: --trust needs a value|verify SAMPLE --trust a.pem --trust
3||verify SAMPLE
CASES
[ -s "$W/scrubbed.pdf" ] && [ -s "$W/redacted.pdf" ] || fail "scrub or redact-search of the text -h wrote no output"

# A JPEG 2000 file that does not decode: its error document on standard
# error, nothing on standard output, status 1, no output file; and a
# refused command line says why before the synopsis.
echo "hello, not an image" >"$W/notes.jp2"
for form in "--dump" "--u8 $W/out.pam" "--pgx $W/component"; do
    read -r -a words <<<"$form"
    "$TOOL" codec jpx "$W/notes.jp2" "${words[@]}" >"$W/out" 2>"$W/err"
    got=$?
    if [ "$got" != 1 ] || [ -s "$W/out" ] ||
        [ "$(cat "$W/err")" != '{"error":"MarkerError::Expected(SOC)","stage":"header"}' ] ||
        [ -e "$W/out.pam" ] || [ -e "$W/component_0.pgx" ]; then
        fail "codec jpx NOTES $form: status $got, out: $(head -c 200 "$W/out"), err: $(head -c 200 "$W/err")"
    fi
done
while IFS='|' read -r reason options; do
    read -r -a words <<<"$options"
    "$TOOL" codec jpx "$W/notes.jp2" "${words[@]}" >"$W/out" 2>"$W/err"
    got=$?
    if [ "$got" != 2 ] || [ -s "$W/out" ] || [ "$(head -n 1 "$W/err")" != "folivane-tool codec jpx: $reason" ] ||
        [ "$(sed -n 2p "$W/err")" != "usage: folivane-tool codec jpx FILE --dump" ]; then
        fail "codec jpx NOTES $options: status $got, out: $(head -c 200 "$W/out"), err: $(head -c 300 "$W/err")"
    fi
done <<'CASES'
--target needs WIDTHxHEIGHT in pixels from 1, not '-5x3'|--target -5x3 --u8 out.pam
--target needs WIDTHxHEIGHT in pixels from 1, not '8x8junk'|--target 8x8junk --u8 out.pam
--reduce and --target exclude each other|--reduce 1 --target 8x8 --u8 out.pam
--pgx and --u8 exclude each other|--pgx prefix --u8 out.pam
needs --pgx PREFIX or --u8 OUT.pam (or --dump alone)|--strict --palette
--pgx needs a value|--strict --pgx
CASES
"$TOOL" codec jpx "$W/folder-missing.jp2" --dump >"$W/out" 2>"$W/err"
[ "$?" = 1 ] && [ ! -s "$W/out" ] &&
    [ "$(cat "$W/err")" = "folivane-tool codec jpx: cannot open $W/folder-missing.jp2: No such file or directory" ] ||
    fail "codec jpx MISSING --dump: out: $(head -c 200 "$W/out"), err: $(head -c 200 "$W/err")"
mkdir "$W/folder.jp2"
"$TOOL" codec jpx "$W/folder.jp2" --dump >"$W/out" 2>"$W/err"
[ "$?" = 1 ] && [ ! -s "$W/out" ] &&
    [ "$(cat "$W/err")" = "folivane-tool codec jpx: cannot read $W/folder.jp2: it is a folder, not a file" ] ||
    fail "codec jpx FOLDER --dump: out: $(head -c 200 "$W/out"), err: $(head -c 200 "$W/err")"

[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
