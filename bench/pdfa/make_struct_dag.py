#!/usr/bin/env python3
"""Writes a structure tree made as a directed acyclic graph:

    make_struct_dag.py DIR [LEVELS]

DIR/struct-dag-LEVELS.pdf (30 levels by default): every element lists the
next element twice (2^LEVELS paths), each with a /Lang that is not well
formed; the last one is a TD with private-use /ActualText. Prints the path."""
import os
import sys

from make_form import write


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    levels = int(sys.argv[2]) if len(sys.argv) == 3 else 30
    bodies = [None, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>",
              b"<< /S /TD /ActualText <FEFFE000> /Lang (x_y) >>"]
    for _ in range(levels):
        below = len(bodies)
        bodies.append(b"<< /S /Sect /Lang (en_x) /K [%d 0 R %d 0 R] >>" % (below, below))
    bodies.append(b"<< /Type /StructTreeRoot /K [%d 0 R] >>" % len(bodies))
    bodies[0] = b"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot %d 0 R >>" % len(bodies)
    os.makedirs(sys.argv[1], exist_ok=True)
    path = os.path.join(sys.argv[1], "struct-dag-%d.pdf" % levels)
    write(path, bodies)
    print(path)


if __name__ == "__main__":
    main()
