#!/usr/bin/env bash
# The stream and file repairs of the PDF/A conversion against peers, on files
# made here and on the corpus:
#
#   bench/pdfa/stream_fixups.sh [--tool PATH] [--encoder PATH] [--cases PATH] [--keep DIR]
#
# - JBIG2: a corpus page as a 1-bit scan, coded with its page information in
#   a globals stream (generic region) and as symbols in a globals dictionary
#   (bench/codecs/jbig2_encode), converted at 2b: the Flate data of the
#   converted image (qpdf --filtered-stream-data) must equal the input
#   image's JBIG2Decode output (Debian's qpdf has no JBIG2 decoder: the
#   lossless coding's source page, complemented, stands for it, and jbig2dec's
#   page where it decodes the stream), and pdftoppm must render both AE 0;
#   an image our decoder refuses keeps its globals in /DecodeParms, with a
#   warning, and renders AE 0 against its input.
# - JBIG2 placements (jbig2_globals_check.py with bench/codecs' jbig2_cases):
#   no globals, globals in direct and indirect /DecodeParms, in the image
#   dictionary, behind a Flate filter, shared by two images, with generic
#   MMR and arithmetic, refinement and halftone regions, at 1b, 2b and 3b;
#   and 20 corpus pages as one JBIG2 document with a shared dictionary.
# - JPEG 2000: JP2 files of glymur (grey, grey + alpha with and without
#   /SMaskInData, RGB, CMYK with EnumCS 12, sYCC, an ICC colour box, 16-bit
#   CMYK and grey + alpha) converted at
#   1b and 2b: pdfimages lists the encodings (no JPX at 1b; at 2b the RGB and
#   grey images stay JPX), no image becomes one pixel, and pdftoppm's render
#   is compared with the input's and with that of the same samples as a
#   plain Flate image converted the same way (the colour repair's share);
#   the 16-bit images' Flate samples equal glymur's (16 bits at 2b, 8 at 1b).
# - LZW: the corpus files whose manifest lists LZW, converted at 2b: no
#   /LZWDecode left (qpdf --json), pdftotext unchanged, pdftoppm AE per page
#   against the input and against main's conversion (--main TOOL).
# - Attachments: two files attached with pdfattach, converted at 1b (none
#   left) and 3b (both back byte for byte through pdfdetach -saveall).
# - Preflight (PDFBox, part 1) on the 1b outputs (the JBIG2 and LZW files
#   are converted at 1b too): no code of its family 1 (file structure and
#   filters) may remain; and our validator's findings under 6.1.7 on the 2b
#   outputs.
#
# Prints one line per check; exit status 1 when a check fails, 77 when a
# peer is missing.
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=$root/build/ci/bin/folivane-tool
encoder=$root/build/ci/bench/jbig2_encode
cases=$root/build/ci/bench/jbig2_cases
main_tool=""
keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --encoder) encoder=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --main) main_tool=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
for cmd in qpdf jbig2dec pdftoppm pdfimages pdftotext pdfattach pdfdetach compare /usr/bin/python3; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (scripts/setup --bench installs it)" >&2; exit 77; }
done
/usr/bin/python3 -c 'import glymur, numpy, PIL, pikepdf' 2>/dev/null || { echo "missing python3-glymur, numpy, PIL or pikepdf" >&2; exit 77; }
[ -x "$tool" ] || { echo "no $tool" >&2; exit 77; }
work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
corpus=${FOLIVANE_CORPUS}
failed=0
fail() { echo "FAIL $*"; failed=1; }

# A one-page PDF that draws one image 1:1: image file, width, height, out,
# extra image-dictionary text, filter, globals file (optional).
mkpdf() {
  /usr/bin/python3 - "$here" "$@" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from make_jpx import PdfWriter
args = sys.argv[2:]
data = open(args[0], 'rb').read()
w, h, out, extra, filt = int(args[1]), int(args[2]), args[3], args[4].encode(), args[5].encode()
glob = open(args[6], 'rb').read() if len(args) > 6 else None
parms = b" /DecodeParms << /JBIG2Globals 6 0 R >>" if glob else b""
if glob and len(args) > 7 and args[7] == "stray":
    parms = b" /JBIG2Globals 6 0 R"  # where a producer put it and no filter reads it
pdf = PdfWriter(out)
pdf.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
pdf.obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
pdf.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 4 0 R >> >> "
        b"/Contents 5 0 R >>" % (w, h))
pdf.obj(4, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d %s /Filter /%s%s /Length %d >>\nstream\n"
        % (w, h, extra, filt, parms, len(data)) + data + b"\nendstream")
content = b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (w, h)
pdf.obj(5, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
if glob:
    pdf.obj(6, b"<< /Length %d >>\nstream\n" % len(glob) + glob + b"\nendstream")
pdf.close(7 if glob else 6)
EOF
}

# Largest channel difference and pixels differing by more than 2 levels.
pixdiff() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
b = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(int)
if a.shape != b.shape:
    print("size"); sys.exit()
d = np.abs(a - b).max(axis=2)
print("max=%d over2=%d of %d" % (d.max(), (d > 2).sum(), d.size))
EOF
}

ae() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# The object number of the first image XObject of page 1 of a file.
image_object() {
  qpdf --json "$1" | /usr/bin/python3 -c '
import json, sys
j = json.load(sys.stdin)
objs = j.get("qpdf", [{}, {}])[1] if "qpdf" in j else j["objects"]
for k, v in objs.items():
    d = v.get("stream", {}).get("dict", {}) if isinstance(v, dict) else {}
    if d.get("/Subtype") == "/Image" and "/SMask" not in k:
        print(k.split()[0].replace("obj:", "")); break'
}

# ---- JBIG2 -----------------------------------------------------------------
if [ -x "$encoder" ]; then
  page=$(find "$corpus/real" -name '*.pdf' | sort | head -20 | while read -r f; do pdftotext -l 1 "$f" - 2>/dev/null | grep -q '[a-z]' && { echo "$f"; break; }; done)
  pdftoppm -r 100 -mono -f 1 -l 1 "$page" "$work/scan" >/dev/null 2>&1
  scan=$(ls "$work"/scan*.pbm | head -1)
  read -r w h < <(head -c 64 "$scan" | /usr/bin/python3 -c 'import sys; t=sys.stdin.buffer.read().split(); print(int(t[1]), int(t[2]))')
  for mode in generic symbols; do
    args=(); [ $mode = symbols ] && args=(--symbols)
    "$encoder" "$scan" "$work/$mode.jb2" "${args[@]}" --globals "$work/$mode.glob" >/dev/null 2>&1 || { fail "jbig2 $mode: encoder"; continue; }
    mkpdf "$work/$mode.jb2" "$w" "$h" "$work/jbig2-$mode.pdf" "/ColorSpace /DeviceGray /BitsPerComponent 1" JBIG2Decode "$work/$mode.glob"
    "$tool" pdfa-convert "$work/jbig2-$mode.pdf" "$work/jbig2-$mode-2b.pdf" --level 2b >/dev/null 2>&1 || { fail "jbig2 $mode: conversion"; continue; }
    # And at 1b, for Preflight below.
    "$tool" pdfa-convert "$work/jbig2-$mode.pdf" "$work/jbig2-$mode-1b.pdf" --level 1b >/dev/null 2>&1 || fail "jbig2 $mode: 1b conversion"
    n=$(image_object "$work/jbig2-$mode-2b.pdf")
    # Debian's qpdf cannot decode JBIG2. The coding is lossless, so the
    # JBIG2Decode output is the source page complemented (padding bits 0);
    # jbig2dec's page, where it decodes the stream, must be the source.
    /usr/bin/python3 - "$scan" "$work/in.raw" <<'EOF2'
import sys
d = open(sys.argv[1], 'rb').read()
parts = d.split(None, 3)
w, h, rows = int(parts[1]), int(parts[2]), parts[3]
stride = (w + 7) // 8
pad = (0xFF << (8 - w % 8)) & 0xFF if w % 8 else 0xFF
out = bytearray(255 - b for b in rows[:stride * h])
for y in range(h):
    out[y * stride + stride - 1] &= pad
open(sys.argv[2], 'wb').write(out)
EOF2
    peer="jbig2dec cannot decode it"
    if jbig2dec -q -e -t pbm -o "$work/peer.pbm" "$work/$mode.glob" "$work/$mode.jb2" >/dev/null 2>&1; then
      cmp -s "$work/peer.pbm" "$scan" && peer="jbig2dec's page equal to the source" || peer="jbig2dec's page differs from the source"
    fi
    qpdf --show-object="$n" --filtered-stream-data "$work/jbig2-$mode-2b.pdf" >"$work/out.raw" 2>/dev/null
    filt=$(qpdf --show-object="$n" "$work/jbig2-$mode-2b.pdf" | grep -o '/Filter /[A-Za-z0-9]*')
    pdftoppm -r 72 -png "$work/jbig2-$mode.pdf" "$work/jb-in-$mode" >/dev/null 2>&1
    pdftoppm -r 72 -png "$work/jbig2-$mode-2b.pdf" "$work/jb-out-$mode" >/dev/null 2>&1
    same=no; cmp -s "$work/in.raw" "$work/out.raw" && [ -s "$work/in.raw" ] && same=yes
    a=$(ae "$work/jb-in-$mode-1.png" "$work/jb-out-$mode-1.png")
    echo "jbig2 $mode ${w}x${h}: output $filt, data equal to the JBIG2Decode output: $same ($(wc -c <"$work/in.raw") bytes; $peer), pdftoppm AE $a"
    [ "$same" = yes ] && [ "$a" = 0 ] || fail "jbig2 $mode"
  done
  # Globals in the stream dictionary, where no filter reads them (poppler
  # draws the page without them): the image is converted with them, and the
  # page then renders as the file with its globals in place does.
  mkpdf "$work/symbols.jb2" "$w" "$h" "$work/jbig2-stray.pdf" "/ColorSpace /DeviceGray /BitsPerComponent 1" JBIG2Decode "$work/symbols.glob" stray
  if "$tool" pdfa-convert "$work/jbig2-stray.pdf" "$work/jbig2-stray-2b.pdf" --level 2b >/dev/null 2>&1; then
    n=$(image_object "$work/jbig2-stray-2b.pdf")
    parms=$(qpdf --show-object="$n" "$work/jbig2-stray-2b.pdf" | grep -o '/Filter /[A-Za-z0-9]*\|/JBIG2Globals [0-9]* 0 R' | tr '\n' ' ')
    pdftoppm -r 72 -png "$work/jbig2-stray.pdf" "$work/jb-stray-in" >/dev/null 2>&1
    pdftoppm -r 72 -png "$work/jbig2-stray-2b.pdf" "$work/jb-stray-out" >/dev/null 2>&1
    a=$(ae "$work/jb-in-symbols-1.png" "$work/jb-stray-out-1.png")
    echo "jbig2 globals in the stream dictionary: after conversion $parms, pdftoppm AE $a against the page with its globals in place ($(ae "$work/jb-in-symbols-1.png" "$work/jb-stray-in-1.png") before)"
    [ "$a" = 0 ] || fail "jbig2 stray globals"
  else
    fail "jbig2 stray: conversion"
  fi
  # An image our decoder cannot read (the symbols stream cut to 60 %, which
  # poppler still draws in part) keeps its globals in /DecodeParms, with a
  # warning, and renders as the input does. Its output is not one of the
  # 2b outputs checked below: a kept image with globals is what our
  # validator's 6.1.7.2 finding names, shown here.
  head -c $(($(wc -c <"$work/symbols.jb2") * 6 / 10)) "$work/symbols.jb2" >"$work/cut.jb2"
  mkpdf "$work/cut.jb2" "$w" "$h" "$work/jbig2-cut.pdf" "/ColorSpace /DeviceGray /BitsPerComponent 1" JBIG2Decode "$work/symbols.glob"
  if "$tool" pdfa-convert "$work/jbig2-cut.pdf" "$work/jbig2-cut-kept.pdf" --level 2b >"$work/cut.json" 2>&1; then
    n=$(image_object "$work/jbig2-cut-kept.pdf")
    parms=$(qpdf --show-object="$n" "$work/jbig2-cut-kept.pdf" | grep -o '/DecodeParms << /JBIG2Globals [0-9]* 0 R >>\|/Filter /[A-Za-z0-9]*' | tr '\n' ' ')
    warned=no; grep -q 'could not be decoded and keeps its globals' "$work/cut.json" && warned=yes
    pdftoppm -r 72 -png "$work/jbig2-cut.pdf" "$work/jb-cut-in" >/dev/null 2>&1
    pdftoppm -r 72 -png "$work/jbig2-cut-kept.pdf" "$work/jb-cut-out" >/dev/null 2>&1
    a=$(ae "$work/jb-cut-in-1.png" "$work/jb-cut-out-1.png")
    found=$("$tool" pdfa "$work/jbig2-cut-kept.pdf" --level 2b 2>/dev/null | grep '^6\.1\.7' | cut -f1,4 | tr '\t\n' ': ')
    echo "jbig2 image our decoder refuses: after conversion $parms, warned: $warned, pdftoppm AE $a against the input; our validator: ${found:-no 6.1.7 finding}"
    case $parms in *JBIG2Globals*) ;; *) fail "jbig2 kept image lost its globals" ;; esac
    [ "$a" = 0 ] && [ $warned = yes ] || fail "jbig2 kept image"
  else
    fail "jbig2 cut: conversion"
  fi
else
  echo "jbig2: no encoder ($encoder), skipped"
fi
if [ -x "$cases" ]; then
  /usr/bin/python3 "$here/jbig2_globals_check.py" "$tool" "$cases" --keep "$work/jbig2-cases" 2>&1 | grep -v '^jbig2dec '
  case ${PIPESTATUS[0]} in
    0) ;;
    77) echo "jbig2 placements: a peer is missing, skipped" ;;
    *) fail "jbig2 placements (jbig2_globals_check.py)" ;;
  esac
  # A multi-page document as JBIG2 encoders write one: 20 corpus pages at
  # 300 dpi, one dictionary in the globals shared by every page.
  book=$corpus/real/debian-history/project-history.fr.pdf
  if [ -f "$book" ]; then
    /usr/bin/python3 "$here/jbig2_globals_check.py" "$tool" "$cases" --book "$book" --book-pages 3-22 --levels 1b,2b \
      --keep "$work/jbig2-book" 2>&1 | grep -v '^jbig2dec '
    [ "${PIPESTATUS[0]}" = 0 ] || fail "jbig2 book (jbig2_globals_check.py --book)"
  fi
else
  echo "jbig2 placements: no $cases, skipped"
fi

# ---- JPEG 2000 ---------------------------------------------------------------
(cd "$work" && /usr/bin/python3 - "$here" <<'EOF'
import glymur, numpy as np, zlib, sys
sys.path.insert(0, sys.argv[1])
from jp2_boxes import set_enum_cs, with_icc_profile  # noqa: E402
h, w = 48, 64
y, x = np.mgrid[0:h, 0:w]
g = ((x * 4) % 256).astype(np.uint8)
rgb = np.dstack([(x * 4) % 256, (y * 5) % 256, ((x + y) * 3) % 256]).astype(np.uint8)
cmyk = np.dstack([(x * 4) % 256, (y * 5) % 256, ((x + y) * 3) % 256, (x * 2) % 256]).astype(np.uint8)
glymur.Jp2k('gray.jp2', data=g)
glymur.Jp2k('graya.jp2', data=np.dstack([g, (y * 5) % 256]).astype(np.uint8))
glymur.Jp2k('rgb.jp2', data=rgb)
glymur.Jp2k('cmyk4.jp2', data=cmyk)
set_enum_cs('cmyk4.jp2', 12, 'cmyk.jp2')
# An ICC colour box: the RGB file with its colr replaced by METH 2 and a
# profile lcms2 knows (the system's sRGB when there is one).
import glob
profiles = [p for p in glob.glob('/usr/share/color/icc/**/*.ic[cm]', recursive=True) if 'sRGB' in p]
if profiles:
    with_icc_profile('rgb.jp2', open(profiles[0], 'rb').read(), 'icc.jp2')
# sYCC: the RGB samples turned into YCbCr (IEC 61966-2-1 Amendment 1),
# coded without the codestream's own transform and labelled EnumCS 18; a
# reader that converts sYCC shows the RGB picture again.
f = rgb.astype(float)
ycc = np.dstack([0.299 * f[..., 0] + 0.587 * f[..., 1] + 0.114 * f[..., 2],
                 -0.168736 * f[..., 0] - 0.331264 * f[..., 1] + 0.5 * f[..., 2] + 128,
                 0.5 * f[..., 0] - 0.418688 * f[..., 1] - 0.081312 * f[..., 2] + 128])
glymur.Jp2k('ycc.jp2', data=np.clip(np.round(ycc), 0, 255).astype(np.uint8), mct=False)
d = bytearray(open('ycc.jp2', 'rb').read())
i = d.find(b'colr')
d[i + 7:i + 11] = (18).to_bytes(4, 'big')
open('sycc.jp2', 'wb').write(d)
# 16-bit samples: CMYK (EnumCS 12) and grey + alpha, kept for the checks.
cmyk16 = np.dstack([(x * 1000) % 65536, (y * 1300) % 65536, ((x + y) * 700) % 65536, (x * 500) % 65536]).astype(np.uint16)
glymur.Jp2k('cmyk16-4.jp2', data=cmyk16)
d = bytearray(open('cmyk16-4.jp2', 'rb').read())
i = d.find(b'colr')
d[i + 7:i + 11] = (12).to_bytes(4, 'big')
open('cmyk16.jp2', 'wb').write(d)
ga16 = np.dstack([(x * 1000) % 65536, (y * 1300) % 65536]).astype(np.uint16)
glymur.Jp2k('ga16.jp2', data=ga16)
np.save('cmyk16.npy', cmyk16)
np.save('ga16.npy', ga16)
# The same samples as plain Flate images, for the colour repair's share.
for name, a, cs in (('gray', g, b'/DeviceGray'), ('rgb', rgb, b'/DeviceRGB'), ('cmyk', cmyk, b'/DeviceCMYK')):
    open('flate-%s.raw' % name, 'wb').write(zlib.compress(a.tobytes()))
EOF
)
for j in gray graya rgb cmyk icc sycc; do
  [ -f "$work/$j.jp2" ] || { echo "jpx $j: not made"; continue; }
  mkpdf "$work/$j.jp2" 64 48 "$work/jpx-$j.pdf" "" JPXDecode
done
cp "$work/graya.jp2" "$work/grayam.jp2"
mkpdf "$work/grayam.jp2" 64 48 "$work/jpx-grayam.pdf" "/SMaskInData 1" JPXDecode
mkpdf "$work/cmyk16.jp2" 64 48 "$work/jpx-cmyk16.pdf" "" JPXDecode
mkpdf "$work/ga16.jp2" 64 48 "$work/jpx-ga16.pdf" "/SMaskInData 1" JPXDecode
for j in gray rgb cmyk; do
  cs=DeviceGray; [ $j = rgb ] && cs=DeviceRGB; [ $j = cmyk ] && cs=DeviceCMYK
  mkpdf "$work/flate-$j.raw" 64 48 "$work/plain-$j.pdf" "/ColorSpace /$cs /BitsPerComponent 8" FlateDecode
done
for level in 1b 2b; do
  for j in gray graya grayam rgb cmyk icc sycc cmyk16 ga16 plain-gray plain-rgb plain-cmyk; do
    in=$work/jpx-$j.pdf; case $j in plain-*) in=$work/$j.pdf ;; esac
    [ -f "$in" ] || continue
    out=$work/$j-$level.pdf
    "$tool" pdfa-convert "$in" "$out" --level "$level" >"$work/conv.log" 2>&1 || { fail "jpx $j $level: conversion"; continue; }
    pdftoppm -r 72 -png "$in" "$work/r-in-$j" >/dev/null 2>&1
    pdftoppm -r 72 -png "$out" "$work/r-$level-$j" >/dev/null 2>&1
    list=$(pdfimages -list "$out" 2>/dev/null | tail -n +3 | awk '{printf "%s:%sx%s/%s/%s ", $3, $4, $5, $6, $9}')
    echo "jpx $j $level: images $list| pdftoppm against the input: $(pixdiff "$work/r-in-$j-1.png" "$work/r-$level-$j-1.png")"
    case $j in plain-*) continue ;; esac
    pdfimages -list "$out" 2>/dev/null | tail -n +3 | awk '$4 == 1 && $5 == 1' | grep -q . && fail "jpx $j $level: one-pixel image"
    if [ $level = 1b ]; then
      pdfimages -list "$out" 2>/dev/null | grep -q ' jpx ' && fail "jpx $j 1b: JPX left"
    elif [ $j = rgb ] || [ $j = gray ]; then
      pdfimages -list "$out" 2>/dev/null | grep -q ' jpx ' || fail "jpx $j 2b: not kept as JPX"
    elif [ $j = cmyk ] || [ $j = graya ] || [ $j = cmyk16 ] || [ $j = ga16 ]; then
      pdfimages -list "$out" 2>/dev/null | grep -q ' jpx ' && fail "jpx $j 2b: not transcoded"
    fi
  done
done
# The converted JPX pages against the same samples converted as Flate
# images (the colour repair then does the same to both), and the grey +
# alpha page with /SMaskInData against the composite over white computed
# from the samples: poppler misreads two-channel JPX and mutool refuses it.
for level in 1b 2b; do
  for pair in gray:gray graya:gray rgb:rgb cmyk:cmyk grayam:gray sycc:rgb; do
    j=${pair%%:*}; p=${pair##*:}
    [ $j = grayam ] && [ $level = 2b ] && continue
    echo "jpx $j $level against plain-$p $level: $(pixdiff "$work/r-$level-$j-1.png" "$work/r-$level-plain-$p-1.png")"
  done
done
/usr/bin/python3 - "$work/composite.png" <<'EOF'
import sys
import numpy as np
from PIL import Image
h, w = 48, 64
y, x = np.mgrid[0:h, 0:w]
g = ((x * 4) % 256).astype(float)
a = ((y * 5) % 256).astype(float) / 255
Image.fromarray(np.round(g * a + 255 * (1 - a)).astype(np.uint8)).save(sys.argv[1])
EOF
echo "jpx grayam 2b against the composite over white: $(pixdiff "$work/r-2b-grayam-1.png" "$work/composite.png")"
# The transcoded 16-bit images: their Flate samples (qpdf
# --filtered-stream-data) against glymur's source samples, 16 bits at 2b
# (soft mask included), the same rounded to 8 at 1b.
for level in 1b 2b; do
  for j in cmyk16 ga16; do
    [ -f "$work/$j-$level.pdf" ] || continue
    line=$(/usr/bin/python3 - "$work" "$j" "$level" <<'EOF'
import subprocess, sys
import numpy as np
import pikepdf
work, name, level = sys.argv[1:]
pdf = "%s/%s-%s.pdf" % (work, name, level)
src = np.load("%s/%s.npy" % (work, name)).astype(int)
doc = pikepdf.open(pdf)
image = doc.pages[0].Resources.XObject.Im0
def samples(obj, want):
    data = subprocess.run(["qpdf", "--show-object=%d" % obj.objgen[0], "--filtered-stream-data", pdf],
                          capture_output=True).stdout
    bits = int(obj.BitsPerComponent)
    got = np.frombuffer(data, ">u2" if bits == 16 else "u1").astype(int)
    if got.size != want.size:
        return bits, -1
    return bits, int(np.abs(got.reshape(want.shape) - (want if bits == 16 else np.round(want / 257.0))).max())
colour = src if name == "cmyk16" else src[..., :1]
bits, worst = samples(image, colour)
out = "colour %d bits, largest difference %d" % (bits, worst)
ok = worst == 0 and bits == (16 if level == "2b" else 8)
if name == "ga16" and level == "2b":
    bits, worst = samples(image.SMask, src[..., 1])
    out += ", soft mask %d bits, largest difference %d" % (bits, worst)
    ok = ok and worst == 0 and bits == 16
print(("" if ok else "FAIL ") + out)
EOF
)
    echo "jpx $j $level: samples against the source: $line"
    case $line in FAIL*) failed=1 ;; esac
  done
done
# sYCC: our transcoding and mutool's render of the input against the RGB
# picture it codes (poppler shows the YCbCr samples as they are).
if command -v mutool >/dev/null; then
  mutool draw -q -r 72 -o "$work/mu-in-sycc.png" "$work/jpx-sycc.pdf" 1 >/dev/null 2>&1
  mutool draw -q -r 72 -o "$work/mu-in-plain-rgb.png" "$work/plain-rgb.pdf" 1 >/dev/null 2>&1
  echo "jpx sycc: mutool's render of the input against its render of plain-rgb: $(pixdiff "$work/mu-in-sycc.png" "$work/mu-in-plain-rgb.png")"
else
  echo "jpx sycc: mutool missing, its render not compared"
fi
echo "jpx sycc 1b against the plain-rgb input: $(pixdiff "$work/r-1b-sycc-1.png" "$work/r-in-plain-rgb-1.png")"
# Our transcoding against poppler's own decoding of the JPX: the input's
# render against that of the same samples as a Flate image.
for j in gray rgb cmyk; do
  pdftoppm -r 72 -png "$work/plain-$j.pdf" "$work/r-plain-in-$j" >/dev/null 2>&1
  echo "jpx $j: poppler's JPX render against the same samples as Flate: $(pixdiff "$work/r-in-$j-1.png" "$work/r-plain-in-$j-1.png")"
done

# ---- LZW ---------------------------------------------------------------------
# Read from a process substitution, not a pipe: a failure found in the
# loop must reach the exit status.
while read -r rel; do
  f=$corpus/$rel
  b=$(basename "$f" .pdf)
  out=$work/lzw-$b-2b.pdf
  timeout 300 "$tool" pdfa-convert "$f" "$out" --level 2b >/dev/null 2>&1 || { fail "lzw $b: conversion"; continue; }
  timeout 300 "$tool" pdfa-convert "$f" "$work/lzw-$b-1b.pdf" --level 1b >/dev/null 2>&1 || fail "lzw $b: 1b conversion"
  before=$(qpdf --json "$f" | grep -c '/LZWDecode')
  after=$(qpdf --json "$out" | grep -c '/LZWDecode')
  pdftotext "$f" "$work/in.txt" 2>/dev/null; pdftotext "$out" "$work/out.txt" 2>/dev/null
  text=changed; cmp -s "$work/in.txt" "$work/out.txt" && text=same
  rm -f "$work"/l-*.png
  pdftoppm -r 50 -png "$f" "$work/l-in" >/dev/null 2>&1
  pdftoppm -r 50 -png "$out" "$work/l-out" >/dev/null 2>&1
  worst=0; pages=0
  for p in "$work"/l-in-*.png; do
    a=$(ae "$p" "${p/l-in-/l-out-}"); a=${a%%.*}; pages=$((pages + 1)); [ "$a" -gt "$worst" ] && worst=$a
  done
  vs_main=""
  if [ -n "$main_tool" ]; then
    timeout 300 "$main_tool" pdfa-convert "$f" "$work/main.pdf" --level 2b >/dev/null 2>&1
    pdftoppm -r 50 -png "$work/main.pdf" "$work/l-main" >/dev/null 2>&1
    mw=0
    for p in "$work"/l-out-*.png; do a=$(ae "$p" "${p/l-out-/l-main-}"); a=${a%%.*}; [ "$a" -gt "$mw" ] && mw=$a; done
    vs_main=", against main's conversion worst AE $mw (main keeps $(qpdf --json "$work/main.pdf" | grep -c '/LZWDecode') LZW names)"
    rm -f "$work"/l-main-*.png
  fi
  echo "lzw $b: /LZWDecode $before -> $after, pdftotext $text, $pages pages, worst pdftoppm AE against the input $worst$vs_main"
  [ "$after" = 0 ] && [ $text = same ] || fail "lzw $b"
done < <(awk -F'\t' 'NR > 1 && $13 ~ /LZW/ { print $2 }' "$corpus/manifest.tsv" 2>/dev/null)

# ---- attachments --------------------------------------------------------------
mkpdf "$work/flate-gray.raw" 64 48 "$work/plain.pdf" "/ColorSpace /DeviceGray /BitsPerComponent 8" FlateDecode
printf '<?xml version="1.0"?><invoice>1</invoice>\n' >"$work/a.xml"
head -c 3000 /dev/urandom >"$work/b.bin"
pdfattach "$work/plain.pdf" "$work/a.xml" "$work/att1.pdf" && pdfattach "$work/att1.pdf" "$work/b.bin" "$work/att.pdf"
for level in 1b 3b; do
  "$tool" pdfa-convert "$work/att.pdf" "$work/att-$level.pdf" --level "$level" >"$work/att-$level.json" 2>&1 || { fail "attachments $level"; continue; }
  removed=$(grep -o '"embedded_files_removed": *[0-9]*' "$work/att-$level.json" | grep -o '[0-9]*$')
  left=$(pdfdetach -list "$work/att-$level.pdf" 2>/dev/null | head -1)
  back=""
  if [ $level = 3b ]; then
    mkdir -p "$work/back"; (cd "$work/back" && pdfdetach -saveall "$work/att-$level.pdf" >/dev/null 2>&1)
    cmp -s "$work/back/a.xml" "$work/a.xml" && cmp -s "$work/back/b.bin" "$work/b.bin" && back=", both back byte for byte" || { back=", not back"; fail "attachments 3b"; }
  fi
  echo "attachments $level: embedded_files_removed ${removed:-?}, pdfdetach: $left$back"
done

# ---- validators ------------------------------------------------------------------
mkdir -p "$work/PDF_A-1b" "$work/PDF_A-2b"
for f in "$work"/*-1b.pdf; do cp "$f" "$work/PDF_A-1b/$(basename "$f" .pdf)-pass-1.pdf"; done
for f in "$work"/*-2b.pdf; do cp "$f" "$work/PDF_A-2b/$(basename "$f" .pdf)-pass-1.pdf"; done
"$here/compare.sh" "$work/PDF_A-1b" --tool "$tool" --out "$work/v1.tsv" --divergences /dev/null >/dev/null 2>&1
"$here/compare.sh" "$work/PDF_A-2b" --tool "$tool" --out "$work/v2.tsv" --divergences /dev/null >/dev/null 2>&1
if [ -s "$work/v1.tsv" ]; then
  echo "Preflight on the 1b outputs (file, ours, our clauses, Preflight, its codes):"
  awk -F'\t' 'NR > 1 { print "  " $1 "\t" $4 "\t" $5 "\t" $6 "\t" $7 }' "$work/v1.tsv" | sed "s|$work/||"
  awk -F'\t' 'NR > 1 && $7 ~ /(^|[ ,])1\.[0-9]/ { print }' "$work/v1.tsv" | grep -q . && fail "Preflight family 1 codes on a 1b output"
fi
if [ -s "$work/v2.tsv" ]; then
  echo "our validator on the 2b outputs (file, verdict, clauses):"
  awk -F'\t' 'NR > 1 { print "  " $1 "\t" $4 "\t" $5 }' "$work/v2.tsv" | sed "s|$work/||"
  awk -F'\t' 'NR > 1 && $5 ~ /6\.1\.7/ { print }' "$work/v2.tsv" | grep -q . && fail "6.1.7 finding on a 2b output"
fi
exit $failed
