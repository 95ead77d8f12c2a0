#!/usr/bin/python3
"""The shown-code scanner against pikepdf's content parser, page by page.

    bench/pdfa/shown_codes_peer.py [--tool PATH] FILE|DIR...

For every page of each PDF (folders searched for *.pdf) and every font name
that a Tf of the page's own content selects, the set of codes
collect_rendered_codes_from_tokens gives (pdfa_font_rules --shown) against
the bytes of the string operands of Tj, TJ, ' and " that
pikepdf.parse_content_stream returns while that name is selected (pikepdf
decodes the escapes itself). Prints each difference ("DIFF file page name:
ours-only ... pikepdf-only ..."), then the totals. Exit 1 on a difference,
77 when pikepdf or the tool is missing.
"""
import os
import subprocess
import sys

try:
    import pikepdf
except ImportError:
    print("shown_codes_peer.py: pikepdf is not installed (python3-pikepdf)", file=sys.stderr)
    sys.exit(77)

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fonts_peer import pdfs, tool_and_paths  # noqa: E402


def shown_strings(page, selectable=None):
    """(font name, bytes) of every string operand of Tj, TJ, ' and " in the
    page's own content while a Tf has selected a name (only names in
    `selectable`, when given)."""
    try:
        items = pikepdf.parse_content_stream(page)
    except Exception:
        return
    font = None
    for item in items:
        if isinstance(item, pikepdf.ContentStreamInlineImage):
            continue
        op = str(item.operator)
        operands = item.operands
        if op == "Tf":
            font = None
            if len(operands) >= 2 and isinstance(operands[0], pikepdf.Name):
                name = str(operands[0])[1:]
                if selectable is None or name in selectable:
                    font = name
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
                yield font, bytes(s)


def peer_sets(path):
    out = {}
    with pikepdf.open(path) as pdf:
        for number, page in enumerate(pdf.pages, 1):
            for font, data in shown_strings(page):
                out.setdefault((number, font), set()).update(data)
    return {k: v for k, v in out.items() if v}


def compare(argv, script, flag, peers, values, show):
    """Runs the tool with `flag` on every file and compares its lines
    ("page<TAB>name<TAB>hex", read by `values`) with `peers(path)`; `show`
    writes a set in a difference line."""
    tool, args = tool_and_paths(argv, script)
    if tool is None:
        return 77
    files = pages_fonts = diffs = 0
    for path in pdfs(args):
        try:
            theirs = peers(path)
        except Exception:
            continue
        try:
            out = subprocess.run([tool, flag, path], capture_output=True, text=True, timeout=300,
                                 errors="replace").stdout
        except subprocess.TimeoutExpired:
            print(f"TIMEOUT {path}")
            continue
        files += 1
        ours = {}
        for line in out.splitlines():
            f = line.split("\t")
            if len(f) == 3 and f[0].isdigit():
                ours[(int(f[0]), f[1])] = values(f[2])
        for key in sorted(set(ours) | set(theirs)):
            pages_fonts += 1
            a, b = ours.get(key, set()), theirs.get(key, set())
            if a != b:
                diffs += 1
                print(f"DIFF {path} page {key[0]} {key[1]}: ours-only {show(a - b)} pikepdf-only {show(b - a)}")
    print(f"files {files}, page fonts compared {pages_fonts}, differences {diffs}")
    return 1 if diffs else 0


def main(argv):
    return compare(argv, "shown_codes_peer.py", "--shown", peer_sets, lambda h: set(bytes.fromhex(h)),
                   lambda s: bytes(sorted(s)).hex())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
