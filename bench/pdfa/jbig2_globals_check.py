#!/usr/bin/python3
"""JBIG2 images with and without globals through the PDF/A conversion, against peers.

    jbig2_globals_check.py TOOL CASES [--levels 1b,2b,3b] [--page PBM] [--keep DIR]

CASES is bench/codecs' jbig2_cases program: from one 1-bit page (by default
Helvetica text rendered by pdftoppm -mono, so that no corpus file is needed)
it codes the page streams and globals; this script puts them into PDFs in
each of the forms producers write:

  plain          no globals
  direct         a symbol dictionary in /DecodeParms << /JBIG2Globals G >>
  indirect       /DecodeParms as an indirect dictionary
  stray          /JBIG2Globals in the image dictionary itself (a producer's
                 fault no filter reads)
  chained        [/FlateDecode /JBIG2Decode], /DecodeParms [null << ... >>],
                 the globals Flate-compressed too
  shared         two pages whose images share one globals stream (the second
                 an /ImageMask painted red)
  generic-arith, generic-mmr
                 text over the dictionary and an arithmetic or MMR generic
                 region in one page stream
  refined        refined symbol instances (globals of page association 1)
  huffman        the dictionary and text region Huffman-coded
  halftone, halftone-mmr
                 a halftone region whose pattern dictionary is the globals,
                 arithmetic or MMR
  unreadable     the direct file's page stream cut to 60 %
  unreadable-stray
                 the same with the globals in the image dictionary: kept,
                 its globals moved into /DecodeParms where readers look

Before converting, each stream is proven by the independent decoder:
jbig2dec -e of globals + page data must give the page the encoder meant.
Debian's qpdf has no JBIG2 decoder, so the JBIG2Decode output stands as
jbig2dec's page complemented (1 = white, padding bits 0); pikepdf's JBIG2
decoding is compared with it where it has one. pdftoppm's and mutool's
renders of each input are compared with their renders of the same bits
stored as a plain Flate image ("the page coded") and printed: poppler draws
stray globals' files without them, and its MMR decoding in JBIG2 generic
and halftone regions differs from jbig2dec's (the same MMR bytes as a
CCITTFax image it draws right).

Each file is converted at each level. A converted image's Flate data (qpdf
--show-object=N --filtered-stream-data) must equal that JBIG2Decode output
byte for byte; an image with no globals stays JBIG2, with its bytes; an image
our decoder refuses stays JBIG2 with its globals in /DecodeParms and a
warning, and renders as its input. A converted page must render AE 0 against
the page coded in pdftoppm and mutool, and AE 0 against the input wherever
that peer draws the input as coded. qpdf --check must pass, our validator
must find no 6.1.7 (2b, 3b) or 6.1.10 (1b) finding on a converted file, and
PDFBox Preflight (1b, when installed) no code of its family 1. A table per
case is printed.
Exit status 1 when a check fails, 77 when a peer is missing.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "folivane-tool", "tests"))
from make_jpx import PdfWriter  # noqa: E402
from pdfa_peers import check, failures, preflight_later, preflight_pending, run  # noqa: E402


def need():
    for cmd in ("qpdf", "jbig2dec", "pdftoppm", "mutool"):
        if shutil.which(cmd) is None:
            print(f"SKIP: {cmd} missing (scripts/setup --bench installs it)")
            sys.exit(77)
    try:
        import numpy  # noqa: F401
        import pikepdf  # noqa: F401
        from PIL import Image  # noqa: F401
    except ImportError:
        print("SKIP: numpy, PIL or pikepdf missing")
        sys.exit(77)


def source_page(work):
    """Lines of Helvetica text in four sizes, a rule and a box, 612 x 792 pt
    rendered by pdftoppm -mono at 100 dpi (850 x 1100 pixels)."""
    words = ("the quick brown fox jumps over a lazy dog while symbol dictionaries share glyphs across pages "
             "0123456789 JBIG2 Globals").split()
    ops, y = [], 740
    for i in range(22):
        size = (9, 11, 14, 18)[i % 4]
        text = " ".join(words[(i * 7 + k * 3) % len(words)] for k in range(120 // size))
        ops.append(b"BT /F1 %d Tf 40 %d Td (%s) Tj ET" % (size, y, text.encode()))
        y -= size + 12
    ops.append(b"4 w 40 60 m 560 60 l S 300 120 60 40 re S")
    content = b"\n".join(ops)
    src = os.path.join(work, "source.pdf")
    pdf = PdfWriter(src)
    pdf.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    pdf.obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    pdf.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
               b"/Contents 5 0 R >>")
    pdf.obj(4, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    pdf.obj(5, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    pdf.close(6)
    subprocess.run(["pdftoppm", "-r", "100", "-mono", "-singlefile", src, os.path.join(work, "source")], check=True)
    return os.path.join(work, "source.pbm")


def read_pbm(path):
    data = open(path, "rb").read()
    magic, w, h, rows = data.split(None, 3)
    assert magic == b"P4"
    w, h = int(w), int(h)
    return w, h, rows[: (w + 7) // 8 * h]


def decode_output(pbm_rows, w, h):
    """The JBIG2Decode output of a page: its PBM rows (1 = black)
    complemented, the padding bits of each row 0."""
    stride = (w + 7) // 8
    pad = (0xFF << (8 - w % 8)) & 0xFF if w % 8 else 0xFF
    out = bytearray(255 - b for b in pbm_rows)
    for y in range(h):
        out[y * stride + stride - 1] &= pad
    return bytes(out)


def image_dict(w, h, filt, parms, extra=b"", mask=False):
    kind = b"/ImageMask true" if mask else b"/ColorSpace /DeviceGray /BitsPerComponent 1"
    return b"<< /Type /XObject /Subtype /Image /Width %d /Height %d %s %s /Filter %s%s" % (w, h, kind, extra, filt,
                                                                                       parms)


def write_pdf(path, pages, extra_objects):
    """pages: (width, height, image stream object body, colour op), page k
    taking objects 10 + 3k (the image), 11 + 3k (its content) and 12 + 3k;
    extra_objects: {number below 10: body}."""
    pdf = PdfWriter(path)
    n = len(pages)
    pdf.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % (12 + 3 * k) for k in range(n))
    pdf.obj(2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, n))
    for k, (w, h, body, colour) in enumerate(pages):
        image, content_no, page = 10 + 3 * k, 11 + 3 * k, 12 + 3 * k
        pdf.obj(page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 %d 0 R >> "
                      b">> /Contents %d 0 R >>" % (w, h, image, content_no))
        pdf.obj(image, body)
        content = b"q %s %d 0 0 %d 0 0 cm /Im0 Do Q" % (colour, w, h)
        pdf.obj(content_no, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    for number, body in extra_objects.items():
        assert number < 10
        pdf.obj(number, body)
    size = 10 + 3 * n
    # Numbers no object takes are written as free.
    for number in range(1, size):
        if number not in pdf.offsets:
            pdf.obj(number, b"null")
    pdf.close(size)


def stream_obj(dict_head, data):
    return dict_head + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def build_cases(work, cases_dir, manifest):
    """Every input PDF: name -> (path, [(stream name, globals file or None)] per page)."""
    def data(name):
        return open(os.path.join(cases_dir, name), "rb").read()

    out = {}
    w, h = manifest["symbols"]["w"], manifest["symbols"]["h"]
    glob_obj = lambda g: {6: stream_obj(b"<<", data(g))}  # noqa: E731
    parms = b" /DecodeParms << /JBIG2Globals 6 0 R >>"

    def single(name, stream, globals_, placement, extra_objects=None, filt=b"/JBIG2Decode", body_data=None):
        path = os.path.join(work, f"jb-{name}.pdf")
        body = stream_obj(image_dict(w, h, filt, placement), body_data if body_data is not None else data(stream))
        write_pdf(path, [(w, h, body, b"")], extra_objects if extra_objects is not None else glob_obj(globals_))
        out[name] = (path, [(stream, globals_)])

    single("plain", "plain.jb2", None, b"", extra_objects={})
    single("direct", "symbols.jb2", "dict.glob", parms)
    single("indirect", "symbols.jb2", "dict.glob", b" /DecodeParms 7 0 R",
           extra_objects={**glob_obj("dict.glob"), 7: b"<< /JBIG2Globals 6 0 R >>"})
    single("stray", "symbols.jb2", "dict.glob", b" /JBIG2Globals 6 0 R")
    single("chained", "symbols.jb2", "dict.glob", b" /DecodeParms [null << /JBIG2Globals 6 0 R >>]",
           extra_objects={6: stream_obj(b"<< /Filter /FlateDecode", zlib.compress(data("dict.glob"), 6))},
           filt=b"[/FlateDecode /JBIG2Decode]", body_data=zlib.compress(data("symbols.jb2"), 6))
    for name in ("generic-arith", "generic-mmr", "refined", "huffman", "halftone", "halftone-mmr"):
        g = manifest[name]["globals"]
        single(name, f"{name}.jb2", g, parms)
    path = os.path.join(work, "jb-shared.pdf")
    write_pdf(path, [(w, h, stream_obj(image_dict(w, h, b"/JBIG2Decode", parms), data("top.jb2")), b""),
                     (w, h, stream_obj(image_dict(w, h, b"/JBIG2Decode", parms, mask=True), data("bottom.jb2")),
                      b"1 0 0 rg")], glob_obj("dict.glob"))
    out["shared"] = (path, [("top.jb2", "dict.glob"), ("bottom.jb2", "dict.glob")])
    # Our decoder refuses the cut stream; poppler draws what it can of it.
    cut = data("symbols.jb2")
    single("unreadable", "symbols.jb2", "dict.glob", parms, body_data=cut[: len(cut) * 6 // 10])
    single("unreadable-stray", "symbols.jb2", "dict.glob", b" /JBIG2Globals 6 0 R",
           body_data=cut[: len(cut) * 6 // 10])
    return out


def render(tool, pdf, prefix):
    """Page renders as arrays, pdftoppm or mutool at 72 dpi (1 image pixel
    per render pixel). As PPM: the same pixels as PNG without compressing
    and inflating them again, half the processor time of a render here."""
    import glob

    import numpy as np
    from PIL import Image
    for old in glob.glob(prefix + "-*.ppm"):
        os.remove(old)
    if tool == "pdftoppm":
        run("pdftoppm", "-r", "72", pdf, prefix)
    else:
        run("mutool", "draw", "-q", "-r", "72", "-o", prefix + "-%d.ppm", pdf)
    pages = sorted(glob.glob(prefix + "-*.ppm"), key=lambda p: int(p.rsplit("-", 1)[1][:-4]))
    return [np.asarray(Image.open(p).convert("RGB")) for p in pages]


def ae(a, b):
    """Pixels that differ (ImageMagick's AE with no fuzz); -1 for another size.
    The channels compared as they are stored, with no wider copy of a page
    to subtract in, and joined by `|` (numpy's any() over the three channels
    of each pixel is ten times slower): this was most of the script's own
    time."""
    import numpy as np
    if a.shape != b.shape:
        return -1
    differ = a != b
    return int(np.count_nonzero(differ[..., 0] | differ[..., 1] | differ[..., 2]))


def images_of(pdf):
    """Each page's /Im0: object number, filter names, the object number
    /DecodeParms gives as /JBIG2Globals (None: none), whether the image
    dictionary has a /JBIG2Globals of its own, and the stored bytes."""
    import pikepdf
    out = []
    with pikepdf.open(pdf) as doc:
        for page in doc.pages:
            im = page.Resources.XObject.Im0
            f = im.get("/Filter")
            filters = [] if f is None else [str(x) for x in f] if isinstance(f, pikepdf.Array) else [str(f)]
            parms = im.get("/DecodeParms")
            entries = [] if parms is None else list(parms) if isinstance(parms, pikepdf.Array) else [parms]
            globals_ = None
            for e in entries:
                if isinstance(e, pikepdf.Dictionary) and "/JBIG2Globals" in e:
                    globals_ = e.JBIG2Globals.objgen[0]
            out.append((im.objgen[0], filters, globals_, "/JBIG2Globals" in im, im.read_raw_bytes()))
    return out


def pikepdf_decode(pdf, page):
    """pikepdf's picture of a page's image as packed rows, 1 = white (its
    JBIG2 decoding runs jbig2dec with the globals); None when it cannot."""
    import pikepdf
    try:
        with pikepdf.open(pdf) as doc:
            picture = pikepdf.PdfImage(doc.pages[page].Resources.XObject.Im0).as_pil_image()
            return picture.convert("1").tobytes() if picture.mode != "1" else picture.tobytes()
    except Exception:  # noqa: BLE001 - any refusal means no peer figure
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("cases")
    parser.add_argument("--levels", default="1b,2b,3b")
    parser.add_argument("--page", help="a P4 PBM page to code instead of the Helvetica page")
    parser.add_argument("--keep", help="keep the files in this directory")
    parser.add_argument("--book", help="instead: pages of this PDF as a multi-page JBIG2 book with one dictionary")
    parser.add_argument("--book-pages", default="1-20", help="first-last page of --book (default 1-20)")
    parser.add_argument("--book-dpi", type=int, default=300)
    args = parser.parse_args()
    need()
    for exe in (args.tool, args.cases):
        if not os.access(exe, os.X_OK):
            print(f"SKIP: no {exe}")
            sys.exit(77)
    work = args.keep or tempfile.mkdtemp(prefix="jbig2-globals-")
    os.makedirs(work, exist_ok=True)
    try:
        return check_book(args, work) if args.book else check_all(args, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def check_book(args, work):
    """A document as multi-page JBIG2 encoders write one: the pages of
    --book rendered 1-bit, their components in one globals dictionary and a
    text region per page. Each level's conversion: its time, every page's
    Flate data against the JBIG2Decode output, the pages that render
    differently from the input in pdftoppm and mutool (where the peer draws
    the input as coded), qpdf --check and our validator."""
    import time
    cases_dir = os.path.join(work, "book")
    os.makedirs(cases_dir, exist_ok=True)
    first, last = (int(x) for x in args.book_pages.split("-"))
    run("pdftoppm", "-r", str(args.book_dpi), "-mono", "-f", str(first), "-l", str(last), args.book,
        os.path.join(cases_dir, "src"))
    pbms = sorted(f for f in os.listdir(cases_dir) if f.startswith("src") and f.endswith(".pbm"))
    r = run(args.cases, "--book", cases_dir, *[os.path.join(cases_dir, f) for f in pbms])
    check(r.returncode == 0 and pbms, f"jbig2_cases --book: {r.stderr.decode()[:300]}")
    if failures:
        return 1
    rows = [line.rstrip("\n").split("\t") for line in open(os.path.join(cases_dir, "manifest.tsv"))]
    expected, pages, peer_ok = {}, [], 0
    glob_bytes = open(os.path.join(cases_dir, "book.glob"), "rb").read()
    for name, w, h, stream, glob, pbm in rows:
        w, h = int(w), int(h)
        pw, ph, bits = read_pbm(os.path.join(cases_dir, pbm))
        expected[name] = decode_output(bits, w, h)
        peer = os.path.join(cases_dir, "peer.pbm")
        if run("jbig2dec", "-q", "-e", "-t", "pbm", "-o", peer, os.path.join(cases_dir, glob),
               os.path.join(cases_dir, stream)).returncode == 0 and read_pbm(peer)[2] == bits:
            peer_ok += 1
        data = open(os.path.join(cases_dir, stream), "rb").read()
        pages.append((w, h, stream_obj(image_dict(w, h, b"/JBIG2Decode", b" /DecodeParms << /JBIG2Globals 6 0 R >>"),
                                       data), b""))
    stream_bytes = sum(os.path.getsize(os.path.join(cases_dir, row[3])) for row in rows)
    print(f"book {os.path.basename(args.book)} pages {first}-{last} at {args.book_dpi} dpi: {len(rows)} pages, "
          f"{r.stderr.decode().strip()}; globals {len(glob_bytes)} bytes, page streams {stream_bytes} bytes; "
          f"jbig2dec equal to the encoder's page on {peer_ok} of {len(rows)}")
    check(peer_ok == len(rows), "jbig2dec decodes every book page as coded")
    pdf = os.path.join(work, "book.pdf")
    write_pdf(pdf, pages, {6: stream_obj(b"<<", glob_bytes)})
    plain_pdf = os.path.join(work, "book-plain.pdf")
    write_pdf(plain_pdf, [(w, h, stream_obj(image_dict(w, h, b"/FlateDecode", b""),
                                            zlib.compress(expected[row[0]], 6)), b"")
                          for row, (w, h, _, _) in zip(rows, pages)], {})
    # Renders at 18 dpi (a quarter of the 72 dpi page each way), kept as
    # files and read a page at a time: a long book does not fit in memory.
    def renders(peer, path, prefix):
        import glob as globbing
        for old in globbing.glob(prefix + "-*.png"):
            os.remove(old)
        if peer == "pdftoppm":
            run("pdftoppm", "-r", "18", "-png", path, prefix)
        else:
            run("mutool", "draw", "-q", "-r", "18", "-o", prefix + "-%d.png", path)
        return sorted(globbing.glob(prefix + "-*.png"), key=lambda p: int(p.rsplit("-", 1)[1][:-4]))

    def same(a, b):
        import numpy as np
        from PIL import Image
        return ae(np.asarray(Image.open(a).convert("RGB")), np.asarray(Image.open(b).convert("RGB"))) == 0
    before = {peer: renders(peer, pdf, os.path.join(work, f"book-in-{peer}")) for peer in ("pdftoppm", "mutool")}
    plain = {peer: renders(peer, plain_pdf, os.path.join(work, f"book-plain-{peer}"))
             for peer in ("pdftoppm", "mutool")}
    coded = {peer: [same(a, b) for a, b in zip(before[peer], plain[peer])] for peer in before}
    print(f"input: qpdf --check {'ok' if run('qpdf', '--check', pdf).returncode == 0 else 'FAILED'}; pages drawn "
          f"as coded: pdftoppm {sum(coded['pdftoppm'])}, mutool {sum(coded['mutool'])} of {len(rows)}")
    for level in args.levels.split(","):
        out = os.path.join(work, f"book-{level}.pdf")
        start = time.monotonic()
        r = run(args.tool, "pdfa-convert", pdf, out, "--level", level)
        took = time.monotonic() - start
        check(r.returncode == 0, f"book {level}: conversion")
        if r.returncode != 0:
            continue
        equal = 0
        kept = 0
        for k, (obj, filters, _, _, _) in enumerate(images_of(out)):
            if filters == ["/FlateDecode"]:
                data = run("qpdf", f"--show-object={obj}", "--filtered-stream-data", out).stdout
                equal += data == expected[rows[k][0]]
            else:
                kept += 1
        check(equal == len(rows), f"book {level}: {equal} of {len(rows)} pages equal to the JBIG2Decode output")
        cells = []
        for peer in ("pdftoppm", "mutool"):
            after = renders(peer, out, os.path.join(work, f"book-out-{peer}"))
            differ = [k + 1 for k, (a, b, c) in enumerate(zip(before[peer], after, plain[peer]))
                      if not same(c, b) or (coded[peer][k] and not same(a, b))]
            check(not differ, f"book {level}: {peer} pages differing {differ}")
            cells.append(f"{peer} pages differing {differ or 'none'}")
        q = run("qpdf", "--check", out)
        check(q.returncode == 0, f"book {level}: qpdf --check")
        v = run(args.tool, "pdfa", out, "--level", level)
        findings = sorted({ln.split("\t")[0] for ln in v.stdout.decode().splitlines() if "\t" in ln})
        clause = "6.1.10" if level.startswith("1") else "6.1.7"
        check(not any(f.startswith(clause) for f in findings), f"book {level}: our validator {findings}")
        warned = [w for w in json.loads(r.stdout.decode().strip().splitlines()[-1]).get("warnings", []) if "JBIG2" in w]
        print(f"book {level}: {took:.1f} s, {os.path.getsize(pdf)} -> {os.path.getsize(out)} bytes; Flate data equal "
              f"to the JBIG2Decode output on {equal} of {len(rows)} pages, {kept} kept JBIG2; {'; '.join(cells)}; "
              f"qpdf --check {'ok' if q.returncode == 0 else 'FAILED'}; validator {','.join(findings) or 'compliant'}; "
              f"{len(warned)} JBIG2 warnings")
    print()
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("all checks passed")
    return 0


def check_all(args, work):
    cases_dir = os.path.join(work, "cases")
    os.makedirs(cases_dir, exist_ok=True)
    page = args.page or source_page(work)
    r = run(args.cases, page, cases_dir)
    check(r.returncode == 0, f"jbig2_cases: {r.stderr.decode()[:300]}")
    manifest = {}
    for line in open(os.path.join(cases_dir, "manifest.tsv")):
        name, w, h, stream, glob, expected = line.rstrip("\n").split("\t")
        manifest[name] = {"w": int(w), "h": int(h), "stream": stream, "globals": None if glob == "-" else glob,
                          "expected": expected}
    print(f"source page {page}: {manifest['symbols']['w']} x {manifest['symbols']['h']}; {r.stderr.decode().strip()}")

    # The streams against the independent decoder.
    expected_out = {}
    for name, m in manifest.items():
        w, h, rows = read_pbm(os.path.join(cases_dir, m["expected"]))
        expected_out[m["stream"]] = decode_output(rows, w, h)
        peer = os.path.join(cases_dir, f"peer-{name}.pbm")
        cmd = ["jbig2dec", "-q", "-e", "-t", "pbm", "-o", peer]
        cmd += [os.path.join(cases_dir, m["globals"])] if m["globals"] else []
        cmd += [os.path.join(cases_dir, m["stream"])]
        ok = run(*cmd).returncode == 0 and os.path.exists(peer) and read_pbm(peer)[2] == rows
        print(f"stream {name}: {os.path.getsize(os.path.join(cases_dir, m['stream']))} bytes, globals "
              f"{m['globals'] or '-'}: jbig2dec's page {'equal to' if ok else 'DIFFERS from'} the encoder's")
        check(ok, f"jbig2dec decodes {name} to the encoder's page")

    inputs = build_cases(work, cases_dir, manifest)
    before = {}
    for name, (pdf, pages) in inputs.items():
        q = run("qpdf", "--check", pdf)
        check(q.returncode == 0, f"{name}: qpdf --check of the input")
        before[name] = {"pdftoppm": render("pdftoppm", pdf, os.path.join(work, f"in-{name}")),
                        "mutool": render("mutool", pdf, os.path.join(work, f"mu-in-{name}"))}
        # The same pages stored as plain Flate images of the bits the
        # encoder meant (an /ImageMask stays one): how each peer draws them.
        plain_pdf = os.path.join(work, f"plain-{name}.pdf")
        w, h = manifest["symbols"]["w"], manifest["symbols"]["h"]
        plain_pages = []
        for k, (stream, _) in enumerate(pages):
            mask = k == 1 and name == "shared"
            body = stream_obj(image_dict(w, h, b"/FlateDecode", b"", mask=mask), zlib.compress(expected_out[stream], 6))
            plain_pages.append((w, h, body, b"1 0 0 rg" if mask else b""))
        write_pdf(plain_pdf, plain_pages, {})
        notes = []
        for peer in ("pdftoppm", "mutool"):
            plain = render(peer, plain_pdf, os.path.join(work, f"plain-{peer}-{name}"))
            before[name]["plain-" + peer] = plain
            diffs = [ae(a, b) for a, b in zip(before[name][peer], plain)]
            before[name]["as-coded-" + peer] = diffs
            notes.append(f"{peer} draws it as the plain page with AE {diffs}")
            # A peer that misreads a stream the independent decoder reads
            # is reported, not failed: its render of the input cannot then
            # be the measure of the conversion (poppler's MMR generic
            # regions; stray globals, which no reader looks for).
        for k, (stream, _) in enumerate(pages):
            mine = pikepdf_decode(pdf, k)
            if mine is not None:
                notes.append(f"pikepdf's decoding of page {k + 1} "
                             f"{'equal to' if mine == expected_out[stream] else 'differs from'} jbig2dec's")
        print(f"input {name}: qpdf --check {'ok' if q.returncode == 0 else 'FAILED'}; " + "; ".join(notes))

    levels = args.levels.split(",")
    for name, (pdf, pages) in inputs.items():
        in_images = images_of(pdf)
        print(f"\n== {name}")
        print("level | page | object | filter after | data (qpdf filtered) = JBIG2Decode output | globals after | "
              "AE pdftoppm | AE mutool | warnings | validator | qpdf --check | Preflight")
        for level in levels:
            out = os.path.join(work, f"jb-{name}-{level}.pdf")
            r = run(args.tool, "pdfa-convert", pdf, out, "--level", level)
            # Globals nobody can read stay as they are: the copy is written and
            # the tool says (exit 3) that it does not conform.
            written = (0, 3) if name.startswith("unreadable") else (0,)
            check(r.returncode in written, f"{name} {level}: conversion ({r.stderr.decode()[:200]})")
            if r.returncode not in written:
                continue
            try:
                report = json.loads(r.stdout.decode().strip().splitlines()[-1])
            except (ValueError, IndexError):
                report = {}
            warned = [w for w in report.get("warnings", []) if "JBIG2" in w]
            counts = "; ".join(warned) or "no JBIG2 warning"
            q = run("qpdf", "--check", out)
            check(q.returncode == 0, f"{name} {level}: qpdf --check")
            v = run(args.tool, "pdfa", out, "--level", level)
            findings = [ln.split("\t")[0] for ln in v.stdout.decode().splitlines() if "\t" in ln]
            clause = "6.1.10" if level.startswith("1") else "6.1.7"
            ours = ",".join(sorted(set(findings))) or "compliant"
            pre = "-"
            if level == "1b":
                # One JVM validates every case's file once the table is done.
                pre = "below"

                def then(results, name=name):
                    codes = None if results is None else results[0][0]
                    found = "not installed" if codes is None else (",".join(sorted(set(codes))) or "valid")
                    print(f"{name} 1b: Preflight {found}")
                    if codes is not None and not name.startswith("unreadable"):
                        check(not any(c.startswith("1.") for c in codes), f"{name} 1b: Preflight family 1 codes {codes}")

                preflight_later([out], then)
            after = {"pdftoppm": render("pdftoppm", out, os.path.join(work, f"out-{name}-{level}")),
                     "mutool": render("mutool", out, os.path.join(work, f"mu-out-{name}-{level}"))}
            # A kept image whose stray globals were put where readers look
            # is drawn as the one that had them there.
            ref = before["unreadable"] if name == "unreadable-stray" else before[name]
            for k, (obj, filters, g_after, stray_after, raw) in enumerate(images_of(out)):
                stream, globals_ = pages[k]
                filt = " ".join(filters)
                if filt == "/FlateDecode":
                    data = run("qpdf", f"--show-object={obj}", "--filtered-stream-data", out).stdout
                    same = data == expected_out[stream]
                    data_cell = f"{'equal' if same else 'DIFFERENT'} ({len(data)} bytes)"
                    check(same, f"{name} {level} page {k + 1}: Flate data equal to the JBIG2Decode output")
                    check(globals_ is not None, f"{name} {level} page {k + 1}: an image without globals converted")
                else:
                    raw_in = in_images[k][4]
                    data_cell = "kept" + (" (bytes unchanged)" if raw == raw_in else " (bytes CHANGED)")
                    if name == "plain":
                        check(raw == raw_in and filt == "/JBIG2Decode",
                              f"{name} {level}: the image without globals stays as it was")
                    elif name.startswith("unreadable"):
                        check(g_after is not None, f"{name} {level}: the kept image keeps its globals in /DecodeParms")
                        check(bool(warned), f"{name} {level}: a warning for the image kept")
                    else:
                        check(False, f"{name} {level} page {k + 1}: image with globals not converted ({filt})")
                g_cell = f"/DecodeParms -> {g_after} 0 R" if g_after else ("stray key" if stray_after else "none")
                check(not stray_after, f"{name} {level}: /JBIG2Globals left in the image dictionary")
                cells = []
                for peer in ("pdftoppm", "mutool"):
                    a_in = ae(ref[peer][k], after[peer][k])
                    a_plain = ae(ref["plain-" + peer][k], after[peer][k])
                    if name.startswith("unreadable"):
                        # Kept as it was: drawn as the input is.
                        check(a_in == 0, f"{name} {level} page {k + 1}: {peer} AE {a_in} against the input")
                        cells.append(f"{a_in}")
                        continue
                    # Converted: drawn as the page coded, and as the input
                    # wherever the peer draws the input as coded.
                    check(a_plain == 0, f"{name} {level} page {k + 1}: {peer} AE {a_plain} against the page coded")
                    if ref["as-coded-" + peer][k] == 0:
                        check(a_in == 0, f"{name} {level} page {k + 1}: {peer} AE {a_in} against the input")
                        cells.append(f"{a_in}")
                    else:
                        cells.append(f"{a_in} (input misdrawn; {a_plain} against the page coded)")
                a1, a2 = cells
                print(f"{level} | {k + 1} | {obj} | {filt} | {data_cell} | {g_cell} | {a1} | {a2} | {counts} | "
                      f"{ours} | {'ok' if q.returncode == 0 else 'FAILED'} | {pre}")
            if not name.startswith("unreadable"):
                check(not any(f.startswith(clause) for f in findings), f"{name} {level}: our validator {findings}")
    print()
    preflight_pending()
    print()
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
