#!/usr/bin/env python3
"""The structure-tree reader against poppler's: for each tagged file, the
element types of `folivane-tool struct` (after the role map) in order,
depth by depth, against those of `pdfinfo -struct`:

    struct_peer.py TOOL FILE...

prints per file "same N" or "differ" with the first difference, and skips
files that pdfinfo does not call tagged. Exit 1 when any file differs, 77
without pdfinfo."""
import re
import shutil
import subprocess
import sys


def ours(tool, path):
    out = subprocess.run([tool, "struct", path], capture_output=True, text=True, errors="replace", timeout=120)
    rows = []
    for line in out.stdout.splitlines():
        if not line.strip():
            continue
        depth = (len(line) - len(line.lstrip(" "))) // 2
        rows.append((depth, line.split()[0]))
    return rows


def poppler(path):
    out = subprocess.run(["pdfinfo", "-struct", path], capture_output=True, text=True, errors="replace", timeout=120)
    rows = []
    for line in out.stdout.splitlines():
        stripped = line.strip()
        if not stripped or stripped[0] in '/"' or stripped.startswith("Object "):
            continue
        depth = (len(line) - len(line.lstrip(" "))) // 2
        rows.append((depth, re.split(r"[ :]", stripped)[0]))
    return rows


def tagged(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, errors="replace", timeout=60)
    return re.search(r"^Tagged:\s+yes", out.stdout, re.M) is not None


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    if not shutil.which("pdfinfo"):
        sys.exit(77)
    tool, files = sys.argv[1], sys.argv[2:]
    differ = 0
    for path in files:
        if not tagged(path):
            continue
        a, b = ours(tool, path), poppler(path)
        if a == b:
            print(f"{path}\tsame {len(a)}")
            continue
        differ += 1
        first = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        print(f"{path}\tdiffer: ours {len(a)}, pdfinfo {len(b)}; first at {first}: "
              f"ours {a[first] if first < len(a) else None}, pdfinfo {b[first] if first < len(b) else None}")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
