#!/usr/bin/env python3
"""What python-docx reads from a DOCX package, as one JSON object.

Used by the package writer's checks as an independent reader: the body in
order (paragraphs with their style, run texts and run sizes in points, page
breaks, tables with their cell texts, pictures with their extents in EMU).
Exits 77 when python-docx is not installed.
"""
import json
import sys

try:
    import docx
    from docx.oxml.ns import qn
except ImportError:
    print("python-docx is not installed", file=sys.stderr)
    sys.exit(77)


def main(path):
    document = docx.Document(path)
    body = []
    paragraphs = iter(document.paragraphs)
    tables = iter(document.tables)
    for child in document.element.body.iterchildren():
        if child.tag == qn("w:p"):
            p = next(paragraphs)
            breaks = child.findall(".//" + qn("w:br"))
            if any(b.get(qn("w:type")) == "page" for b in breaks):
                body.append({"kind": "page-break"})
                continue
            body.append({
                "kind": "paragraph",
                "style": p.style.name,
                "text": p.text,
                "sizes": [r.font.size.pt if r.font.size is not None else None for r in p.runs],
                "bold": [r.bold for r in p.runs],
            })
        elif child.tag == qn("w:tbl"):
            t = next(tables)
            body.append({"kind": "table", "cells": [[c.text for c in row.cells] for row in t.rows]})
    shapes = [[s.width, s.height] for s in document.inline_shapes]
    section = document.sections[0]
    print(json.dumps({
        "body": body,
        "inline_shapes": shapes,
        "page": [section.page_width.pt, section.page_height.pt],
        "margins": [section.top_margin.pt, section.left_margin.pt],
    }))


if __name__ == "__main__":
    main(sys.argv[1])
