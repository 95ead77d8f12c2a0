#!/usr/bin/env bash
# End-to-end checks of the dialog, print and attachment commands in the real
# program:
#   body_checks.sh APP OUT_DIR bridge   # scripted dialog answers over the HTTP bridge
#   body_checks.sh APP OUT_DIR window   # the real GTK chooser and print panel, driven
#                                       # by xdotool (run under xvfb-run and dbus-run-session)
# APP is folivane-desktop. Screenshots go to OUT_DIR. Needs curl, qpdf and
# pdfdetach (poppler-utils); the unprivileged save check needs setpriv and root.
set -u
APP=$1 OUT=$2 CHECK=$3
mkdir -p "$OUT"
WORK=$(mktemp -d)
chmod 755 "$WORK"
export XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache XDG_STATE_HOME=$WORK/state XDG_CONFIG_HOME=$WORK/config
failures=0
pids=()
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
wait_line() {
    local limit=$(( ${3:-60} * 10 ))
    for _ in $(seq "$limit"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
# expect DESCRIPTION GOT WANTED (WANTED may end in * for a prefix match)
expect() {
    local what=$1 got=$2 want=$3
    if [[ "$want" == *'*' ]]; then
        [[ "$got" == "${want%\*}"* ]] && pass "$what" || fail "$what: got ${got:0:300}"
    else
        [ "$got" = "$want" ] && pass "$what" || fail "$what: got ${got:0:300}, wanted $want"
    fi
}

# Fixtures made here: a two-page PDF, pictures with lying names.
make_pdf() {
    python3 - "$1" <<'PY'
import sys
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"]
content = b"BT /F1 24 Tf 30 100 Td (Body checks) Tj ET"
out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out)); out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode())
offsets.append(len(out)); out += b"5 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (len(content), content)
offsets.append(len(out)); out += b"6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1)
for off in offsets: out += b"%010d 00000 n \n" % off
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
}
DOCS=$WORK/docs
mkdir -p "$DOCS" && chmod 755 "$DOCS"
make_pdf "$DOCS/doc.pdf"
printf 'GIF89a\x01\x00\x01\x00\x00\x00\x00;' >"$DOCS/animation.png"
printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00' >"$DOCS/photo.png"
{ printf '\x89PNG\r\n\x1a\n'; } >"$DOCS/over.png"; truncate -s 33554433 "$DOCS/over.png"
{ printf '\x89PNG\r\n\x1a\n'; } >"$DOCS/limit.png"; truncate -s 33554432 "$DOCS/limit.png"
printf 'zip bytes' >"$DOCS/report.zip"
printf 'MZ' >"$DOCS/Setup.EXE"

case $CHECK in
bridge)
    PAGE=$WORK/page; mkdir -p "$PAGE"; echo '<!doctype html><title>bridge</title>' >"$PAGE/index.html"
    # start_bridge NAME [PREFIX...]: the program (under PREFIX, e.g. setpriv) with the bridge
    start_bridge() {
        local name=$1; shift
        "$@" "$APP" --frontend-dir "$PAGE" --http-bridge --test-hooks >"$WORK/$name.out" 2>"$WORK/$name.err" &
        pids+=("$!")
        wait_line "$WORK/$name.out" '^http://127.0.0.1:' 20 || { fail "$name: no page URL: $(cat "$WORK/$name.err")"; return 1; }
        local url; url=$(head -1 "$WORK/$name.out")
        PORT=${url#http://127.0.0.1:}; PORT=${PORT%%/*}; TOKEN=${url##*token=}
        curl -sN "http://127.0.0.1:$PORT/events?token=$TOKEN" >"$WORK/$name.events" &
        pids+=("$!")
        sleep 0.3
    }
    invoke() { curl -s -X POST -H 'Content-Type: application/json' -H "X-Folivane-Token: $TOKEN" -d "${2:-{\}}" \
        "http://127.0.0.1:$PORT/invoke/$1"; }
    answers() { curl -s -o /dev/null -X POST -H "X-Folivane-Token: $TOKEN" -d "$1" "http://127.0.0.1:$PORT/__test/dialogs"; }

    start_bridge main || exit 1
    expect "open the document" "$(invoke open_pdf "{\"path\":\"$DOCS/doc.pdf\"}")" '{"page_count":2*'
    # Cancelling each dialog answers null and writes nothing.
    before=$(find "$WORK" -type f | wc -l)
    for c in pick_pdf_dialog pick_image_dialog save_pdf_as_dialog save_unsigned_copy_as_dialog add_attachment_dialog; do
        answers '[null]'
        expect "cancel $c" "$(invoke "$c")" 'null'
    done
    invoke add_attachment_dialog >/dev/null  # empty queue: cancel as well
    answers "[\"$DOCS/report.zip\"]"
    expect "add report.zip" "$(invoke add_attachment_dialog)" '[{"name":"report.zip"*'
    answers '[null]'
    expect "cancel save_attachment_dialog" "$(invoke save_attachment_dialog '{"name":"report.zip"}')" 'null'
    after=$(find "$WORK" -type f | wc -l)
    expect "cancelled dialogs wrote nothing" "$after" "$before"

    answers "[\"file://$DOCS/doc.pdf\"]"
    expect "pick_pdf_dialog with a file URL" "$(invoke pick_pdf_dialog)" "\"$DOCS/doc.pdf\""
    answers "[\"$DOCS/animation.png\"]"
    expect "GIF named .png" "$(invoke pick_image_dialog)" '"This file is not a PNG or JPEG picture."'
    answers "[\"$DOCS/photo.png\"]"
    expect "JPEG named .png" "$(invoke pick_image_dialog)" '"data:image/jpeg;base64,/9j/4AAQSkZJRgA="'
    answers "[\"$DOCS/over.png\"]"
    expect "33,554,433 bytes" "$(invoke pick_image_dialog)" '"This picture is 32 MB; the largest the editor places is 32 MB."'
    answers "[\"$DOCS/limit.png\"]"
    got=$(invoke pick_image_dialog)
    expect "33,554,432 bytes pass ($(( ${#got} - 2 )) characters)" "${got:0:34}" '"data:image/png;base64,iVBORw0KGgo*'

    # Attachments.
    expect "run.sh refused before any dialog" "$(invoke save_attachment_dialog '{"name":"run.sh"}')" \
        '"Attachment '"'"'run.sh'"'"' has a blocked executable/script extension"'
    answers "[\"$DOCS/Setup.EXE\"]"
    expect "Setup.EXE refused" "$(invoke add_attachment_dialog)" \
        '"Attachment '"'"'Setup.EXE'"'"' has a blocked executable/script extension"'
    answers "[\"$DOCS/report.docx\"]"
    expect "report.docx refused" "$(invoke save_attachment_dialog '{"name":"report.zip"}')" \
        '"Unsupported file extension '"'"'.docx'"'"'. Allowed: pdf, txt, xml, json, csv, png, jpg, jpeg, bin, zip"'
    printf 'old content, longer than the new' >"$DOCS/out.zip"
    ino_before=$(stat -c %i "$DOCS/out.zip")
    answers "[\"$DOCS/out.zip\"]"
    expect "report.zip saved over an existing file" "$(invoke save_attachment_dialog '{"name":"report.zip"}')" "\"$DOCS/out.zip\""
    expect "content replaced" "$(cat "$DOCS/out.zip")" 'zip bytes'
    [ "$(stat -c %i "$DOCS/out.zip")" != "$ino_before" ] && pass "replaced by rename (new inode)" || fail "written in place"

    # Save As.
    answers "[\"$DOCS/saved as.pdf\"]"
    expect "save_pdf_as_dialog" "$(invoke save_pdf_as_dialog)" "\"$DOCS/saved as.pdf\""
    qpdf --check "$DOCS/saved as.pdf" >/dev/null 2>&1 && pass "qpdf --check accepts the saved file" || fail "qpdf --check"
    pdfdetach -list "$DOCS/saved as.pdf" | grep -q 'report.zip' && pass "pdfdetach lists report.zip" \
        || fail "pdfdetach: $(pdfdetach -list "$DOCS/saved as.pdf" 2>&1)"
    sleep 0.3
    last=$(grep '^data:' "$WORK/main.events" | tail -1)
    expect "document-history says modified false" "$(echo "$last" | grep -o '"modified":[a-z]*')" '"modified":false'
    expect "current path" "$(invoke get_current_path)" "\"$DOCS/saved as.pdf\""
    expect "undo removes the attachment" "$(invoke undo_document)" '{"applied":true*'
    expect "list after undo" "$(invoke list_attachments)" '[]'

    # Printing has no panel without a display.
    expect "print without a display" "$(invoke print_document)" \
        '"Failed to open the print dialog: the print dialog is not available"'
    [ -z "$(ls -A "$XDG_CACHE_HOME/com.folivane.app/print" 2>/dev/null)" ] && pass "no print copy left" || fail "print copy left"
    kill "${pids[@]}" 2>/dev/null; pids=()

    # Save As into a folder the user may not write, as an unprivileged user
    # (root writes anywhere).
    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
        mkdir -p "$WORK/locked" && chmod 755 "$WORK/locked"
        mkdir -p "$WORK/nobody" && chown 65534:65534 "$WORK/nobody"
        chmod 644 "$DOCS/doc.pdf"
        export XDG_DATA_HOME=$WORK/nobody/data XDG_CACHE_HOME=$WORK/nobody/cache XDG_STATE_HOME=$WORK/nobody/state \
            XDG_CONFIG_HOME=$WORK/nobody/config HOME=$WORK/nobody
        start_bridge nobody setpriv --reuid=65534 --regid=65534 --clear-groups || exit 1
        expect "open as nobody" "$(invoke open_pdf "{\"path\":\"$DOCS/doc.pdf\"}")" '{"page_count":2*'
        answers "[\"$WORK/locked/x.pdf\"]"
        expect "save into a folder nobody may write" "$(invoke save_pdf_as_dialog)" '"Failed to save PDF*'
        [ ! -e "$WORK/locked/x.pdf" ] && pass "nothing written" || fail "a file was written"
        expect "current path kept" "$(invoke get_current_path)" "\"$DOCS/doc.pdf\""
    fi
    ;;
window)
    SRC=$(cd "$(dirname "$0")/../../.." && pwd)
    PAGE=$WORK/page; mkdir -p "$PAGE"; cp "$SRC/tests/fixtures/body-page/"* "$PAGE/"
    cat >"$PAGE/steps.json" <<JSON
[{"command":"open_pdf","args":{"path":"$DOCS/doc.pdf"}},
 {"command":"pick_pdf_dialog"},
 {"command":"pick_pdf_dialog"},
 {"command":"save_pdf_as_dialog"},
 {"command":"print_document"},
 {"command":"get_current_path"}]
JSON
    "$APP" --frontend-dir "$PAGE" >"$WORK/app.out" 2>"$WORK/app.err" &
    pids+=("$!")
    # chooser TITLE: waits for a dialog window other than the last one
    # answered (which may still be closing) and answers its id
    last=none
    chooser() {
        for _ in $(seq 100); do
            local w; w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -v "^$last\$" | head -1)
            [ -n "$w" ] && { sleep 1; echo "$w"; return 0; }
            sleep 0.2
        done
        return 1
    }
    # answer ID KEYS...: focuses the dialog and sends the keys
    answer() {
        local w=$1; shift
        xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null
        xdotool key "$@"
        last=$w
    }
    d=$(chooser Open) && pass "GTK open chooser shown" || fail "no open chooser: $(tail -3 "$WORK/app.err")"
    import -window root "$OUT/open-chooser.png"
    answer "$d" ctrl+l; sleep 0.3
    xdotool type --delay 20 "$DOCS/doc.pdf"; sleep 0.3; xdotool key Return
    d=$(chooser Open) && pass "second open chooser shown" || fail "no second chooser"
    answer "$d" Escape
    d=$(chooser Save) && pass "GTK save chooser shown" || fail "no save chooser"
    answer "$d" ctrl+a; sleep 0.2
    xdotool type --delay 20 "$DOCS/window-saved.pdf"; sleep 0.3
    import -window root "$OUT/save-chooser.png"
    xdotool key Return
    d=$(chooser Print) && pass "GTK print panel shown" || fail "no print panel"
    sleep 1
    import -window root "$OUT/print-panel.png"
    answer "$d" Escape
    sleep 2
    import -window root "$OUT/answers.png"
    [ -f "$DOCS/window-saved.pdf" ] && qpdf --check "$DOCS/window-saved.pdf" >/dev/null 2>&1 \
        && pass "Save As wrote a file qpdf accepts" || fail "no saved file"
    LOG=$XDG_STATE_HOME/com.folivane.app/Folivane.log
    wait_line "$LOG" 'print: panel closed (printed: false)' 10 && pass "log: print: panel closed (printed: false)" \
        || fail "no panel-closed line: $(tail -3 "$LOG" 2>/dev/null)"
    [ -z "$(ls -A "$XDG_CACHE_HOME/com.folivane.app/print" 2>/dev/null)" ] && pass "print copy removed" \
        || fail "print copy left: $(ls "$XDG_CACHE_HOME/com.folivane.app/print")"
    ;;
*)
    fail "unknown check $CHECK"
    ;;
esac
exit $((failures > 0))
