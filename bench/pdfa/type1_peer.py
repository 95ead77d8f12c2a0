#!/usr/bin/python3
"""Compares the font steps' Type 1 reader and repairs with independent peers
on every URW base35 program (/usr/share/fonts/type1/urw-base35/*.t1):

- parse_type1_program: the built-in encoding and the glyph names equal
  fontTools' t1Lib (font["Encoding"], the CharStrings keys), and every
  width, scaled by the FontMatrix, equals the WX of the .afm beside it;
- type1_binary_eexec_decrypt of the eexec section equals
  fontTools.misc.eexec.decrypt(section, 55665), and fontTools' decrypt of
  type1_binary_eexec_encrypt gives the plain bytes back;
- extract_type1_glyph_names_to_charset lists the CharStrings names without
  .notdef, in program order;
- "type1_stub_fonts": a stub descriptor's text traces (mutool trace) the
  same glyphs as the complete font's after the step, and a donor that lacks
  a glyph the stub's /Differences name is not used;
- "pfb_streams": three fonts written as PFB by fontTools (T1Font.saveAs)
  and embedded with wrong /Length1 and /Length2 are, after the step, read by
  fontTools t1Lib, rendered by pdftoppm (FreeType) exactly as the same page
  with the program embedded in its plain form, and qpdf --check is clean.

    type1_peer.py [--dump build/ci/bench/pdfa_type1_dump]

Exits 77 when fontTools, the URW fonts, pdftoppm or qpdf are missing, 1 on
any difference.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

URW = "/usr/share/fonts/type1/urw-base35"


def skip(why):
    print("SKIP:", why)
    sys.exit(77)


try:
    from fontTools import t1Lib
    from fontTools.encodings.StandardEncoding import StandardEncoding
    from fontTools.misc import eexec
except ImportError:
    skip("fontTools missing")


def run(args):
    return subprocess.run(args, capture_output=True, check=True).stdout


def ours_parse(dump, path):
    out = run([dump, "parse", path]).decode("utf-8", "replace")
    enc_name, scale, enc, widths = "", None, {}, {}
    for line in out.splitlines():
        parts = line.split(" ")
        if parts[0] == "encoding_name":
            enc_name = " ".join(parts[1:])
        elif parts[0] == "scale":
            scale = float(parts[1])
        elif parts[0] == "enc":
            enc[int(parts[1])] = parts[2]
        elif parts[0] == "width":
            widths[parts[1]] = int(parts[2])
    return enc_name, scale, enc, widths


def afm_widths(path):
    widths = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            m = re.search(r"WX\s+(-?[\d.]+)\s*;.*?N\s+(\S+)\s*;", line)
            if m:
                widths[m.group(2)] = float(m.group(1))
    return widths


def eexec_section(data):
    at = data.index(b"eexec") + 5
    while data[at] in b"\r\n\t ":
        at += 1
    end = data.rindex(b"cleartomark")
    end = data.rindex(b"\n", at, data.index(b"0000000000", at)) if b"0000000000" in data[at:end] else end
    return data[at:end]


class RememberedDecrypts:
    """fontTools' eexec decryptions while it reads a program, kept for the
    checks that ask it to decrypt the same bytes again.

    Reading a program, t1Lib decrypts the eexec part from its start to find
    where it ends, then decrypts it again from the same start to the end of
    the file, and the check below asks for the section up to the zeros once
    more: the same bytes three times, at 1 us a byte in Python most of this
    script's time. The cipher is a running one: each plain byte depends
    only on the cipher bytes before it, through the state decrypt returns.
    So a decryption whose input goes on from a remembered one's is that one
    followed by fontTools' decryption of the rest from the remembered state,
    and a decryption of the start of a remembered input is the start of its
    plain text: the same bytes fontTools' decrypt gives for the whole."""

    def __init__(self):
        self.done = []

    def __enter__(self):
        self.decrypt = eexec.decrypt

        def decrypt(cipher, key):
            if key != 55665:  # charstrings: short, each decrypted once
                return self.decrypt(cipher, key)
            cipher = bytes(cipher)
            for k, before, plain, state in self.done:
                if k == key and len(before) <= len(cipher) and cipher.startswith(before):
                    rest, state = self.decrypt(cipher[len(before):], state)
                    plain += rest
                    break
            else:
                plain, state = self.decrypt(cipher, key)
            self.done.append((key, cipher, plain, state))
            return plain, state

        eexec.decrypt = decrypt
        return self

    def __exit__(self, *exc):
        eexec.decrypt = self.decrypt

    def plain(self, cipher, key):
        """fontTools' decryption of `cipher`, from a remembered one when it
        starts one."""
        for k, before, plain, _ in self.done:
            if k == key and before.startswith(cipher):
                return plain[: len(cipher)]
        return eexec.decrypt(cipher, key)[0]


def check_program(dump, path, tmp):
    problems = []
    with RememberedDecrypts() as remembered:
        font = t1Lib.T1Font(path)
        font.parse()
    enc_name, scale, enc, widths = ours_parse(dump, path)
    peer_enc = font["Encoding"]
    if enc_name == "StandardEncoding":
        if list(peer_enc) != list(StandardEncoding):
            problems.append("encoding: ours StandardEncoding, fontTools differs")
    else:
        peer = {i: n for i, n in enumerate(peer_enc) if n != ".notdef"}
        if peer != enc:
            problems.append("encoding differs: %d codes ours, %d fontTools" % (len(enc), len(peer)))
    names = list(font["CharStrings"].keys())
    if sorted(widths) != sorted(names):
        problems.append("glyph names differ: %s" % sorted(set(names) ^ set(widths))[:8])
    charset = run([dump, "charset", path]).decode().strip()
    want = "".join("/" + n for n in names if n != ".notdef")
    if charset != want:
        problems.append("charset differs (%d names ours, %d fontTools)" % (charset.count("/"), want.count("/")))
    afm = afm_widths(os.path.splitext(path)[0] + ".afm")
    matrix_scale = font["FontMatrix"][0]
    if abs(scale - matrix_scale) > 1e-12:
        problems.append("FontMatrix %r against %r" % (scale, matrix_scale))
    compared = 0
    for name, wx in afm.items():
        if name not in widths:
            problems.append("no width for %s" % name)
            continue
        compared += 1
        if abs(widths[name] * scale * 1000 - wx) > 1e-6:
            problems.append("%s: %r against WX %r" % (name, widths[name] * scale * 1000, wx))
    # The eexec primitives against fontTools' cipher.
    section = eexec_section(open(path, "rb").read())
    src = os.path.join(tmp, "section.bin")
    plain_out = os.path.join(tmp, "plain.bin")
    cipher_out = os.path.join(tmp, "cipher.bin")
    open(src, "wb").write(section)
    run([dump, "decrypt", src, plain_out])
    ours_plain = open(plain_out, "rb").read()
    peer_plain = remembered.plain(section, 55665)
    if ours_plain != peer_plain:
        problems.append("eexec decrypt differs")
    open(src, "wb").write(peer_plain[4:])
    run([dump, "encrypt", src, cipher_out])
    back, _ = eexec.decrypt(open(cipher_out, "rb").read(), 55665)
    if back != b"\xaa\x00\x00\x00" + peer_plain[4:]:
        problems.append("eexec encrypt does not decrypt back")
    return problems, compared, len(section)


# ---- a page with one embedded Type 1 font -----------------------------------


def pdf_with_font(font_name, program, lengths, text):
    """A one-page PDF that shows `text` in the font whose FontFile holds
    `program` with the given /Length1 /Length2 /Length3."""
    content = b"BT /F1 36 Tf 20 60 Td (" + text + b") Tj ET"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 120] /Resources << /Font << /F1 5 0 R >> >> "
        b"/Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /" + font_name + b" /FontDescriptor 6 0 R >>",
        b"<< /Type /FontDescriptor /FontName /" + font_name + b" /Flags 32 /FontBBox [-200 -300 1200 1000] "
        b"/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>",
        b"<< /Length %d /Length1 %d /Length2 %d /Length3 %d >>\nstream\n" % ((len(program),) + lengths)
        + program + b"\nendstream",
    ]
    return pdf_from_objects(objs)


def pdf_from_objects(objs):
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


def plain_lengths(data):
    at = data.index(b"eexec") + 5
    while data[at] in b"\r\n\t ":
        at += 1
    trailer = data.index(b"0000000000", at)
    trailer = data.rindex(b"\n", at, trailer) if b"\n" in data[at:trailer] else trailer
    return at, trailer - at, len(data) - trailer


def render(pdf, tmp, tag):
    path = os.path.join(tmp, tag + ".pdf")
    open(path, "wb").write(pdf)
    out = os.path.join(tmp, tag)
    run(["pdftoppm", "-r", "72", "-gray", path, out])
    return open(glob.glob(out + "*.pgm")[0], "rb").read()


def check_pfb(dump, path, tmp):
    problems = []
    name = os.path.splitext(os.path.basename(path))[0].encode()
    plain = open(path, "rb").read()
    text = b"AEfi Hello 0123"
    reference = render(pdf_with_font(name, plain, plain_lengths(plain), text), tmp, "plain")
    pfb = os.path.join(tmp, "font.pfb")
    t1 = t1Lib.T1Font(path)
    t1.saveAs(pfb, "PFB")
    pfb_bytes = open(pfb, "rb").read()
    broken = os.path.join(tmp, "pfb.pdf")
    open(broken, "wb").write(pdf_with_font(name, pfb_bytes, (10, 20, 0), text))
    fixed = os.path.join(tmp, "fixed.pdf")
    out = run([dump, "steps", broken, fixed, "pfb_streams"]).decode().strip()
    if out != "pfb_streams 1":
        problems.append("pfb_streams: %s" % out)
    check = subprocess.run(["qpdf", "--check", fixed], capture_output=True, text=True)
    if check.returncode != 0 or "No syntax or stream encoding errors" not in check.stdout:
        problems.append("qpdf --check: %s" % (check.stdout + check.stderr).strip()[-300:])
    stream = run(["qpdf", "--show-object=7", "--filtered-stream-data", fixed])
    extracted = os.path.join(tmp, "extracted.pfa")
    open(extracted, "wb").write(stream)
    try:
        font = t1Lib.T1Font(extracted)
        font.parse()
        if sorted(font["CharStrings"].keys()) != sorted(t1["CharStrings"].keys()):
            problems.append("t1Lib reads other glyphs from the repaired program")
    except Exception as e:  # noqa: BLE001 - any failure of the peer is the finding
        problems.append("t1Lib cannot read the repaired program: %s" % e)
    # FreeType, the font engine of poppler and mutool, opens the program on
    # its own, with every glyph.
    opened = subprocess.run([dump, "freetype", extracted], capture_output=True, text=True)
    if opened.returncode != 0:
        problems.append("FreeType cannot open the repaired program")
    elif opened.stdout.strip() != "freetype %d" % len(t1["CharStrings"]):
        problems.append("FreeType reads %s, t1Lib %d glyphs" % (opened.stdout.strip(), len(t1["CharStrings"])))
    dictionary = run(["qpdf", "--show-object=7", fixed]).decode("latin-1")
    lengths = [int(re.search(r"/Length%d (\d+)" % i, dictionary).group(1)) for i in (1, 2)]
    if lengths[0] + lengths[1] > len(stream) or stream[lengths[0] - 6 : lengths[0]].strip() != b"eexec":
        problems.append("lengths %s do not split the program at eexec" % lengths)
    got = render(open(fixed, "rb").read(), tmp, "fixed")
    # A page the font did not draw on would compare equal too.
    if got.count(b"\x00") < 200:
        problems.append("the page shows almost no ink")
    if got != reference:
        diff = sum(1 for a, b in zip(got, reference) if a != b)
        problems.append("render differs from the plain embedding in %d bytes" % diff)
    return problems


def eexec_encrypt(plain, key):
    out = bytearray()
    r = key
    for p in plain:
        c = p ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def stub_program(name):
    """A stand-in Type 1 program: its name, StandardEncoding, and only a
    .notdef charstring."""
    cs = eexec_encrypt(b"\0\0\0\0" + bytes([139, 139, 13, 14]), 4330)
    private = (b"dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
               b"/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/MinFeature{16 16}def\n"
               b"/password 5839 def\n2 index /CharStrings 1 dict dup begin\n/.notdef %d RD " % len(cs)
               + cs + b" ND\nend\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
               b"mark currentfile closefile\n")
    clear = (b"%!PS-AdobeFont-1.0: " + name + b" 001.000\n11 dict begin\n/FontName /" + name + b" def\n"
             b"/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
             b"/Encoding StandardEncoding def\n/FontBBox {0 0 1000 1000} readonly def\ncurrentdict end\n"
             b"currentfile eexec\n")
    section = eexec_encrypt(b"abcd" + private, 55665)
    trailer = b"\n" + b"0" * 64 * 8 + b"\ncleartomark\n"
    return clear + section + trailer, (len(clear), len(section), len(trailer))


def trace_glyphs(pdf, tmp):
    """The glyph names mutool trace shows, per font, in page order."""
    path = os.path.join(tmp, "trace.pdf")
    open(path, "wb").write(pdf)
    out = run(["mutool", "trace", path]).decode("utf-8", "replace")
    spans = []
    for m in re.finditer(r'<span font="([^"]*)"[^>]*>(.*?)</span>', out, re.S):
        spans.append((m.group(1), re.findall(r'glyph="([^"]*)"', m.group(2))))
    return spans


def check_stub(dump, path, tmp):
    """A stub descriptor (empty /CharSet, a program with only .notdef) and a
    complete descriptor of the same font: after "type1_stub_fonts" the stub's
    text draws the complete font's glyphs; a stub whose /Differences name a
    glyph the donor lacks keeps its program."""
    problems = []
    name = os.path.splitext(os.path.basename(path))[0].encode()
    full = open(path, "rb").read()
    stub, stub_lengths = stub_program(b"ABCDEF+" + name)
    text = b"AEfi Hello"

    def document(stub_encoding):
        content = b"BT /F1 30 Tf 10 70 Td (" + text + b") Tj ET BT /F2 30 Tf 10 20 Td (" + text + b") Tj ET"
        program = b"<< /Length %d /Length1 %d /Length2 %d /Length3 %d >>\nstream\n"
        return pdf_from_objects([
            b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 110] /Resources << /Font << /F1 5 0 R /F2 8 0 R >> >>"
            b" /Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+" + name + stub_encoding + b" /FontDescriptor 6 0 R >>",
            b"<< /Type /FontDescriptor /FontName /ABCDEF+" + name + b" /Flags 32 /FontBBox [0 0 1000 1000] "
            b"/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /CharSet () /FontFile 7 0 R >>",
            program % ((len(stub),) + stub_lengths) + stub + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /" + name + b" /FontDescriptor 9 0 R >>",
            b"<< /Type /FontDescriptor /FontName /" + name + b" /Flags 32 /FontBBox [0 0 1000 1000] "
            b"/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 10 0 R >>",
            program % ((len(full),) + plain_lengths(full)) + full + b"\nendstream",
        ])

    for encoding, redirected in ((b"", True), (b" /Encoding << /Differences [65 /uni4E00] >>", False)):
        before = os.path.join(tmp, "stub.pdf")
        after = os.path.join(tmp, "stub-fixed.pdf")
        open(before, "wb").write(document(encoding))
        out = run([dump, "steps", before, after, "type1_stub_fonts"]).decode().strip()
        if out != "type1_stub_fonts %d" % redirected:
            problems.append("%s: %s" % ("stub" if redirected else "donor lacking a glyph", out))
            continue
        spans_before = trace_glyphs(open(before, "rb").read(), tmp)
        spans = trace_glyphs(open(after, "rb").read(), tmp)
        if len(spans) != 2:
            problems.append("mutool trace shows %d spans" % len(spans))
            continue
        if redirected and spans_before[0][1] == spans_before[1][1]:
            problems.append("the stub drew the glyphs before the step: the fixture shows nothing")
        if redirected and spans[0][1] != spans[1][1]:
            problems.append("stub draws %s, the complete font %s" % (spans[0][1][:6], spans[1][1][:6]))
        if not redirected and spans != spans_before:
            problems.append("a stub left alone traces differently")
        if redirected:
            print("%s: stub traces %d glyphs equal to the complete font's (%s...)" % (
                os.path.basename(path), len(spans[0][1]), " ".join(spans[0][1][:4])))
    return problems


def main():
    ap = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--dump", default=os.path.join(root, "build", "ci", "bench", "pdfa_type1_dump"))
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()
    programs = args.programs or sorted(glob.glob(os.path.join(URW, "*.t1")))
    if not programs:
        skip("fonts-urw-base35 missing")
    if not os.path.exists(args.dump):
        skip("%s missing" % args.dump)
    for tool in ("pdftoppm", "qpdf"):
        if shutil.which(tool) is None:
            skip(tool + " missing")
    failed = 0
    compared = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in programs:
            problems, n, _ = check_program(args.dump, path, tmp)
            compared += n
            for p in problems[:10]:
                print("%s: %s" % (os.path.basename(path), p))
            failed += bool(problems)
        for path in programs[:3]:
            problems = check_pfb(args.dump, path, tmp)
            for p in problems:
                print("%s (PFB): %s" % (os.path.basename(path), p))
            failed += bool(problems)
            if not problems:
                print("%s: PFB repaired; qpdf --check clean, t1Lib and FreeType read it, render AE 0" % os.path.basename(path))
        if shutil.which("mutool") is not None:
            problems = check_stub(args.dump, programs[0], tmp)
            for p in problems:
                print("%s (stub): %s" % (os.path.basename(programs[0]), p))
            failed += bool(problems)
        else:
            print("SKIP: mutool missing, the stub check did not run")
    print("%d programs, %d AFM widths compared, %d with differences" % (len(programs), compared, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
