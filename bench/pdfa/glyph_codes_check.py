#!/usr/bin/env python3
"""Codes 0-31 and 127-160 shown with an embedded Type 1 font at PDF/A-1b:
which ones PDFBox Preflight fails with 3.3.1 (the code names no glyph of the
program) and which ones our validator reports as "glyph not present". Each
fixture is one page whose every code has its own font object (so that each
code gets its own finding), built with pikepdf from the URW
NimbusSans-Regular program:

  - the whole program (with .notdef) under WinAnsiEncoding, StandardEncoding,
    MacRomanEncoding and no /Encoding;
  - a subset of it (space A B C bullet, with and without .notdef) whose own
    encoding gives codes 1, 2, 9, 32, 65, 127 and 160 glyphs, under each of
    the same four;
  - some of these drawn only in a form the page draws, or only in a widget's
    appearance (where a form field's value is drawn).

Each fixture's codes are printed as ranges with both verdicts.

  glyph_codes_check.py TOOL [--keep DIR]

Exit 1 when the two disagree on a fixture; 77 when a peer is missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

PREFLIGHT_JARS = ["preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging", "javax.activation", "jaxb-api"]
PROGRAM = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
PROFILE = "/usr/share/color/icc/ghostscript/srgb.icc"
CODES = list(range(0, 32)) + list(range(127, 161)) + [65]
KEEP = {".notdef", "space", "A", "B", "C", "bullet"}
OWN = {1: "A", 2: "B", 9: "C", 32: "space", 65: "A", 127: "bullet", 160: "space"}
ENCODINGS = ["WinAnsiEncoding", "StandardEncoding", "MacRomanEncoding", None]


def skip(why):
    print("glyph_codes_check.py: " + why, file=sys.stderr)
    sys.exit(77)


try:
    import pikepdf
    from pikepdf import Dictionary, Name
    from fontTools.misc import eexec
except ImportError as e:
    skip(f"pikepdf or fontTools missing ({e})")


def split_program(data):
    """The clear part, the encrypted part and the zeros trailer of a PFA with a binary eexec part."""
    start = data.index(b"eexec") + len(b"eexec")
    while data[start:start + 1] in (b"\r", b"\n"):
        start += 1
    end = re.compile(rb"[\r\n]0{64}").search(data, start).start()
    return data[:start], data[start:end], data[end:]


def subset(data, notdef):
    """The program with only KEEP's glyphs (without .notdef unless `notdef`) and OWN as its encoding."""
    clear, encrypted, trailer = split_program(data)
    plain, _ = eexec.decrypt(encrypted, 55665)
    array = b"/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n" + b"".join(
        b"dup %d /%s put\n" % (c, n.encode()) for c, n in sorted(OWN.items())) + b"readonly def\n"
    clear = re.sub(rb"/Encoding StandardEncoding def\n?", array, clear)
    clear = clear.replace(b"/FontName /NimbusSans-Regular", b"/FontName /ABCDEF+NimbusSans-Regular")
    at = plain.index(b"/CharStrings")
    head_end = plain.index(b"begin", at) + len(b"begin")
    entry = re.compile(rb"\s*/(\S+) (\d+) (RD|-\|) ")
    close = re.compile(rb"\s*(ND|\|-|noaccess def)")
    kept, pos, count = bytearray(), head_end, 0
    while (m := entry.match(plain, pos)):
        tail = close.match(plain, m.end() + int(m.group(2)))
        name = m.group(1).decode()
        if name in KEEP and (notdef or name != ".notdef"):
            kept += plain[pos:tail.end()]
            count += 1
        pos = tail.end()
    head = re.sub(rb"/CharStrings \d+", b"/CharStrings %d" % count, plain[:head_end])
    body, _ = eexec.encrypt(head + bytes(kept) + plain[pos:], 55665)
    return clear + body + trailer


def make(path, program, fontname, encoding, widths, charset, place):
    pdf = pikepdf.new()
    clear, encrypted, trailer = split_program(program)
    stream = pdf.make_stream(program)
    stream.Length1, stream.Length2, stream.Length3 = len(clear), len(encrypted), len(trailer)
    descriptor = pdf.make_indirect(Dictionary(
        Type=Name.FontDescriptor, FontName=Name("/" + fontname), Flags=32, FontBBox=[-200, -300, 1200, 1000],
        ItalicAngle=0, Ascent=700, Descent=-200, CapHeight=700, StemV=80, FontFile=stream))
    if charset:
        descriptor.CharSet = pikepdf.String(charset)
    fonts = Dictionary()
    content = b"BT 10 10 Td "
    for c in CODES:
        font = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/" + fontname), FirstChar=c, LastChar=c,
                          Widths=[widths.get(c, 0)], FontDescriptor=descriptor)
        if encoding:
            font.Encoding = Name("/" + encoding)
        fonts["/F%d" % c] = pdf.make_indirect(font)
        content += b"/F%d 12 Tf <%02X> Tj " % (c, c)
    content += b"ET"
    page = pdf.add_blank_page(page_size=(200, 200))
    if place == "content":
        page.Resources = Dictionary(Font=fonts)
        page.Contents = pdf.make_stream(content)
    else:
        form = pdf.make_stream(content)
        form.Type, form.Subtype, form.BBox, form.Resources = Name.XObject, Name.Form, [0, 0, 200, 30], Dictionary(Font=fonts)
        if place == "form":
            page.Resources = Dictionary(XObject=Dictionary(X0=form))
            page.Contents = pdf.make_stream(b"/X0 Do")
        else:
            widget = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T="a", F=4,
                                                  Rect=[5, 5, 195, 35], AP=Dictionary(N=form), P=page.obj))
            page.Annots = [widget]
            pdf.Root.AcroForm = Dictionary(Fields=[widget])
            page.Contents = pdf.make_stream(b"")
    xmp = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
           b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
           b'xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"><pdfaid:part>1</pdfaid:part><pdfaid:conformance>B'
           b'</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
    metadata = pdf.make_stream(xmp)
    metadata.Type, metadata.Subtype = Name.Metadata, Name.XML
    pdf.Root.Metadata = metadata
    profile = pdf.make_stream(open(PROFILE, "rb").read())
    profile.N = 3
    pdf.Root.OutputIntents = [Dictionary(Type=Name.OutputIntent, S=Name.GTS_PDFA1, OutputConditionIdentifier="sRGB",
                                         DestOutputProfile=profile)]
    pdf.save(path)


def ranges(codes):
    codes, out, i = sorted(codes), [], 0
    while i < len(codes):
        j = i
        while j + 1 < len(codes) and codes[j + 1] == codes[j] + 1:
            j += 1
        out.append(str(codes[i]) if i == j else f"{codes[i]}-{codes[j]}")
        i = j + 1
    return " ".join(out) or "none"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--keep")
    args = parser.parse_args()
    if not shutil.which("java"):
        skip("java missing")
    jars = [f"/usr/share/java/{j}.jar" for j in PREFLIGHT_JARS]
    for needed in jars + [PROGRAM, PROFILE]:
        if not os.path.exists(needed):
            skip(f"{needed} missing")
    classpath = ":".join(jars)
    whole = open(PROGRAM, "rb").read()
    work = args.keep or tempfile.mkdtemp(prefix="glyph-codes-")
    os.makedirs(work, exist_ok=True)
    # The widths Preflight reads: the program's, through the name Preflight
    # gives each code, taken from its own width findings on a first build
    # with every width 0. Widths agree, so only the glyph rule speaks.
    def learned(path_maker):
        probe = os.path.join(work, "probe.pdf")
        path_maker(probe, {})
        xml = subprocess.run(["java", "-cp", classpath, "org.apache.pdfbox.preflight.Validator_A1b", "xml", probe],
                             capture_output=True, text=True).stdout
        return {int(c): round(float(w)) for w, c in re.findall(r'Width \(([\d.]+)\) of the character "(\d+)"', xml)}

    fixtures = []
    for notdef_kept, program, fontname, label in [(True, whole, "NimbusSans-Regular", "whole"),
                                                  (True, subset(whole, True), "ABCDEF+NimbusSans-Regular", "subset"),
                                                  (False, subset(whole, False), "ABCDEF+NimbusSans-Regular",
                                                   "subset-no-notdef")]:
        charset = None if label == "whole" else "".join(
            "/" + n for n in sorted(KEEP - ({".notdef"} if not notdef_kept else set())))
        for encoding in ENCODINGS:
            places = ["content"] + (["form", "appearance"] if encoding in ("WinAnsiEncoding", None) else [])
            for place in places:
                name = f"{label}-{encoding or 'own'}-{place}"
                build = (lambda p, w, program=program, fontname=fontname, encoding=encoding, charset=charset,
                         place=place: make(p, program, fontname, encoding, w, charset, place))
                fixtures.append((name, build))
    disagree = 0
    widths_cache = {}
    print("fixture\tPreflight 3.3.1\tours\tverdict")
    for name, build in fixtures:
        key = name.rsplit("-", 1)[0]
        if key not in widths_cache:
            widths_cache[key] = learned(build)
        path = os.path.join(work, name + ".pdf")
        build(path, widths_cache[key])
        xml = subprocess.run(["java", "-cp", classpath, "org.apache.pdfbox.preflight.Validator_A1b", "xml", path],
                             capture_output=True, text=True).stdout
        theirs = {int(c) for c in re.findall(r"The character code (\d+) in the font program", xml)}
        ours_out = subprocess.run([args.tool, "pdfa", path, "--level", "1b"], capture_output=True, text=True).stdout
        ours = {int(c) for c in re.findall(r"code (\d+) \([^)]*\): glyph not present", ours_out)}
        same = theirs == ours
        disagree += not same
        print(f"{name}\t{ranges(theirs)}\t{ranges(ours)}\t{'agree' if same else 'DIFFER'}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(fixtures) - disagree}/{len(fixtures)} fixtures agree")
    return 1 if disagree else 0


if __name__ == "__main__":
    sys.exit(main())
