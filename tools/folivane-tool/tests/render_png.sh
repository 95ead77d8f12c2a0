#!/usr/bin/env bash
# `render` writes a grey page as a one-channel PNG and any page with colour
# anywhere as RGB, and both hold the pixels drawn: a grey square, a red
# square, and a grey page with a small red square in its first or its last
# corner (a page must not be taken as grey from its first rows, nor from
# the share of rows one writing thread looks at). The files are the same
# bytes whatever the number of threads writing them.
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
    if ! "$TOOL" render "$work/$name.pdf" --dpi 72 --threads "$threads" --out "$work/$name" >/dev/null; then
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

for threads in 1 3; do
    check grey "0.25 g 10 10 30 30 re f" L 20,70=64,64,64 50,50=255,255,255
    check red "1 0 0 rg 10 10 30 30 re f" RGB 20,70=255,0,0 50,50=255,255,255
    check grey-with-red-corner "0.25 g 0 0 100 100 re f 1 0 0 rg 98 0 2 2 re f" RGB 50,50=64,64,64 99,99=255,0,0
    check grey-with-red-first-corner "0.25 g 0 0 100 100 re f 1 0 0 rg 0 98 2 2 re f" RGB 50,50=64,64,64 0,0=255,0,0
done
# A page of many deflate pieces (300 dpi, a hundred squares of random
# colours), at the levels from stored to the smallest: each file's chunks carry
# their CRCs, its zlib stream inflates whole (zlib checks the Adler-32 at
# its end), every row is unfiltered, and every level gives the same pixels.
squares=$(/usr/bin/python3 -c '
import random
random.seed(7)
print(" ".join("%.3f %.3f %.3f rg %d %d 9 9 re f" % (random.random(), random.random(), random.random(), x, y)
               for x in range(0, 100, 10) for y in range(0, 100, 10)))')
make_pdf "$work/pieces.pdf" "$squares"
for level in 0 1 6 9; do
    "$TOOL" render "$work/pieces.pdf" --dpi 300 --png-level "$level" --threads 1 --out "$work/pieces-$level" >/dev/null ||
        { echo "FAIL: pieces: render at level $level failed"; failures=$((failures + 1)); }
    # More threads than pieces at 72 dpi, fewer at 300.
    for dpi in 72 300; do
        "$TOOL" render "$work/pieces.pdf" --dpi "$dpi" --png-level "$level" --threads 1 --out "$work/one-$dpi-$level" >/dev/null &&
            "$TOOL" render "$work/pieces.pdf" --dpi "$dpi" --png-level "$level" --threads 5 --out "$work/five-$dpi-$level" >/dev/null &&
            cmp -s "$work/one-$dpi-$level/page-1.png" "$work/five-$dpi-$level/page-1.png" ||
            { echo "FAIL: pieces: level $level at $dpi dpi differs between 1 and 5 threads"; failures=$((failures + 1)); }
    done
done
# Many pages on a few threads: each thread draws pages whole while there is
# a page for every thread, and the last ones in bands. Every page's file is
# the one-thread file, whichever way it was drawn.
/usr/bin/python3 - "$work/pages.pdf" <<'PY'
import sys
pages = 9
contents = []
for n in range(pages):
    contents.append((f"q {0.1 * n:.1f} 0.3 0.7 rg 10 10 m {20 + 7 * n} 90 l 90 {30 + 5 * n} 70 5 40 60 c f Q "
                     f"q 20 20 60 60 re W n 0 0.5 0 RG {1 + n} w 5 5 m 95 95 l 95 5 l S Q "
                     f"BT /F1 {8 + n} Tf 12 50 Td (Page {n + 1}) Tj ET").encode())
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(pages)), pages),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for i, content in enumerate(contents):
    objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 3 0 R >> >> "
                b"/Contents %d 0 R >>" % (5 + 2 * i))
    objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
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
for threads in 1 3; do
    "$TOOL" render "$work/pages.pdf" --dpi 150 --threads "$threads" --out "$work/pages-$threads" >/dev/null ||
        { echo "FAIL: pages: render on $threads threads failed"; failures=$((failures + 1)); }
done
for n in 1 2 3 4 5 6 7 8 9; do
    cmp -s "$work/pages-1/page-$n.png" "$work/pages-3/page-$n.png" ||
        { echo "FAIL: pages: page $n differs between 1 and 3 threads"; failures=$((failures + 1)); }
done
if ! /usr/bin/python3 - "$work" <<'PY'; then
import struct, sys, zlib
from PIL import Image
rows = {}
ok = True
for level in (0, 1, 6, 9):
    path = f"{sys.argv[1]}/pieces-{level}/page-1.png"
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        if zlib.crc32(kind + body) != crc:
            print(f"  level {level}: bad CRC in {kind}")
            ok = False
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        if kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = 1 + width * 3
    if colour != 2 or len(raw) != height * stride or any(raw[y * stride] for y in range(height)):
        print(f"  level {level}: colour type {colour}, {len(raw)} bytes for {height} rows of {stride}")
        ok = False
    if len(raw) < 4 * 64000:
        print(f"  level {level}: only {len(raw)} bytes of rows, too few pieces")
        ok = False
    rows[level] = raw
    Image.open(path).load()
if len(set(rows.values())) != 1:
    print("  the levels give different pixels")
    ok = False
sys.exit(0 if ok else 1)
PY
    echo "FAIL: pieces"
    failures=$((failures + 1))
fi
# A document without pages renders none, on one thread or several, and says
# so; on several threads the empty range once gave the workers a count of
# none and the run ended with "vector::reserve".
printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n' >"$work/no-pages.pdf"
for threads in 1 3; do
    out=$("$TOOL" render "$work/no-pages.pdf" --dpi 72 --threads "$threads" --out "$work/no-pages-$threads" 2>"$work/no-pages.err")
    status=$?
    if [ "$status" -ne 0 ] || [[ "$out" != *'"failed":0'* ]] || [[ "$out" != *'"pages":0'* ]] || [ -s "$work/no-pages.err" ] ||
        [ -n "$(ls -A "$work/no-pages-$threads")" ]; then
        echo "FAIL: no pages on $threads threads: status $status, output '$out', errors '$(cat "$work/no-pages.err")'"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
