#!/usr/bin/env bash
# `render` writes a grey page as a one-channel PNG and any page with colour
# anywhere as RGB, and both hold the pixels drawn: a grey square, a red
# square, and a grey page with a small red square in its last corner (a page
# must not be taken as grey from its first rows).
set -uo pipefail
TOOL=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# PAGE-CONTENT -> a one-page 100 x 100 pt PDF with that content stream.
make_pdf() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
content = sys.argv[2].encode()
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for i, body in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
}

failures=0
# NAME CONTENT MODE X,Y=R,G,B...: the PNG's PIL mode and pixels (at 72 dpi).
check() {
    local name=$1 content=$2 mode=$3
    shift 3
    make_pdf "$work/$name.pdf" "$content"
    if ! "$TOOL" render "$work/$name.pdf" --dpi 72 --out "$work/$name" >/dev/null; then
        echo "FAIL: $name: render failed"
        failures=$((failures + 1))
        return
    fi
    if ! /usr/bin/python3 - "$work/$name/page-1.png" "$mode" "$@" <<'PY'; then
import sys
from PIL import Image
im = Image.open(sys.argv[1])
ok = im.mode == sys.argv[2] and im.size == (100, 100)
if not ok:
    print(f"  mode {im.mode} size {im.size}, want {sys.argv[2]} (100, 100)")
rgb = im.convert("RGB")
for item in sys.argv[3:]:
    at, want = item.split("=")
    x, y = map(int, at.split(","))
    want = tuple(map(int, want.split(",")))
    if rgb.getpixel((x, y)) != want:
        print(f"  pixel {x},{y} is {rgb.getpixel((x, y))}, want {want}")
        ok = False
sys.exit(0 if ok else 1)
PY
        echo "FAIL: $name"
        failures=$((failures + 1))
    fi
}

check grey "0.25 g 10 10 30 30 re f" L 20,70=64,64,64 50,50=255,255,255
check red "1 0 0 rg 10 10 30 30 re f" RGB 20,70=255,0,0 50,50=255,255,255
check grey-with-red-corner "0.25 g 0 0 100 100 re f 1 0 0 rg 98 0 2 2 re f" RGB 50,50=64,64,64 99,99=255,0,0
[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
