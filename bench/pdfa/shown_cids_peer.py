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
import sys

try:
    import pikepdf
except ImportError:
    print("shown_cids_peer.py: pikepdf is not installed (python3-pikepdf)", file=sys.stderr)
    sys.exit(77)

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shown_codes_peer import compare, shown_strings  # noqa: E402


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
            for font, data in shown_strings(page, identity):
                cids = out.setdefault((number, font), set())
                for i in range(0, len(data), 2):
                    cids.add(data[i] << 8 | (data[i + 1] if i + 1 < len(data) else 0))
    return {k: v for k, v in out.items() if v}


def main(argv):
    return compare(argv, "shown_cids_peer.py", "--cids", peer_sets,
                   lambda h: {int(h[i:i + 4], 16) for i in range(0, len(h), 4)}, lambda s: sorted(s)[:10])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
