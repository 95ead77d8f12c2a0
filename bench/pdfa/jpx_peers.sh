#!/usr/bin/env bash
# JPEG 2000 images through the PDF/A conversion, against two renderers and
# the reference decoder:
#
#   bench/pdfa/jpx_peers.sh [--tool PATH] [--keep DIR]
#
# - JP2 files written here: grey, grey + alpha and RGB by opj_compress; CMYK
#   (EnumCS 12), sYCC (EnumCS 18, coded without the codestream's transform)
#   and an ICC colour box (METH 2, an RGB profile that is not sRGB) by
#   glymur. All lossless, so each decodes to its source samples.
# - Raw samples: each file's codestream decoded by opj_decompress (PGX, no
#   colour conversion: a bare codestream has no colour box) against
#   `folivane-tool codec jpx FILE --pgx` and against the source.
# - PDFs by img2pdf (one image, 72 dpi, so the page is the image 1:1). The
#   Pillow img2pdf uses reads CMYK and grey + alpha JP2 files as RGBA and
#   refuses them: those two pages are img2pdf's for a stand-in of the same
#   size with the colour space forced (-C CMYK, -C L), the stand-in's JPX
#   then replaced by the real one (pikepdf). img2pdf writes /ColorSpace
#   and no /SMaskInData, so readers must ignore the file's own colour box
#   and alpha. Variants made with pikepdf: the CMYK and sYCC images without
#   /ColorSpace (the colour box counts), grey + alpha with /SMaskInData 1
#   (a partial and an only-0-or-255 alpha) and 2 (premultiplied colours).
# - Each PDF converted at 1b and 2b: no JPX left at 1b; at 2b the grey and
#   RGB images stay JPX and the CMYK one is transcoded; no image of one
#   pixel; the Flate samples of a transcoded image equal the raw samples;
#   pdftoppm and mutool render input and output at 72 dpi, compared with
#   bench/compare/imgcmp.py (PSNR) and by their largest channel difference
#   (the ±2 levels).
# - Where a renderer reads the input against the PDF rules (mutool uses the
#   alpha without /SMaskInData and converts sYCC under a /ColorSpace;
#   poppler misreads /SMaskInData 1 and does not convert sYCC where the file
#   asks for it; neither takes premultiplied colours out), the output is
#   held to the picture the raw samples give, drawn by the same renderer as
#   a plain Flate image. Our own renderer is compared too, not gated. An
#   RGB page with /Decode [1 0 1 0 1 0]: every renderer here applies it to
#   the JPX samples (PDF says a JPEG 2000 image ignores it), so the output
#   keeps it.
# - Validators on the outputs: ours at 1b and 2b; PDFBox Preflight at 1b
#   (bench/pdfa/compare.sh): no family 1 (filter) code.
#
# Prints one line per check; exit status 1 when a check fails, 77 when a
# peer is missing.
set -uo pipefail
# pdfa-convert exits 3 when it wrote a copy that does not conform; these checks
# judge the copy themselves, so a written copy counts as converted.
written() { "$@"; local rc=$?; [ $rc -eq 0 ] || [ $rc -eq 3 ]; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=$root/build/ci/bin/folivane-tool
keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
for cmd in opj_compress opj_decompress img2pdf pdftoppm mutool pdfimages /usr/bin/python3; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (scripts/setup --bench installs it)" >&2; exit 77; }
done
/usr/bin/python3 -c 'import glymur, numpy, PIL, pikepdf' 2>/dev/null || { echo "missing python3-glymur, numpy, PIL or pikepdf" >&2; exit 77; }
[ -x "$tool" ] || { echo "no $tool" >&2; exit 77; }
work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
export JPX_WORK=$work JPX_TOOL=$tool JPX_HERE=$here

# ---- sources, JP2 files, PDFs ---------------------------------------------------
/usr/bin/python3 - <<'EOF' || exit 1
import glob, os, subprocess, sys
import numpy as np
import pikepdf
from PIL import Image
sys.path.insert(0, os.environ["JPX_HERE"])
from jp2_boxes import set_enum_cs, with_icc_profile  # noqa: E402
os.chdir(os.environ["JPX_WORK"])
h, w = 48, 64
y, x = np.mgrid[0:h, 0:w]
g = ((x * 4) % 256).astype(np.uint8)
alpha = ((y * 5) % 256).astype(np.uint8)
binary = np.where((x - 32) ** 2 + (y - 24) ** 2 < 400, 255, 0).astype(np.uint8)
rgb = np.dstack([(x * 4) % 256, (y * 5) % 256, ((x + y) * 3) % 256]).astype(np.uint8)
cmyk = np.dstack([(x * 4) % 256, (y * 5) % 256, ((x + y) * 3) % 256, (x * 2) % 256]).astype(np.uint8)
f = rgb.astype(float)
ycc = np.clip(np.round(np.dstack([0.299 * f[..., 0] + 0.587 * f[..., 1] + 0.114 * f[..., 2],
                                  -0.168736 * f[..., 0] - 0.331264 * f[..., 1] + 0.5 * f[..., 2] + 128,
                                  0.5 * f[..., 0] - 0.418688 * f[..., 1] - 0.081312 * f[..., 2] + 128])),
              0, 255).astype(np.uint8)
premultiplied = np.round(g.astype(float) * alpha / 255).astype(np.uint8)

def opj(name, image):
    image.save(name + ".png")
    subprocess.run(["opj_compress", "-i", name + ".png", "-o", name + ".jp2"], check=True, capture_output=True)

opj("grey", Image.fromarray(g, "L"))
opj("greya", Image.fromarray(np.dstack([g, alpha]), "LA"))
opj("greyb", Image.fromarray(np.dstack([g, binary]), "LA"))
opj("greyp", Image.fromarray(np.dstack([premultiplied, alpha]), "LA"))
opj("rgb", Image.fromarray(rgb, "RGB"))
import glymur
glymur.Jp2k("cmyk.jp2", data=cmyk)
set_enum_cs("cmyk.jp2", 12)
glymur.Jp2k("sycc.jp2", data=ycc, mct=False)
set_enum_cs("sycc.jp2", 18)
profiles = (sorted(glob.glob("/usr/share/color/icc/**/AdobeRGB1998.icc", recursive=True)) +
            sorted(glob.glob("/usr/share/color/icc/**/*RGB*.ic[cm]", recursive=True)))
if profiles:
    with_icc_profile("rgb.jp2", open(profiles[0], "rb").read(), "icc.jp2")
    print("icc profile: " + profiles[0])
sources = {"grey": [g], "greya": [g, alpha], "greyb": [g, binary], "greyp": [premultiplied, alpha],
           "rgb": [rgb[..., k] for k in range(3)], "cmyk": [cmyk[..., k] for k in range(4)],
           "sycc": [ycc[..., k] for k in range(3)], "icc": [rgb[..., k] for k in range(3)]}
np.savez("sources.npz", **{k: np.stack(v) for k, v in sources.items()})

def img2pdf(jp2, out, forced=None, standin=None):
    cmd = ["img2pdf", "-D", "-s", "72dpi"] + (["-C", forced] if forced else []) + [standin or jp2, "-o", out]
    subprocess.run(cmd, check=True, capture_output=True)
    if standin:
        pdf = pikepdf.open(out, allow_overwriting_input=True)
        image = list(pdf.pages[0].images.values())[0]
        image.write(open(jp2, "rb").read(), filter=pikepdf.Name.JPXDecode)
        pdf.save(out)

def variant(src, out, **entries):
    pdf = pikepdf.open(src)
    image = list(pdf.pages[0].images.values())[0]
    for key, value in entries.items():
        if value is None:
            del image[pikepdf.Name("/" + key)]
        else:
            image[pikepdf.Name("/" + key)] = value
    pdf.save(out)

for name in ("grey", "rgb", "sycc", "icc"):
    if os.path.exists(name + ".jp2"):
        img2pdf(name + ".jp2", "in-%s.pdf" % name)
img2pdf("cmyk.jp2", "in-cmyk.pdf", "CMYK", "rgb.jp2")
img2pdf("greya.jp2", "in-greya.pdf", "L", "grey.jp2")
img2pdf("greyb.jp2", "in-greyb.pdf", "L", "grey.jp2")
img2pdf("greyp.jp2", "in-greyp.pdf", "L", "grey.jp2")
variant("in-cmyk.pdf", "in-cmyk-own.pdf", ColorSpace=None)
variant("in-sycc.pdf", "in-sycc-own.pdf", ColorSpace=None)
if os.path.exists("in-icc.pdf"):
    variant("in-icc.pdf", "in-icc-own.pdf", ColorSpace=None)
variant("in-greya.pdf", "in-greya-m1.pdf", SMaskInData=1)
variant("in-greyb.pdf", "in-greyb-m1.pdf", SMaskInData=1)
variant("in-greyp.pdf", "in-greyp-m2.pdf", SMaskInData=2)
variant("in-rgb.pdf", "in-rgb-decode.pdf", Decode=pikepdf.Array([1, 0, 1, 0, 1, 0]))
os.remove("in-greyb.pdf")
os.remove("in-greyp.pdf")
# The pictures the raw samples give, as plain Flate images drawn by each
# renderer: the colour planes alone, composites over the white page, the
# same CMYK samples.
def plain(name, array, mode):
    Image.fromarray(array, mode).save(name + ".png")
    subprocess.run(["img2pdf", "-D", "-s", "72dpi", name + ".png", "-o", name + ".pdf"], check=True, capture_output=True)
def masked(name, colour, a):
    plain(name, colour, "L")
    pdf = pikepdf.open(name + ".pdf", allow_overwriting_input=True)
    image = list(pdf.pages[0].images.values())[0]
    image.SMask = pdf.make_stream(zlib.compress(a.tobytes()), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                                  Width=w, Height=h, ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8,
                                  Filter=pikepdf.Name.FlateDecode)
    pdf.save(name + ".pdf")
import zlib
plain("ref-grey", g, "L")
masked("ref-greya-masked", g, alpha)
masked("ref-greyb-masked", g, binary)
plain("ref-rgb", rgb, "RGB")
plain("ref-sycc-coded", ycc, "RGB")
EOF

fail() { echo "FAIL $*"; failed=1; }
failed=0

# ---- raw samples ---------------------------------------------------------------------
for j in grey greya greyb greyp rgb cmyk sycc icc; do
  [ -f "$work/$j.jp2" ] || continue
  mkdir -p "$work/pgx-$j"
  /usr/bin/python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(d[d.find(b"jp2c") + 4:])' "$work/$j.jp2" "$work/pgx-$j/cs.j2k"
  opj_decompress -i "$work/pgx-$j/cs.j2k" -o "$work/pgx-$j/opj.pgx" >/dev/null 2>&1 || fail "raw $j: opj_decompress"
  "$tool" codec jpx "$work/$j.jp2" --pgx "$work/pgx-$j/ours" >/dev/null 2>&1 || fail "raw $j: codec jpx"
done
/usr/bin/python3 - <<'EOF' || failed=1
import glob, os, sys
import numpy as np
work = os.environ["JPX_WORK"]
sources = np.load(os.path.join(work, "sources.npz"))
def pgx(path):
    d = open(path, "rb").read()
    nl = d.index(b"\n")
    head = d[:nl].split()
    bits, w, h = int(head[-3]), int(head[-2]), int(head[-1])
    dtype = (">" if head[1] == b"ML" else "<") + ("u1" if bits <= 8 else "u2")
    return np.frombuffer(d[nl + 1:], dtype)[:w * h].reshape(h, w).astype(int)
bad = False
for name in sources.files:
    opj = sorted(glob.glob(os.path.join(work, "pgx-%s/opj_*.pgx" % name)))
    ours = sorted(glob.glob(os.path.join(work, "pgx-%s/ours_*.pgx" % name)))
    src = sources[name]
    if len(opj) != len(src) or len(ours) != len(src):
        print("FAIL raw %s: %d planes from opj_decompress, %d from ours, %d coded" % (name, len(opj), len(ours), len(src)))
        bad = True
        continue
    ours_opj = max(int(np.abs(pgx(a) - pgx(b)).max()) for a, b in zip(opj, ours))
    opj_src = max(int(np.abs(pgx(a) - s).max()) for a, s in zip(opj, src))
    ok = ours_opj == 0 and opj_src == 0
    bad = bad or not ok
    print("%sraw %s: %d planes, ours against opj_decompress largest difference %d, opj_decompress against the source %d"
          % ("" if ok else "FAIL ", name, len(src), ours_opj, opj_src))
sys.exit(1 if bad else 0)
EOF

# ---- conversion, images, renders -----------------------------------------------------
render() {  # pdf, name
  pdftoppm -r 72 -png -singlefile "$1" "$work/r/pp-$2" >/dev/null 2>&1
  mutool draw -q -r 72 -o "$work/r/mu-$2.png" "$1" 1 >/dev/null 2>&1
  rm -rf "$work/r/fo-tmp"
  "$tool" render "$1" --dpi 72 --out "$work/r/fo-tmp" >/dev/null 2>&1 && mv "$work/r/fo-tmp/page-1.png" "$work/r/fo-$2.png"
}
mkdir -p "$work/r" "$work/out"
for ref in "$work"/ref-*.pdf; do render "$ref" "$(basename "$ref" .pdf)"; done
cases=""
for in in "$work"/in-*.pdf; do
  j=$(basename "$in" .pdf); j=${j#in-}
  cases="$cases $j"
  render "$in" "in-$j"
  for level in 1b 2b; do
    out=$work/out/$j-$level.pdf
    written "$tool" pdfa-convert "$in" "$out" --level "$level" >"$work/out/$j-$level.json" 2>&1 || { fail "jpx $j $level: conversion"; continue; }
    render "$out" "$level-$j"
    list=$(pdfimages -list "$out" 2>/dev/null | tail -n +3)
    echo "jpx $j $level: images $(echo "$list" | awk '{printf "%s:%sx%s/%s/%s ", $3, $4, $5, $6, $9}')"
    echo "$list" | awk '$4 == 1 && $5 == 1' | grep -q . && fail "jpx $j $level: one-pixel image"
    if [ $level = 1b ]; then
      echo "$list" | grep -q ' jpx ' && fail "jpx $j 1b: JPX left"
    else
      case $j in
        grey | rgb) echo "$list" | grep -q ' jpx ' || fail "jpx $j 2b: not kept as JPX" ;;
        cmyk | cmyk-own | greya*) echo "$list" | grep -q ' jpx ' && fail "jpx $j 2b: not transcoded" ;;
      esac
    fi
  done
done
# CMYK: the same samples as a plain Flate DeviceCMYK image, converted the
# same way (the colour repair then does to it what it does to the
# transcoded JPX), and the input with nothing changed but its /ColorSpace,
# made the ICC space of the 1b output (the DefaultCMYK PDF/A asks for
# under the sRGB intent).
/usr/bin/python3 - <<'PY' || fail "cmyk: plain and ICC variants"
import os, zlib
import numpy as np
import pikepdf
work = os.environ["JPX_WORK"]
os.chdir(work)
cmyk = np.load("sources.npz")["cmyk"]
pdf = pikepdf.open("in-cmyk.pdf")
image = list(pdf.pages[0].images.values())[0]
image.write(zlib.compress(np.moveaxis(cmyk, 0, -1).tobytes()), filter=pikepdf.Name.FlateDecode)
pdf.save("plain-cmyk.pdf")
out = pikepdf.open("out/cmyk-1b.pdf")
space = list(out.pages[0].images.values())[0].ColorSpace
pdf = pikepdf.open("in-cmyk.pdf")
image = list(pdf.pages[0].images.values())[0]
image.ColorSpace = pdf.copy_foreign(space)
pdf.save("cmyk-icc.pdf")
PY
render "$work/plain-cmyk.pdf" in-plain-cmyk
render "$work/cmyk-icc.pdf" in-cmyk-icc
for level in 1b 2b; do
  written "$tool" pdfa-convert "$work/plain-cmyk.pdf" "$work/out/plain-cmyk-$level.pdf" --level "$level" >/dev/null 2>&1 || fail "plain-cmyk $level: conversion"
  render "$work/out/plain-cmyk-$level.pdf" "$level-plain-cmyk"
done
mutool draw -q -r 72 -o /dev/null "$work/in-icc.pdf" 1 2>&1 | grep -q 'ICC support is not available' &&
  echo "mutool: 'ICC support is not available': it draws ICCBased spaces by their alternate or device family"
export JPX_CASES=$cases
/usr/bin/python3 - <<'EOF' || failed=1
import json, os, subprocess, sys
import numpy as np
import pikepdf
from PIL import Image
work = os.environ["JPX_WORK"]
imgcmp = os.path.join(os.environ["JPX_HERE"], "..", "compare", "imgcmp.py")
sources = np.load(os.path.join(work, "sources.npz"))
bad = False

def load(name):
    path = os.path.join(work, "r", name + ".png")
    return np.asarray(Image.open(path).convert("RGB")).astype(int) if os.path.exists(path) else None

def diff(a, b):
    """Largest channel difference and pixels over 2 levels, and imgcmp's PSNR."""
    x, y = load(a), load(b)
    if x is None or y is None or x.shape != y.shape:
        return None, "not rendered"
    d = np.abs(x - y).max(axis=2)
    out = subprocess.run([sys.executable, imgcmp, os.path.join(work, "r", a + ".png"), os.path.join(work, "r", b + ".png")],
                         capture_output=True, text=True).stdout
    psnr = json.loads(out)["psnr"] if out.strip() else "?"
    return int(d.max()), "max %d, %d of %d over 2, PSNR %s" % (d.max(), (d > 2).sum(), d.size, psnr)

def check(label, a, b, gate):
    global bad
    worst, text = diff(a, b)
    ok = worst is not None and worst <= 2
    if gate and not ok:
        bad = True
    print("%s%s: %s" % ("FAIL " if gate and not ok else "", label, text))

# Which picture each page is held to: the input as the renderer draws it,
# unless that renderer reads the input against the PDF rules (then the
# picture of the raw samples as a plain image, drawn by the same renderer).
# The masked references are the colour plane with the alpha as an /SMask.
reference = {
    # mutool uses the alpha without /SMaskInData; poppler draws it as PDF says.
    "greya": {"mu": "ref-grey"},
    # poppler misreads /SMaskInData 1; mutool composites it.
    "greya-m1": {"pp": "ref-greya-masked"},
    "greyb-m1": {"pp": "ref-greyb-masked"},
    # Premultiplied: neither renderer takes the premultiplication out.
    "greyp-m2": {"pp": "ref-greya-masked", "mu": "ref-greya-masked"},
    # mutool turns sYCC into RGB under the dictionary's /DeviceRGB (at 2b
    # the JPX is kept, and it reads the output as it read the input).
    "sycc": {"mu-1b": "ref-sycc-coded", "fo-1b": "ref-sycc-coded"},
    # poppler does not turn sYCC into RGB where the file asks for it (at 2b
    # the JPX is kept, and it reads the output as it read the input).
    "sycc-own": {"pp-1b": "ref-rgb"},
}
for j in os.environ["JPX_CASES"].split():
    for level in ("1b", "2b"):
        for r, peer in (("pp", "pdftoppm"), ("mu", "mutool"), ("fo", "our renderer")):
            refs = reference.get(j, {})
            ref = refs.get(r + "-" + level, refs.get(r, "in"))
            ref_name = "%s-in-%s" % (r, j) if ref == "in" else "%s-%s" % (r, ref)
            # Gated: every page in pdftoppm but where the case says otherwise
            # below; in mutool the pages it reads by the rules.
            gate = r != "fo"
            if j.startswith("cmyk"):
                gate = False  # DeviceCMYK under the required DefaultCMYK, below
            if level == "1b" and j in ("greya-m1", "greyp-m2"):
                gate = False  # partial alpha: PDF/A-1 has only stencil masks
            check("jpx %s %s %s against %s" % (j, level, peer, "its input" if ref == "in" else ref), ref_name,
                  "%s-%s-%s" % (r, level, j), gate)
    # The input as each renderer draws it, against the picture of the raw
    # samples: which renderer follows the rules.
    for r, peer in (("pp", "pdftoppm"), ("mu", "mutool"), ("fo", "our renderer")):
        for ref in {"greya": ["ref-grey", "ref-greya-masked"], "greya-m1": ["ref-grey", "ref-greya-masked"],
                    "greyb-m1": ["ref-grey", "ref-greyb-masked"], "greyp-m2": ["ref-greya-masked"],
                    "sycc": ["ref-sycc-coded", "ref-rgb"], "sycc-own": ["ref-rgb"],
                    "rgb-decode": ["ref-rgb"]}.get(j, []):
            print("  input %s in %s against %s: %s" % (j, peer, ref, diff("%s-in-%s" % (r, j), "%s-%s" % (r, ref))[1]))

# CMYK: the JPX step's share (gated) and the colour space's (printed).
for r, peer in (("pp", "pdftoppm"), ("mu", "mutool")):
    check("jpx cmyk input in %s against the same samples as Flate" % peer, "%s-in-cmyk" % r, "%s-in-plain-cmyk" % r, True)
    for level in ("1b", "2b"):
        check("jpx cmyk %s %s against plain-cmyk %s" % (level, peer, level), "%s-%s-cmyk" % (r, level),
              "%s-%s-plain-cmyk" % (r, level), True)
    check("jpx cmyk 1b %s against the input with only its /ColorSpace made the output's ICC one" % peer,
          "%s-in-cmyk-icc" % r, "%s-1b-cmyk" % r, True)
    check("  input in %s: /DeviceCMYK against the same with the output's ICC space" % peer, "%s-in-cmyk" % r,
          "%s-in-cmyk-icc" % r, False)

# The Flate samples of every transcoded image against the raw samples (the
# sYCC image without /ColorSpace is converted to RGB: held to 1 level of
# opj_decompress's conversion).
for j in os.environ["JPX_CASES"].split():
    base = j.split("-")[0]
    for level in ("1b", "2b"):
        path = os.path.join(work, "out", "%s-%s.pdf" % (j, level))
        if not os.path.exists(path):
            continue
        pdf = pikepdf.open(path)
        image = list(pdf.pages[0].images.values())[0]
        if image.get("/Filter") != pikepdf.Name.FlateDecode:
            continue
        got = np.frombuffer(image.read_bytes(), "u1").astype(int)
        planes = sources[base]
        colours = planes[:1] if base.startswith("grey") else planes
        want = np.stack(colours, axis=-1).reshape(-1)
        if j == "sycc-own":
            want = np.asarray(Image.open(os.path.join(work, "ref-rgb.png")).convert("RGB")).astype(int).reshape(-1)
        if j == "greyp-m2":
            continue  # divided by the alpha (the renders above, the unit tests)
        worst = int(np.abs(got - want).max()) if got.size == want.size else -1
        limit = 1 if j == "sycc-own" else 0
        ok = 0 <= worst <= limit
        bad = bad or not ok
        extra = ""
        mask = image.get("/SMask")
        if mask is not None:
            extra = ", soft mask" + (" with /Matte" if "/Matte" in mask else "")
        if image.get("/Mask") is not None:
            extra = ", stencil mask"
        print("%sjpx %s %s: Flate samples against the raw ones: largest difference %d%s"
              % ("" if ok else "FAIL ", j, level, worst, extra))
sys.exit(1 if bad else 0)
EOF

# ---- validators --------------------------------------------------------------------
mkdir -p "$work/PDF_A-1b" "$work/PDF_A-2b"
for f in "$work"/out/*-1b.pdf; do cp "$f" "$work/PDF_A-1b/$(basename "$f" .pdf)-pass-1.pdf"; done
for f in "$work"/out/*-2b.pdf; do cp "$f" "$work/PDF_A-2b/$(basename "$f" .pdf)-pass-1.pdf"; done
"$here/compare.sh" "$work/PDF_A-1b" --tool "$tool" --out "$work/v1.tsv" --divergences /dev/null >/dev/null 2>&1
"$here/compare.sh" "$work/PDF_A-2b" --tool "$tool" --out "$work/v2.tsv" --divergences /dev/null >/dev/null 2>&1
for v in v1 v2; do
  [ -s "$work/$v.tsv" ] || { fail "validators: no $v results"; continue; }
  echo "validators on the ${v#v}b outputs (file, ours, our clauses, Preflight, its codes):"
  awk -F'\t' 'NR > 1 { print "  " $1 "\t" $4 "\t" $5 "\t" $6 "\t" $7 }' "$work/$v.tsv" | sed "s|$work/||"
  awk -F'\t' 'NR > 1 && $4 != "pass"' "$work/$v.tsv" | grep -q . && fail "our validator: a ${v#v}b output does not pass"
done
awk -F'\t' 'NR > 1 && $6 == "-"' "$work/v1.tsv" | grep -q . && echo "Preflight missing: its column is '-' (scripts/setup --bench)"
awk -F'\t' 'NR > 1 && $7 ~ /(^|[ ,])1\.[0-9]/' "$work/v1.tsv" | grep -q . && fail "Preflight family 1 code on a 1b output"
exit $failed
