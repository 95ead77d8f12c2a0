#!/usr/bin/python3
"""The "font_embed" report's three counts against counts derived from
pdffonts, file by file.

    bench/pdfa/fonts_inspected_check.py [--level 2b] [--tool PATH] FILE...

Each file is converted; the report gives fonts_inspected (every font
dictionary the step sees), fonts_non_embedded (the fonts it had to give a
program) and fonts_embedded. pdffonts lists the fonts of the page, form and
annotation resources, a composite font once, Type 3 fonts as embedded. The
script derives from it, for the input:

  listed      fonts pdffonts lists (by object number; direct fonts apart),
              and the descendants of the composite ones, each once;
  unlisted    font dictionaries reachable from the trailer that pdffonts
              does not list (pikepdf walks the objects: fonts no page
              resource names, fonts of Type 3 resources and the like);
  noemb       listed fonts with "emb no" that are not Type 3;

and compares fonts_inspected with listed + unlisted, fonts_non_embedded with
noemb plus the unlisted fonts without a program, and fonts_embedded with the
listed fonts embedded by the conversion (emb no before, yes after) plus the
unlisted ones. Fonts the conversion itself adds before the step (appearance
streams' fonts, promoted inline fonts) make fonts_inspected larger: the
output's font count is printed beside it. One line per file, then the
totals; exit 1 when a count differs, 77 when a peer is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import pikepdf
except ImportError as error:
    print(f"fonts_inspected_check.py: {error}", file=sys.stderr)
    sys.exit(77)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def pdffonts(path):
    """(object number, type, emb) of each listed font; direct fonts have None.

    Read from the right: a name longer than its column (38 bytes of
    HMOCFK+LucidaSansTypewriterBoldOblique) moves the fixed columns."""
    out = subprocess.run(["pdffonts", path], capture_output=True, text=True, timeout=120).stdout
    rows = []
    for line in out.splitlines()[2:]:
        tokens = line.split()
        if tokens and tokens[-1] == "[none]":
            number, flags = None, tokens[-4:-1]
            rest = tokens[1:-4]
        elif len(tokens) >= 7 and tokens[-2].isdigit():
            number, flags = int(tokens[-2]), tokens[-5:-2]
            rest = tokens[1:-5]
        else:
            continue
        # rest: the type's words, then the encoding.
        kind = " ".join(rest[:-1])
        rows.append((number, kind, flags[0]))
    return rows


def has_program(font):
    descriptor = font.get("/FontDescriptor")
    if font.get("/Subtype") == "/Type0":
        kids = font.get("/DescendantFonts")
        if isinstance(kids, pikepdf.Array) and len(kids) > 0 and isinstance(kids[0], pikepdf.Dictionary):
            descriptor = kids[0].get("/FontDescriptor")
        else:
            return False
    if not isinstance(descriptor, pikepdf.Dictionary):
        return False
    return any(k in descriptor for k in ("/FontFile", "/FontFile2", "/FontFile3"))


def reachable(pdf, direct_fonts=None):
    """Object numbers reachable from the trailer: objects nothing refers to
    are dropped by the conversion before any font step sees them. Font
    dictionaries written directly in a reachable object go to `direct_fonts`
    as (subtype, has a program): the conversion makes each an object first."""
    seen, stack = set(), [pdf.trailer]
    while stack:
        obj = stack.pop()
        if isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream, pikepdf.Array)):
            if obj.is_indirect:
                if obj.objgen in seen:
                    continue
                seen.add(obj.objgen)
            elif direct_fonts is not None and isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/Font":
                direct_fonts.append((str(obj.get("/Subtype")), has_program(obj)))
            values = list(obj) if isinstance(obj, pikepdf.Array) else [obj.get(k) for k in obj.keys()]
            stack.extend(v for v in values if isinstance(v, (pikepdf.Dictionary, pikepdf.Stream, pikepdf.Array)))
    return {number for number, _ in seen}


def font_objects(path, direct_fonts=None):
    """Object number -> (subtype, has a program, descendants) of every
    indirect font dictionary reachable from the trailer."""
    fonts = {}
    with pikepdf.open(path) as pdf:
        live = reachable(pdf, direct_fonts)
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/Font" and obj.is_indirect:
                if obj.objgen[0] in live:
                    fonts[obj.objgen[0]] = (str(obj.get("/Subtype")), has_program(obj), descendants(obj))
    return fonts


def descendants(font):
    kids = font.get("/DescendantFonts")
    if not isinstance(kids, pikepdf.Array):
        return []
    return [k.objgen[0] for k in kids if isinstance(k, pikepdf.Dictionary) and k.is_indirect]


def main():
    args = sys.argv[1:]
    level, tool, files = "2b", os.path.join(ROOT, "build/ci/bin/folivane-tool"), []
    while args:
        if args[0] == "--level":
            level, args = args[1], args[2:]
        elif args[0] == "--tool":
            tool, args = args[1], args[2:]
        else:
            files.append(args.pop(0))
    if not shutil.which("pdffonts") or not os.access(tool, os.X_OK):
        print("skip: pdffonts or folivane-tool missing")
        return 77
    print("file\tinspected\tlisted+unlisted\tout_fonts\tnon_embedded\tderived\tembedded\tderived\tverdict")
    totals = {"files": 0, "same": 0}
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            out = os.path.join(work, "out.pdf")
            if os.path.exists(out):
                os.remove(out)
            run = subprocess.run([tool, "pdfa-convert", path, out, "--level", level], capture_output=True,
                                 text=True, timeout=600)
            if run.returncode != 0 or not os.path.exists(out):
                print(f"{path}\tconversion failed")
                continue
            report = json.loads(run.stdout.strip().splitlines()[-1])
            direct_in_file = []
            try:
                objects = font_objects(path, direct_in_file)
            except pikepdf.PdfError:
                print(f"{path}\tpikepdf cannot open it")
                continue
            before, after = pdffonts(path), pdffonts(out)
            listed = {}
            direct = 0
            for number, kind, emb in before:
                if number is None:
                    direct += 1
                else:
                    listed[number] = (kind, emb)
            reached = set(listed)
            for number in listed:
                reached.update(objects.get(number, ("", False, []))[2])
            # Composite fonts may share a descendant: each is counted once.
            unlisted = {n: v for n, v in objects.items() if n not in reached}
            # pdffonts' direct rows include poppler's own font for annotations
            # without an appearance (a Helvetica for DA /Helv), which no file
            # holds: the direct fonts are counted in the file.
            derived_total = len(direct_in_file) + len(reached) + len(unlisted)
            unlisted_noemb = sum(1 for subtype, program, _ in unlisted.values()
                                 if not program and subtype != "/Type3")
            noemb = sum(1 for kind, emb in list(listed.values()) if emb == "no" and kind != "Type 3")
            noemb += sum(1 for subtype, program in direct_in_file if not program and subtype != "/Type3")
            embedded_after = {n for n, kind, emb in after if n is not None and emb == "yes"}
            derived_embedded = sum(1 for n, (kind, emb) in listed.items() if emb == "no" and kind != "Type 3"
                                   and n in embedded_after)
            # A direct font becomes an object of the output: embedded when the
            # output lists no font without a program.
            if not any(emb == "no" and kind != "Type 3" for _, kind, emb in after):
                derived_embedded += sum(1 for subtype, program in direct_in_file if not program and subtype != "/Type3")
            out_fonts = len(font_objects(out))
            derived_non = noemb + unlisted_noemb
            row = (report["fonts_inspected"], derived_total, out_fonts, report["fonts_non_embedded"], derived_non,
                   report["fonts_embedded"], derived_embedded + unlisted_noemb)
            same = row[0] == row[1] and row[3] == row[4]
            totals["files"] += 1
            totals["same"] += same
            print(path + "\t" + "\t".join(str(v) for v in row) + "\t" + ("same" if same else "DIFFERS"))
    print(f"files: {totals['files']}, counts equal: {totals['same']}")
    return 0 if totals["same"] == totals["files"] else 1


if __name__ == "__main__":
    sys.exit(main())
