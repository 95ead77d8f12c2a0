#!/usr/bin/env python3
"""Writes a structure tree made as a directed acyclic graph:

    make_struct_dag.py DIR [LEVELS]

DIR/struct-dag-LEVELS.pdf (30 levels by default): every element lists the
next element twice (2^LEVELS paths), each with a /Lang that is not well
formed; the last one is a TD with private-use /ActualText. Prints the path."""
import os
import sys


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
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    start = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(bodies) + 1)
    out += b"".join(b"%010d 00000 n\r\n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R /ID [<00> <00>] >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, start)
    os.makedirs(sys.argv[1], exist_ok=True)
    path = os.path.join(sys.argv[1], "struct-dag-%d.pdf" % levels)
    with open(path, "wb") as f:
        f.write(out)
    print(path)


if __name__ == "__main__":
    main()
