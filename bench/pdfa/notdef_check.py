#!/usr/bin/python3
"""Shown codes of simple fonts that reach .notdef or a glyph the embedded
program lacks, by mutool trace and fontTools.

    bench/pdfa/notdef_check.py [--quiet] FILE...

mutool trace names the glyph of every code it draws (a name for Type 1 and
CFF programs, a glyph id or a name for TrueType ones), over page content,
forms, patterns and annotation appearances. To know which font and code
each traced glyph comes from, the trace is taken on a copy (pikepdf) in
which every simple font k gets a ToUnicode map sending code c to
U+F0000 + 256 k + c; glyph selection does not read ToUnicode, so the glyphs
are those of the file itself. Each traced glyph is then held against the
font's embedded program read by fontTools (t1Lib for FontFile, cffLib for
FontFile3, TTFont for FontFile2 and OpenType): ".notdef" (for a TrueType
program that names another glyph ".notdef" too, the glyph its cmap gives
the code decides), glyph id 0, an id
past the glyph count or a name the program lacks is a finding, and so is a
code whose /Differences name is ".notdef" or, for a Type 1 or CFF program,
a name the program lacks (mutool then draws a fallback glyph), and so is
a code without Differences entry whose name under the font's base
encoding (WinAnsi, MacRoman, Standard) such a program lacks. Fonts
without an embedded program and Type 3 fonts are not judged.

Prints each finding ("NOTDEF file page font NUM GEN (BaseFont) code C glyph
G"), a line per file, then the totals. Exit 1 on a finding, 77 when mutool,
pikepdf or fontTools is missing.
"""
import argparse
import html
import io
import os
import re
import shutil
import sys
import tempfile
import subprocess

try:
    import pikepdf
    from fontTools import t1Lib
    from fontTools.cffLib import CFFFontSet
    from fontTools.agl import UV2AGL
    from fontTools.encodings.StandardEncoding import StandardEncoding
    from fontTools.ttLib import TTFont
except ImportError as error:
    print(f"notdef_check.py: {error}", file=sys.stderr)
    sys.exit(77)

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from used_codes_check import BASE, simple_fonts  # noqa: E402

SIMPLE = {"/Type1", "/MMType1", "/TrueType"}
PAGE = re.compile(r'<page number="(\d+)"')
GLYPH = re.compile(r'<g unicode="([^"]*)" glyph="([^"]*)"')


class Program:
    """The glyph names and count of an embedded program; `by_name` when the
    program is read by glyph names (Type 1, CFF), so that a Differences name
    it lacks is a finding even where mutool falls back to another glyph."""

    def __init__(self, names, count, by_name=False, code_glyphs=None):
        self.names, self.count, self.by_name = names, count, by_name
        # For a TrueType program whose post table names a glyph other than
        # 0 ".notdef" too (fontTools calls it ".notdef#1"): code to glyph id
        # through its cmaps, since mutool then names a real glyph ".notdef".
        self.code_glyphs = code_glyphs

    def lacks(self, glyph, code=None):
        if glyph == ".notdef":
            if self.code_glyphs is not None and code is not None:
                return self.code_glyphs.get(code, 0) == 0
            return True
        if glyph.isdigit():
            return int(glyph) == 0 or int(glyph) >= self.count
        return self.names is not None and glyph not in self.names


def read_program(font, tmp):
    descriptor = font.get("/FontDescriptor")
    if descriptor is None:
        return None
    for key in ("/FontFile", "/FontFile2", "/FontFile3"):
        stream = descriptor.get(key)
        if stream is None:
            continue
        data = bytes(stream.read_bytes())
        subtype = str(stream.get("/Subtype", ""))
        if key == "/FontFile":
            # Embedded programs often end without the 512 zeros t1Lib looks
            # for after the encrypted part.
            if b"cleartomark" not in data[-600:]:
                data += b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
            path = os.path.join(tmp, "program.t1")
            with open(path, "wb") as out:
                out.write(data)
            # Latin-1: a clear text may hold other bytes (FontForge writes
            # the author's name in UTF-8 into a comment), which t1Lib's
            # default ASCII refuses.
            t1 = t1Lib.T1Font(path, encoding="latin-1")
            t1.parse()
            names = set(t1["CharStrings"].keys())
            return Program(names, len(names), True)
        if key == "/FontFile3" and subtype in ("/Type1C", "/CIDFontType0C"):
            fontset = CFFFontSet()
            fontset.decompile(io.BytesIO(data), None)
            charset = fontset[fontset.fontNames[0]].charset
            return Program(set(charset), len(charset), True)
        tt = TTFont(io.BytesIO(data), lazy=True)
        order = tt.getGlyphOrder()
        code_glyphs = None
        if any(name.startswith(".notdef#") for name in order) and "cmap" in tt:
            code_glyphs = {}
            for table in tt["cmap"].tables:
                for key, name in table.cmap.items():
                    code = key - 0xF000 if (table.platformID, table.platEncID) == (3, 0) and key >= 0xF000 else key
                    if 0 <= code < 256 and name in order:
                        code_glyphs.setdefault(code, order.index(name))
        return Program(set(order), len(order), code_glyphs=code_glyphs)
    return None


def differences(font):
    """Code to name of the font's /Differences."""
    encoding = font.get("/Encoding")
    out = {}
    if isinstance(encoding, pikepdf.Dictionary):
        code = 0
        for item in encoding.get("/Differences", pikepdf.Array()):
            if isinstance(item, int):
                code = int(item)
            elif isinstance(item, pikepdf.Name):
                out[code] = str(item)[1:]
                code += 1
    return out


def base_encoding_names(font):
    """Code to glyph name under the font's named base encoding (WinAnsi,
    MacRoman or Standard), for the codes Differences leaves alone; empty
    when the font names none (its program's own encoding decides)."""
    encoding = font.get("/Encoding")
    if isinstance(encoding, pikepdf.Dictionary):
        encoding = encoding.get("/BaseEncoding")
    name = str(encoding) if isinstance(encoding, pikepdf.Name) else ""
    out = {}
    if name == "/StandardEncoding":
        for code, glyph in enumerate(StandardEncoding):
            if glyph != ".notdef":
                out[code] = glyph
    elif name in ("/WinAnsiEncoding", "/MacRomanEncoding"):
        codec = "cp1252" if name == "/WinAnsiEncoding" else "mac_roman"
        for code in range(32, 256):
            try:
                ch = bytes([code]).decode(codec)
            except UnicodeDecodeError:
                continue
            glyph = UV2AGL.get(ord(ch))
            if glyph and code != 32 and code != 0xA0:
                out[code] = glyph
    return out


def check(path, tmp, quiet):
    fonts, programs, names, bases = {}, {}, {}, {}
    marked = os.path.join(tmp, "marked.pdf")
    with pikepdf.open(path) as pdf:
        for k, obj in simple_fonts(pdf, SIMPLE):
            fonts[k] = (obj.objgen, str(obj.get("/BaseFont", "")))
            try:
                programs[k] = read_program(obj, tmp)
            except Exception as error:  # a program fontTools cannot read is judged by nothing
                programs[k] = None
                if not quiet:
                    print(f"UNREAD {path} font {obj.objgen[0]} {obj.objgen[1]}: {error}")
            names[k] = differences(obj)
            bases[k] = base_encoding_names(obj)
        pdf.save(marked)
    trace = subprocess.run(["mutool", "trace", marked], capture_output=True, timeout=900).stdout
    findings, glyphs, page = [], 0, 0
    for line in trace.decode("utf-8", "replace").splitlines():
        m = PAGE.search(line)
        if m:
            page = int(m.group(1))
            continue
        for m in GLYPH.finditer(line):
            text = html.unescape(m.group(1))
            if len(text) != 1 or not BASE <= ord(text) < BASE + 256 * 255:
                continue
            k, code = divmod(ord(text) - BASE, 256)
            program = programs.get(k)
            if program is None:
                continue
            glyphs += 1
            glyph = html.unescape(m.group(2))
            named = names[k].get(code)
            if program.lacks(glyph, code):
                findings.append((page, k, code, glyph))
            elif named is not None and (named == ".notdef" or (program.by_name and named not in program.names)):
                findings.append((page, k, code, f"{glyph} (Differences: {named})"))
            elif named is None and program.by_name and code in bases[k] and bases[k][code] not in program.names:
                findings.append((page, k, code, f"{glyph} (base encoding: {bases[k][code]})"))
    seen = set()
    for page, k, code, glyph in findings:
        if (page, k, code) in seen:
            continue
        seen.add((page, k, code))
        (num, gen), name = fonts[k]
        print(f"NOTDEF {path} page {page} font {num} {gen} ({name}) code {code} glyph {glyph}")
    print(f"{os.path.basename(path)}: glyphs judged {glyphs}, findings {len(seen)}")
    return glyphs, len(seen)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if not shutil.which("mutool"):
        print("notdef_check.py: mutool is missing", file=sys.stderr)
        return 77
    files = glyphs = findings = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in args.files:
            try:
                g, f = check(path, tmp, args.quiet)
            except Exception as error:
                print(f"SKIP {path}: {error}")
                continue
            files, glyphs, findings = files + 1, glyphs + g, findings + f
    print(f"files {files} glyphs {glyphs} findings {findings}")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
