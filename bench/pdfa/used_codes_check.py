#!/usr/bin/python3
"""The census of codes each simple font shows, against mutool trace.

    bench/pdfa/used_codes_check.py --dump PROG FILE...

mutool trace shows the glyphs and characters a page draws (its content,
forms, patterns and annotation appearances, resources inherited along
/Parent), not the codes. So that it shows codes too, a copy of each file is
made (pikepdf) in which every simple font (Type1, MMType1, TrueType, Type3)
gets a ToUnicode map sending code c of font k to U+F0000 + 256 k + c; the
characters mutool traces on that copy are then the (font, code) pairs it
shows. Each must be in the census of the original file (pdfa_notdef_dump
used). Prints each missed pair, a line per file, then the totals; exit 1
when a code is missed, 77 when mutool, pikepdf or the program is missing.
"""
import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import pikepdf
except ImportError:
    print("used_codes_check.py: pikepdf is not installed", file=sys.stderr)
    sys.exit(77)

BASE = 0xF0000
SIMPLE = {"/Type1", "/MMType1", "/TrueType", "/Type3"}
GLYPH = re.compile(r'<g unicode="([^"]*)"')


def to_unicode_cmap(k):
    cp = BASE + 256 * k - 0x10000
    hi, lo = 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)
    return ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CMapName /Census%d def /CMapType 2 def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n"
            "1 beginbfrange <00> <FF> <%04X%04X> endbfrange\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end\n" % (k, hi, lo)).encode()


def simple_fonts(pdf, subtypes):
    """(k, font) for the first 255 indirect font dictionaries of these
    subtypes, each given its marking ToUnicode map."""
    k = 0
    for obj in pdf.objects:
        if not isinstance(obj, pikepdf.Dictionary) or not obj.is_indirect:
            continue
        if obj.get("/Type") != "/Font" or str(obj.get("/Subtype", "")) not in subtypes:
            continue
        if k >= 255:
            break
        obj.ToUnicode = pdf.make_stream(to_unicode_cmap(k))
        yield k, obj
        k += 1


def marked_copy(path, out):
    """Writes the copy; returns {k: (num, gen)} and the number of pages
    whose resources come from a /Pages node (in the original)."""
    fonts = {}
    with pikepdf.open(path) as pdf:
        for k, obj in simple_fonts(pdf, SIMPLE):
            fonts[k] = obj.objgen
        pdf.save(out)
    return fonts, inherited_pages(path)


def inherited_pages(path):
    """Pages without /Resources of their own, counted in qpdf's QDF form
    (pikepdf pushes inherited resources down to the pages when it opens a
    file)."""
    if not shutil.which("qpdf"):
        return 0
    qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, "-"], capture_output=True,
                         timeout=600).stdout
    count = 0
    for body in re.split(rb"\nendobj\n", qdf):
        if re.search(rb"/Type /Page\n", body) and b"/Resources" not in body:
            count += 1
    return count


def traced(path):
    proc = subprocess.run(["mutool", "trace", path], capture_output=True, timeout=600)
    seen = set()
    for m in GLYPH.finditer(proc.stdout.decode("utf-8", "replace")):
        for ch in html.unescape(m.group(1)):
            cp = ord(ch)
            if BASE <= cp < BASE + 256 * 255:
                seen.add(((cp - BASE) // 256, (cp - BASE) % 256))
    return seen


def census(dump, path):
    out = subprocess.run([dump, "used", path], capture_output=True, text=True, timeout=600).stdout
    codes = {}
    for line in out.splitlines():
        ident, _, hexes = line.partition("\t")
        num, gen = map(int, ident.split())
        codes[(num, gen)] = set(bytes.fromhex(hexes))
    return codes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if not shutil.which("mutool") or not os.access(args.dump, os.X_OK):
        print("used_codes_check.py: mutool or the dump program is missing", file=sys.stderr)
        return 77
    totals = {"files": 0, "fonts": 0, "codes": 0, "missed": 0, "inherited_pages": 0}
    with tempfile.TemporaryDirectory() as tmp:
        for path in args.files:
            copy = os.path.join(tmp, "marked.pdf")
            try:
                fonts, inherited = marked_copy(path, copy)
                seen = traced(copy)
            except Exception as error:  # a file pikepdf or mutool cannot read
                print(f"SKIP {path}: {error}")
                continue
            ours = census(args.dump, path)
            missed = [(fonts[k], c) for k, c in sorted(seen) if c not in ours.get(fonts[k], set())]
            for objgen, c in missed:
                print(f"MISSED {path} font {objgen[0]} {objgen[1]} code {c}")
            shown_fonts = {k for k, _ in seen}
            totals["files"] += 1
            totals["fonts"] += len(shown_fonts)
            totals["codes"] += len(seen)
            totals["missed"] += len(missed)
            totals["inherited_pages"] += inherited
            print(f"{os.path.basename(path)}: fonts {len(shown_fonts)}, traced codes {len(seen)}, "
                  f"missed {len(missed)}, pages inheriting resources {inherited}")
    print(" ".join(f"{k} {v}" for k, v in totals.items()))
    return 1 if totals["missed"] else 0


if __name__ == "__main__":
    sys.exit(main())
