#!/usr/bin/env bash
# End-to-end checks of folivane-print:
#   print_checks.sh cups   APP FIXTURE OUT CUPSD_HELPER  # a private cupsd with a file queue
#   print_checks.sh dialog APP FIXTURE OUT [CUPSD_HELPER] # the GTK print panel (run under xvfb-run)
# FIXTURE is a one-page PDF; the checks print a three-page document made from
# it with qpdf. Screenshots go to OUT. Exit 77 when cupsd cannot run here.
set -u
MODE=$1 APP=$(realpath "$2") FIXTURE=$(realpath "$3") OUT=$4 HELPER=${5:-}
mkdir -p "$OUT"
WORK=$(mktemp -d)
chmod 711 "$WORK"  # the scheduler's filters (user lp) pass through it to the spool
export XDG_CACHE_HOME=$WORK/cache XDG_STATE_HOME=$WORK/state XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data
PRINT_DIR=$XDG_CACHE_HOME/com.folivane.app/print
failures=0
CUPSD_PID=
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
cleanup() {
    if [ -n "$CUPSD_PID" ]; then
        kill "$CUPSD_PID" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$CUPSD_PID" 2>/dev/null || break; sleep 0.1; done
    fi
    [ -n "${KEEP_WORK:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT
print_folder_empty() { [ -z "$(ls -A "$PRINT_DIR" 2>/dev/null)" ]; }

qpdf --empty --pages "$FIXTURE" "$FIXTURE" "$FIXTURE" -- "$WORK/doc.pdf" || { echo "qpdf could not make the document"; exit 1; }

case "$MODE" in
cups)
    bash "$HELPER" "$WORK/cups"
    rc=$?
    [ -f "$WORK/cups/cupsd.pid" ] && CUPSD_PID=$(cat "$WORK/cups/cupsd.pid")
    if [ "$rc" = 77 ]; then echo "skipped: cupsd cannot run here"; exit 77; fi
    [ "$rc" = 0 ] || { echo "the private cupsd did not start"; exit 1; }
    export CUPS_SERVER=$WORK/cups/cups.sock
    OUTFILE=$WORK/cups/out/testpdf.pdf

    "$APP" "$WORK/doc.pdf" --printer testpdf >"$WORK/print.out" 2>"$WORK/print.err"
    rc=$?
    [ "$rc" = 0 ] && pass "folivane-print --printer testpdf exits 0" || fail "exit $rc: $(cat "$WORK/print.err")"
    for _ in $(seq 200); do [ -s "$OUTFILE" ] && lpstat -W completed -o testpdf 2>/dev/null | grep -q '^testpdf-' && break; sleep 0.1; done
    lpstat -W completed -o testpdf | grep -q '^testpdf-' && pass "lpstat lists the completed job" || fail "no completed job: $(lpstat -W all -o)"
    size=$(sed -n 's/.*print: handing a \([0-9]*\) byte print copy to the system.*/\1/p' "$WORK/print.err" | head -1)
    got=$(stat -c %s "$OUTFILE" 2>/dev/null || echo none)
    [ -n "$size" ] && [ "$got" = "$size" ] && pass "the queue's file has the print copy's $size bytes" \
        || fail "queue file has $got bytes, the print copy had ${size:-?}"
    qpdf --check "$OUTFILE" >/dev/null 2>&1 && pass "qpdf --check accepts the printed file" || fail "qpdf --check refuses the printed file"
    [ "$(qpdf --show-npages "$OUTFILE" 2>/dev/null)" = 3 ] && pass "three pages printed" || fail "page count"
    print_folder_empty && pass "the print copy is gone" || fail "print copy left: $(ls "$PRINT_DIR")"
    [ "$(stat -c %a "$PRINT_DIR" 2>/dev/null)" = 700 ] && pass "the print folder is 0700" || fail "print folder mode $(stat -c %a "$PRINT_DIR")"

    # A document whose permissions forbid printing, opened with its user password.
    qpdf --encrypt user owner 256 --print=none -- "$WORK/doc.pdf" "$WORK/locked.pdf"
    jobs_before=$(lpstat -W all -o | wc -l)
    "$APP" "$WORK/locked.pdf" --password user --printer testpdf >"$WORK/locked.out" 2>"$WORK/locked.err"
    rc=$?
    [ "$rc" = 1 ] && grep -qF "print-not-permitted: this PDF's permissions do not allow printing." "$WORK/locked.err" \
        && pass "printing refused by the document's permissions" || fail "exit $rc: $(cat "$WORK/locked.err")"
    grep -q "handing a" "$WORK/locked.err" && fail "a copy was handed on" || pass "no print copy written"
    print_folder_empty && [ "$(lpstat -W all -o | wc -l)" = "$jobs_before" ] && pass "no copy, no job" || fail "copy or job left"

    # A protected document that allows printing: its print copy is the
    # decrypted content, and it must not stay behind.
    qpdf --encrypt user owner 256 -- "$WORK/doc.pdf" "$WORK/protected.pdf"
    "$APP" "$WORK/protected.pdf" --password user --printer testpdf >"$WORK/protected.out" 2>"$WORK/protected.err"
    rc=$?
    [ "$rc" = 0 ] && pass "protected document printed" || fail "protected: exit $rc: $(cat "$WORK/protected.err")"
    print_folder_empty && pass "its decrypted print copy is gone" || fail "decrypted copy left: $(ls "$PRINT_DIR")"

    # A destination CUPS does not know: the failure names CUPS's message.
    "$APP" "$WORK/doc.pdf" --printer nosuch >"$WORK/nosuch.out" 2>"$WORK/nosuch.err"
    rc=$?
    [ "$rc" = 1 ] && grep -q "Failed to open the print dialog: the print job could not be sent: ." "$WORK/nosuch.err" \
        && pass "unknown printer: $(grep -o 'the print job could not be sent: [^"]*' "$WORK/nosuch.err")" \
        || fail "exit $rc: $(cat "$WORK/nosuch.err")"
    print_folder_empty && pass "the print copy is gone after a failed job" || fail "print copy left after a failure"
    ;;
dialog)
    # A private scheduler when it can run here, so that the panel lists its
    # queue; otherwise GTK offers "Print to File" only. Never the machine's own.
    export CUPS_SERVER=$WORK/no-cups.sock
    if [ -n "$HELPER" ] && bash "$HELPER" "$WORK/cups" 2>"$WORK/cupsd.err"; then
        CUPSD_PID=$(cat "$WORK/cups/cupsd.pid")
        export CUPS_SERVER=$WORK/cups/cups.sock
    else
        [ -f "$WORK/cups/cupsd.pid" ] && CUPSD_PID=$(cat "$WORK/cups/cupsd.pid")
        echo "note: no private cupsd ($(cat "$WORK/cupsd.err")); the queue run is skipped"
        CUPSD_PID=${CUPSD_PID:-}
        [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null
        CUPSD_PID=
    fi
    # run_panel SHOT KEYS...: starts the tool with the panel, waits for it,
    # takes a screenshot, presses the keys and waits for the tool's end;
    # leaves the exit status in $rc and standard error in $WORK/print.err.
    run_panel() {
        local shot=$1; shift
        local pid win attempt
        # On a loaded machine the display server has once refused the first
        # client of a run (GTK then opens no display and the tool answers
        # that the dialog is not available): that start is tried once more.
        for attempt in 1 2; do
            (cd "$WORK" && exec "$APP" "$WORK/doc.pdf" --dialog >"$WORK/print.out" 2>"$WORK/print.err") &
            pid=$! win=
            for _ in $(seq 300); do
                win=$(xdotool search --onlyvisible --name '^Print$' 2>/dev/null | head -1)
                [ -n "$win" ] && break
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            [ -n "$win" ] && break
            [ "$attempt" = 1 ] && grep -q "the print dialog is not available" "$WORK/print.err" || break
            wait "$pid" || true
            echo "note: the tool opened no display; started again"
        done
        [ -n "$win" ] && pass "the GTK print dialog is shown" || fail "no print dialog: $(tail -3 "$WORK/print.err")"
        sleep 2  # the printer list fills in
        import -window root "$OUT/$shot" && pass "screenshot $OUT/$shot"
        if [ -n "$win" ]; then
            xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null
            for key in "$@"; do xdotool key "$key"; sleep 0.3; done
        fi
        for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then
            fail "the tool still runs after the keys $*"
            kill "$pid"
        fi
        wait "$pid"
        rc=$?
    }
    handed() { sed -n 's/.*print: handing a \([0-9]*\) byte print copy to the system.*/\1/p' "$WORK/print.err" | head -1; }

    # Escape closes the panel: a success that printed nothing.
    run_panel print-dialog.png Escape
    [ "$rc" = 0 ] && pass "the tool exits 0" || fail "exit $rc: $(cat "$WORK/print.err")"
    grep -q "print: panel closed (printed: false)" "$WORK/print.err" && pass "log: print: panel closed (printed: false)" \
        || fail "no panel-closed line: $(tail -3 "$WORK/print.err")"
    print_folder_empty && pass "the print copy is gone" || fail "print copy left: $(ls "$PRINT_DIR")"

    # "Print to File" (first in the list; GTK proposes output.pdf in the working folder).
    run_panel print-to-file.png Down Return
    size=$(handed)
    [ "$rc" = 0 ] && grep -q "print: panel closed (printed: true)" "$WORK/print.err" \
        && pass "Print to File: printed: true" || fail "Print to File: exit $rc: $(tail -3 "$WORK/print.err")"
    [ -n "$size" ] && [ "$(stat -c %s "$WORK/output.pdf" 2>/dev/null)" = "$size" ] && qpdf --check "$WORK/output.pdf" >/dev/null 2>&1 \
        && pass "output.pdf holds the $size byte print copy" || fail "output.pdf: $(ls -l "$WORK/output.pdf" 2>&1)"
    print_folder_empty && pass "the print copy is gone" || fail "print copy left: $(ls "$PRINT_DIR")"

    # The private queue, second in the list.
    if [ -n "$CUPSD_PID" ]; then
        run_panel print-dialog-queue.png Down Down Return
        size=$(handed)
        [ "$rc" = 0 ] && grep -q "print: panel closed (printed: true)" "$WORK/print.err" \
            && pass "queue: printed: true" || fail "queue: exit $rc: $(tail -3 "$WORK/print.err")"
        for _ in $(seq 200); do [ "$(stat -c %s "$WORK/cups/out/testpdf.pdf" 2>/dev/null)" = "$size" ] && break; sleep 0.1; done
        [ -n "$size" ] && [ "$(stat -c %s "$WORK/cups/out/testpdf.pdf" 2>/dev/null)" = "$size" ] \
            && pass "the queue's file has the $size byte print copy" || fail "queue file: $(ls -l "$WORK/cups/out" 2>&1)"
        print_folder_empty && pass "the print copy is gone" || fail "print copy left: $(ls "$PRINT_DIR")"
    fi
    ;;
*)
    fail "unknown mode $MODE"
    ;;
esac
exit $((failures > 0))
