#!/usr/bin/env bash
# Figures through folivane-tool: "markdown --images-dir" writes the PNG files
# and links them, "--embed-images" links the same bytes as data URIs, a
# symlink at a figure's name is replaced and not followed, a folder that
# cannot be made fails with the system's error and leaves -o's file unwritten,
# and "blocks --json" shows the figure between its paragraphs.
set -uo pipefail
TOOL=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One page: a paragraph, a 2 x 2 picture, a paragraph.
python3 - "$work/fig.pdf" <<'EOF'
import sys
content = (b"BT /F 11 Tf 72 700 Td (The paragraph above the picture ends here with a full stop.) Tj ET\n"
           b"q 200 0 0 150 72 520 cm /Im Do Q\n"
           b"BT /F 11 Tf 72 480 Td (The paragraph below the picture starts here and ends too.) Tj ET\n")
pixels = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128])
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
    b"/Resources << /Font << /F 5 0 R >> /XObject << /Im 6 0 R >> >> >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
    b"/Length %d >>\nstream\n" % len(pixels) + pixels + b"\nendstream",
]
out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
EOF

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Files, linked where the figure stands.
"$TOOL" markdown "$work/fig.pdf" --images-dir "$work/imgs" >"$work/files.md" 2>"$work/err" || fail "markdown --images-dir exits $?: $(cat "$work/err")"
[ -f "$work/imgs/figure-0001-01.png" ] || fail "no figure-0001-01.png"
[ "$(sed -n 3p "$work/files.md")" = "![]($work/imgs/figure-0001-01.png)" ] || fail "the link is not the third line: $(cat "$work/files.md")"
[ "$(stat -c %a "$work/imgs")" = "$(printf '%o' $((0777 & ~0$(umask) & 0755)))" ] || fail "the folder's mode is $(stat -c %a "$work/imgs")"

# Data URIs hold the same bytes as the files.
"$TOOL" markdown "$work/fig.pdf" --embed-images >"$work/embedded.md" 2>"$work/err" || fail "markdown --embed-images exits $?"
python3 - "$work/embedded.md" "$work/imgs/figure-0001-01.png" <<'EOF' || fail "the data URI differs from the file"
import base64, re, sys
text = open(sys.argv[1]).read()
uris = re.findall(r"!\[\]\(data:image/png;base64,([A-Za-z0-9+/=]+)\)", text)
sys.exit(0 if len(uris) == 1 and base64.b64decode(uris[0]) == open(sys.argv[2], "rb").read() else 1)
EOF

# A symlink at the figure's name is replaced; its target stays as it was.
mkdir "$work/linked"
echo "keep me" >"$work/precious.txt"
ln -s "$work/precious.txt" "$work/linked/figure-0001-01.png"
"$TOOL" markdown "$work/fig.pdf" --images-dir "$work/linked" >/dev/null 2>&1 || fail "markdown into the linked folder exits $?"
[ -L "$work/linked/figure-0001-01.png" ] && fail "the symlink is still there"
cmp -s "$work/linked/figure-0001-01.png" "$work/imgs/figure-0001-01.png" || fail "the replaced file differs"
[ "$(cat "$work/precious.txt")" = "keep me" ] || fail "the symlink's target was written"

# A folder that cannot be made: the system's error, and no Markdown file.
: >"$work/a-file"
"$TOOL" markdown "$work/fig.pdf" --images-dir "$work/a-file/imgs" -o "$work/out.md" >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "an impossible folder exits $status"
[ "$(cat "$work/err")" = "folivane-tool markdown: Not a directory (os error 20)" ] || fail "the error reads: $(cat "$work/err")"
[ -e "$work/out.md" ] && fail "the Markdown file was written"
[ -s "$work/out" ] && fail "something went to standard output"

# Usage.
"$TOOL" markdown "$work/fig.pdf" --images-dir >/dev/null 2>"$work/err"
[ "$?" = 2 ] && [ "$(cat "$work/err")" = "folivane-tool markdown: --images-dir needs a folder" ] || fail "--images-dir without a folder: $(cat "$work/err")"

# The block list shows the figure between its paragraphs.
"$TOOL" blocks "$work/fig.pdf" --json >"$work/blocks.json" 2>"$work/err" || fail "blocks --json exits $?"
python3 - "$work/blocks.json" <<'EOF' || fail "blocks --json: $(cat "$work/blocks.json")"
import json, sys
blocks = [json.loads(line) for line in open(sys.argv[1])]
kinds = [(b["kind"], b["text"][:13]) for b in blocks]
sys.exit(0 if kinds == [("paragraph", "The paragraph"), ("other", ""), ("paragraph", "The paragraph")] else 1)
EOF

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all markdown figure checks passed"
