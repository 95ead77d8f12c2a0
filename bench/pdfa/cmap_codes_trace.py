#!/usr/bin/python3
"""codes_or_superset against mutool trace on real files.

    bench/pdfa/cmap_codes_trace.py FILE...

For every Type0 font whose glyph ids are its CIDs (a CIDFontType2 without
/CIDToGIDMap or with /Identity), the strings its page contents show
(pikepdf's content parser) go through pdfa_cmap_codes with the font's CMap
(the installed file of its /Encoding name, or its embedded stream), and
every glyph mutool trace reports for that font must be the CID of one of the
codes found. Prints per file the fonts compared, the glyphs traced and the
glyphs missed. Exit 1 on a miss, 77 without a tool."""
import os, re, subprocess, sys, tempfile
from collections import defaultdict

try:
    import pikepdf
except ImportError:
    print("cmap_codes_trace.py: pikepdf missing", file=sys.stderr)
    sys.exit(77)
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
tool = os.environ.get("TOOL", os.path.join(root, "build/ci/bench/pdfa_cmap_codes"))
cmap_dir = os.environ.get("CMAP_DIR", "/usr/share/poppler/cMap")
if not os.path.exists(tool) or subprocess.run(["which", "mutool"], capture_output=True).returncode != 0:
    print("cmap_codes_trace.py: build pdfa_cmap_codes", file=sys.stderr)
    sys.exit(77)


def cmap_file(name):
    direct = os.path.join(cmap_dir, name)
    if os.path.isfile(direct):
        return direct
    for sub in sorted(os.listdir(cmap_dir)):
        path = os.path.join(cmap_dir, sub, name)
        if os.path.isfile(path):
            return path
    return None


def shown_strings(pdf):
    """(BaseFont, font object, [bytes]) of the Type0 fonts page contents show."""
    found = defaultdict(list)
    fonts = {}
    for page in pdf.pages:
        resources = page.obj.get("/Resources", {})
        names = resources.get("/Font", {})
        current = None
        for operands, op in pikepdf.parse_content_stream(page):
            op = str(op)
            if op == "Tf":
                font = names.get(str(operands[0])) if operands else None
                current = font if font is not None and font.get("/Subtype") == "/Type0" else None
                if current is not None:
                    fonts[str(current.get("/BaseFont"))] = current
                continue
            if current is None:
                continue
            key = str(current.get("/BaseFont"))
            if op in ("Tj", "'"):
                found[key].append(bytes(operands[0]))
            elif op == '"':
                found[key].append(bytes(operands[2]))
            elif op == "TJ":
                for element in operands[0]:
                    if isinstance(element, pikepdf.String):
                        found[key].append(bytes(element))
    return fonts, found


def traced(path):
    glyphs = defaultdict(set)
    font = None
    out = subprocess.run(["mutool", "trace", path], capture_output=True, text=True, errors="replace").stdout
    for line in out.splitlines():
        m = re.search(r'<span font="([^"]*)"', line)
        if m:
            font = m.group(1)
            continue
        m = re.search(r'<g unicode="[^"]*" glyph="(\d+)"', line)
        if m and font is not None:
            glyphs[font].add(int(m.group(1)))
    return glyphs


bad = 0
print("file\tfonts\tglyphs\tmissed")
with tempfile.TemporaryDirectory() as tmp:
    for path in sys.argv[1:]:
        pdf = pikepdf.open(path)
        fonts, strings = shown_strings(pdf)
        trace = traced(path)
        compared = glyph_count = missed = 0
        for base, font in fonts.items():
            descendant = font.get("/DescendantFonts")[0]
            cmap_map = descendant.get("/CIDToGIDMap")
            if descendant.get("/Subtype") != "/CIDFontType2" or (cmap_map is not None and cmap_map != "/Identity"):
                continue
            encoding = font.get("/Encoding")
            if isinstance(encoding, pikepdf.Name):
                cmap = cmap_file(str(encoding)[1:])
            else:
                cmap = os.path.join(tmp, "embedded")
                with open(cmap, "wb") as f:
                    f.write(encoding.read_bytes())
            if cmap is None or base.lstrip("/") not in trace:
                continue
            run = subprocess.run([tool, cmap], input="\n".join(s.hex() for s in strings[base]) + "\n",
                                 capture_output=True, text=True)
            cids = {int(line.split()[2]) for line in run.stdout.splitlines() if line.split()[2] != "-"}
            glyphs = trace[base.lstrip("/")]
            compared += 1
            glyph_count += len(glyphs)
            missed += len(glyphs - cids)
        print(f"{os.path.basename(path)}\t{compared}\t{glyph_count}\t{missed}")
        if missed:
            bad = 1
sys.exit(bad)
