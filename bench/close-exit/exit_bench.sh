#!/usr/bin/env bash
# The exit with unsaved work: two modified documents of about 50 MB each are
# open in the program (loopback bridge, no display) and no close was
# confirmed (a window close was held and left unanswered); SIGTERM asks for
# the exit. Measured: the time from the signal to the end of the process,
# which includes the last recovery copies, against the time of one "write_recovery_copy" of the same two documents
# (serialising both and writing them). Goal: at most that plus 1 s.
# Usage: exit_bench.sh [BUILD]   (default build/release, else build/ci)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build=${1:-}
if [ -z "$build" ]; then
  build="$root/build/release"
  [ -x "$build/bin/folivane-desktop" ] || build="$root/build/ci"
fi
app="$build/bin/folivane-desktop"
[ -x "$app" ] || { echo "exit_bench: build folivane-desktop first" >&2; exit 1; }
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home/Documents"
export HOME="$work/home" TMPDIR="$work" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"

# 50 pages, each with a 1000 x 333 RGB image of pseudo-random bytes: about
# 50 MB that no filter can shrink.
make_pdf() {
  python3 - "$1" "$2" <<'PY'
import random, sys
out, seed = sys.argv[1], int(sys.argv[2])
rng = random.Random(seed)
pages, w, h = 50, 1000, 333
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
kids = []
for i in range(pages):
    img, content, page = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
    data = rng.randbytes(w * h * 3)
    objs[img] = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                 b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (w, h, len(data))) + data + b"\nendstream"
    ops = b"q 540 0 0 180 36 600 cm /Im0 Do Q"
    objs[content] = b"<< /Length %d >>\nstream\n" % len(ops) + ops + b"\nendstream"
    objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 %d 0 R >> >> "
                  b"/Contents %d 0 R >>" % (img, content))
    kids.append(b"%d 0 R" % page)
objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
n = max(objs) + 1
body, offsets = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"), {}
for num in range(1, n):
    offsets[num] = len(body)
    body += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
xref = len(body)
body += b"xref\n0 %d\n0000000000 65535 f \n" % n
for num in range(1, n):
    body += b"%010d 00000 n \n" % offsets[num]
body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, xref)
open(out, "wb").write(body)
PY
}
docs="$work/home/Documents"
make_pdf "$docs/one.pdf" 1
make_pdf "$docs/two.pdf" 2
echo "documents: $(stat -c %s "$docs/one.pdf") and $(stat -c %s "$docs/two.pdf") bytes"

"$app" --frontend-dir "$root/tests/fixtures/close-page" --http-bridge --test-hooks >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do grep -q '^http://127.0.0.1:' "$work/out" && break; sleep 0.05; done
url=$(head -1 "$work/out")
port=${url#http://127.0.0.1:}; port=${port%%/*}; token=${url##*token=}
post() {
  curl -sf -X POST -H 'Content-Type: application/json' -H "X-Folivane-Token: $token" -d "$2" \
    "http://127.0.0.1:$port/$1" >/dev/null || { echo "exit_bench: $1 failed" >&2; exit 1; }
}
call() { post "invoke/$1" "$2"; }
for name in one two; do
  call open_pdf "{\"path\":\"$docs/$name.pdf\"}"
  call rotate_pages '{"pageIndices":[0],"rotation":90}'
done

now() { date +%s%N; }
t0=$(now); call write_recovery_copy '{}'; t1=$(now)
serialise_ms=$(( (t1 - t0) / 1000000 ))

# A close of the window that nobody answers: held, the documents stay modified.
post __test/close '{"kind":"window"}'
sleep 0.5
kill -0 "$pid" || { echo "exit_bench: the unanswered close ended the program" >&2; exit 1; }
t0=$(now); kill -TERM "$pid"; wait "$pid"; status=$?; t1=$(now); pid=
exit_ms=$(( (t1 - t0) / 1000000 ))

log="$XDG_STATE_HOME/com.folivane.app/Folivane.log"
kept=no; grep -q 'recovery: the app is exiting with unsaved changes; a last copy was kept' "$log" && kept=yes
copies=$(find "$XDG_STATE_HOME/com.folivane.app/recovery/slots" -name document.pdf | wc -l)
echo "write_recovery_copy of both: ${serialise_ms} ms"
echo "exit request to process end: ${exit_ms} ms (status $status, last copy kept: $kept, copies on disk: $copies)"
goal=$(( serialise_ms + 1000 ))
if [ "$exit_ms" -le "$goal" ] && [ "$kept" = yes ] && [ "$status" = 0 ]; then
  echo "within the goal (at most ${goal} ms)"
else
  echo "OUTSIDE the goal (at most ${goal} ms)"; exit 1
fi
