#!/usr/bin/env bash
# open_pdf over the loopback bridge of the real program: every refusal code
# with its detail, the page and size limits at their edges, two opens making
# two tabs with "document-history" on the event stream, and a failed open
# leaving the active document and its history alone.
#
#   open_pdf_bridge.sh FOLIVANE_DESKTOP FOLIVANE_TOOL
set -uo pipefail
APP=$1
WORK=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export XDG_STATE_HOME=$WORK/state XDG_CACHE_HOME=$WORK/cache XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data
mkdir -p "$WORK/page" "$WORK/files/x.pdf"
echo '<!doctype html><title>t</title>' >"$WORK/page/index.html"

# Fixtures, made here: small documents of N pages sharing one content
# stream, an encrypted copy (qpdf, used only to write the fixture), sparse
# files around the size limit.
python3 - "$WORK/files" <<'PY'
import sys, os
out = sys.argv[1]
def doc(n):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
            b"<< /Length 41 >>\nstream\nBT /F1 24 Tf 72 700 Td (Hello page) Tj ET\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for i in range(n):
        kids.append(b"%d 0 R" % (len(objs) + 1))
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R /Resources << /Font << /F1 4 0 R >> >> >>")
    objs[1] = b"<< /Type /Pages /Count %d /Kids [" % n + b" ".join(kids) + b"] >>"
    body = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(body))
        body += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        body += b"%010d 00000 n \n" % off
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(body)
for name, n in [("a.pdf", 1), ("b.pdf", 3), ("p50000.pdf", 50000), ("p50001.pdf", 50001)]:
    open(os.path.join(out, name), "wb").write(doc(n))
open(os.path.join(out, "notes.txt"), "w").write("hello")
open(os.path.join(out, "empty.pdf"), "wb").close()
for name, size in [("limit.pdf", 1073741824), ("over.pdf", 1073741825)]:
    with open(os.path.join(out, name), "wb") as f:
        f.truncate(size)
PY
qpdf --encrypt user owner 256 -- "$WORK/files/a.pdf" "$WORK/files/locked.pdf" || fail "qpdf could not write the encrypted fixture"

"$APP" --frontend-dir "$WORK/page" --http-bridge >"$WORK/out" 2>"$WORK/err" &
pids+=("$!")
for _ in $(seq 100); do grep -q '^http://127.0.0.1:' "$WORK/out" && break; sleep 0.1; done
url=$(head -1 "$WORK/out")
port=${url#http://127.0.0.1:}; port=${port%%/*}; token=${url##*token=}
[ -n "$token" ] || { fail "no bridge URL"; cat "$WORK/err"; exit 1; }

curl -sN "http://127.0.0.1:$port/events?token=$token" >"$WORK/events" &
pids+=("$!")
sleep 0.3

# invoke NAME JSON -> "STATUS BODY"
invoke() {
    curl -s -w ' %{http_code}' -X POST -H 'Content-Type: application/json' -H "X-Folivane-Token: $token" \
        --data-binary "$2" "http://127.0.0.1:$port/invoke/$1" -o "$WORK/body" >"$WORK/status"
    echo "$(tr -d ' ' <"$WORK/status") $(tr -d '\0' <"$WORK/body" | head -c 2000)"
}
F=$WORK/files
expect() {  # description, expected "STATUS BODY" (a grep -E pattern), name, json
    local got
    got=$(invoke "$3" "$4")
    if grep -qE -- "$2" <<<"$got"; then pass "$1"; else fail "$1: $got"; fi
    if grep -qF -- "$WORK" <<<"$got"; then fail "$1: the path is in the answer"; fi
}

while IFS='|' read -r description pattern json; do
    expect "$description" "$pattern" open_pdf "$json"
done <<LIST
a text file|^400 \{"code":"open.not_pdf","detail":"Unsupported file extension '.txt'. Allowed: pdf"\}$|{"path":"$F/notes.txt"}
a relative path|^400 \{"code":"open.unknown","detail":"Only absolute filesystem paths are accepted"\}$|{"path":"files/a.pdf"}
a folder named x.pdf|^400 \{"code":"open.not_pdf","detail":"the path is a folder"\}$|{"path":"$F/x.pdf"}
an empty file|^400 \{"code":"open.empty","detail":"the file is 0 bytes"\}$|{"path":"$F/empty.pdf"}
a missing file|^400 \{"code":"open.not_found","detail":"Failed to read file: |{"path":"$F/absent.pdf"}
encrypted, no password|^400 \{"code":"open.encrypted_needs_password"|{"path":"$F/locked.pdf"}
encrypted, empty password as none|^400 \{"code":"open.encrypted_needs_password"|{"path":"$F/locked.pdf","password":""}
encrypted, null password as none|^400 \{"code":"open.encrypted_needs_password"|{"path":"$F/locked.pdf","password":null}
encrypted, wrong password|^400 \{"code":"open.wrong_password"|{"path":"$F/locked.pdf","password":"nope"}
one byte over the size limit|^400 \{"code":"open.too_large","detail":"the file is 1073741825 bytes; the limit is 1073741824"\}$|{"path":"$F/over.pdf"}
50,001 pages|^400 \{"code":"open.too_many_pages","detail":"the document has 50001 pages; the limit is 50000"\}$|{"path":"$F/p50001.pdf"}
missing path|^400 "invalid args .path. for command .open_pdf.: command open_pdf missing required key path"$|{}
LIST

# A file of exactly the limit passes the size check (and then fails to
# parse: it holds only zeros). Reading and scanning 1 GiB takes most of a
# minute, so only on request.
if [ -n "${FOLIVANE_HEAVY_CHECKS:-}" ]; then
    expect "exactly the size limit passes the size check" '^400 \{"code":"open.not_pdf"' open_pdf "{\"path\":\"$F/limit.pdf\"}"
fi

# Nothing was installed by any of those: no document is open.
expect "no document after the refusals" '^400 "No PDF file open"$' render_page_raw '{"pageIndex":0}'
grep -q document-history "$WORK/events" && fail "a refused open announced a history" || pass "refusals announce nothing"

expect "50,000 pages open" '^200 \{"page_count":50000,' open_pdf "{\"path\":\"$F/p50000.pdf\"}"
expect "encrypted with its password, tab 2" '"session_id":2\}$' open_pdf "{\"path\":\"$F/locked.pdf\",\"password\":\"user\"}"
expect "a second file parks the first, tab 3" '^200 \{"page_count":3,.*"session_id":3\}$' open_pdf "{\"path\":\"$F/b.pdf\"}"
sleep 0.3
n=$(grep -cx 'data: {"canUndo":false,"canRedo":false,"undoLabel":null,"redoLabel":null,"modified":false}' "$WORK/events")
[ "$n" = 3 ] && pass "each open announced an empty history" || { fail "document-history events: $n"; cat "$WORK/events"; }

# A failed open leaves the active document and its history alone.
expect "an edit on the active document" '^200 null$' set_metadata '{"title":"T"}'
expect "a failing open" '^400 \{"code":"open.too_many_pages"' open_pdf "{\"path\":\"$F/p50001.pdf\"}"
expect "the history is intact" '^200 \{"canUndo":true,"canRedo":false,"undoLabel":"edit-properties",' get_document_history '{}'
expect "the active document is still the 3-page one" '^200 ' render_thumbnail_raw '{"pageIndex":2}'
expect "an index equal to the page count" '^400 "Failed to render thumbnail 3: ' render_thumbnail_raw '{"pageIndex":3}'

grep -q "open_pdf: refused open.not_pdf: Unsupported file extension" "$WORK/err" && pass "refusals are logged" \
    || fail "no refusal line in the log"
grep -q "open_pdf: validating selected path (len " "$WORK/err" && grep -q "open_pdf: document parsed OK" "$WORK/err" \
    && grep -q "perf info_built +" "$WORK/err" && pass "open log lines and marks" || fail "open log lines"
if grep -qF "$WORK/files" "$WORK/err"; then fail "a path reached the log"; else pass "no path in the log"; fi

exit $((failures > 0))
