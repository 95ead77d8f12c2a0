#!/usr/bin/python3
"""The CIDs the CIDSet rule reads from shown strings against pikepdf's
content parser, page by page.

    bench/pdfa/shown_cids_peer.py [--tool PATH] FILE|DIR...

For every page of each PDF (folders searched for *.pdf) and every Type0
font of the page's font resources with /Encoding /Identity-H that a Tf of
the page's own content selects, the set of CIDs extract_cids_from_token
gives (pdfa_font_rules --cids) against the two-byte codes of the string
operands of Tj, TJ, ' and " that pikepdf.parse_content_stream returns
while that name is selected (an odd last byte taken as a high byte).
Prints each difference, then the totals. Exit 1 on a difference, 77 when
pikepdf or the tool is missing.
"""
import os
import subprocess
import sys

try:
    import pikepdf
except ImportError:
    print("shown_cids_peer.py: pikepdf is not installed (python3-pikepdf)", file=sys.stderr)
    sys.exit(77)

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fonts_peer import pdfs, tool_and_paths  # noqa: E402


def identity_fonts(page):
    names = set()
    try:
        fonts = page.resources.get("/Font")
    except Exception:
        return names
    if not isinstance(fonts, pikepdf.Dictionary):
        return names
    for key in fonts.keys():
        font = fonts[key]
        if isinstance(font, pikepdf.Dictionary) and font.get("/Subtype") == "/Type0" and \
                font.get("/Encoding") == "/Identity-H":
            names.add(key[1:])
    return names


def peer_sets(path):
    out = {}
    with pikepdf.open(path) as pdf:
        for number, page in enumerate(pdf.pages, 1):
            identity = identity_fonts(page)
            if not identity:
                continue
            try:
                items = pikepdf.parse_content_stream(page)
            except Exception:
                continue
            font = None
            for item in items:
                if isinstance(item, pikepdf.ContentStreamInlineImage):
                    continue
                op = str(item.operator)
                operands = item.operands
                if op == "Tf":
                    font = None
                    if len(operands) >= 2 and isinstance(operands[0], pikepdf.Name) and str(operands[0])[1:] in identity:
                        font = str(operands[0])[1:]
                    continue
                if font is None:
                    continue
                strings = []
                if op in ("Tj", "'", '"') and operands:
                    strings = [operands[-1]]
                elif op == "TJ" and operands and isinstance(operands[-1], pikepdf.Array):
                    strings = list(operands[-1])
                for s in strings:
                    if isinstance(s, pikepdf.String):
                        b = bytes(s)
                        cids = out.setdefault((number, font), set())
                        for i in range(0, len(b), 2):
                            cids.add(b[i] << 8 | (b[i + 1] if i + 1 < len(b) else 0))
    return {k: v for k, v in out.items() if v}


def main(argv):
    tool, args = tool_and_paths(argv, "shown_cids_peer.py")
    if tool is None:
        return 77
    files = pages_fonts = diffs = 0
    for path in pdfs(args):
        try:
            theirs = peer_sets(path)
        except Exception:
            continue
        try:
            out = subprocess.run([tool, "--cids", path], capture_output=True, text=True, timeout=300,
                                 errors="replace").stdout
        except subprocess.TimeoutExpired:
            print(f"TIMEOUT {path}")
            continue
        files += 1
        ours = {}
        for line in out.splitlines():
            f = line.split("\t")
            if len(f) == 3 and f[0].isdigit():
                ours[(int(f[0]), f[1])] = {int(f[2][i:i + 4], 16) for i in range(0, len(f[2]), 4)}
        for key in sorted(set(ours) | set(theirs)):
            pages_fonts += 1
            a, b = ours.get(key, set()), theirs.get(key, set())
            if a != b:
                diffs += 1
                print(f"DIFF {path} page {key[0]} {key[1]}: ours-only {sorted(a - b)[:10]} "
                      f"pikepdf-only {sorted(b - a)[:10]}")
    print(f"files {files}, page fonts compared {pages_fonts}, differences {diffs}")
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
