#!/usr/bin/env python3
"""The structure-tree reader against poppler's: for each tagged file, the
element types of `folivane-tool struct` (after the role map) in order,
depth by depth, against those of `pdfinfo -struct`:

    struct_peer.py [--as-poppler] TOOL FILE...

prints per file "same N" or "differ" with the first difference, and skips
files that pdfinfo does not call tagged. Exit 1 when any file differs, 77
without pdfinfo.

poppler 22.12 leaves out every element whose own type is not one of PDF
1.7's standard types, with everything under it: it reads neither PDF 2.0
namespaces (/NS, /RoleMapNS) nor types its role map leaves unmapped.
--as-poppler leaves the same elements out of our side before comparing, so
that what remains tells the readers apart."""
import re
import shutil
import subprocess
import sys


PDF17_TYPES = set("""Document Part Art Sect Div BlockQuote Caption TOC TOCI Index NonStruct Private P H H1 H2 H3 H4
H5 H6 L LI Lbl LBody Table TR TH TD THead TBody TFoot Span Quote Note Reference BibEntry Code Link Annot Ruby RB RT RP
Warichu WT WP Figure Formula Form""".split())


def show(path, what):
    out = subprocess.run(["qpdf", f"--show-object={what}", path], capture_output=True, text=True, errors="replace",
                         timeout=60)
    return out.stdout


def uses_namespaces(path):
    """Whether the structure tree root has /Namespaces (a PDF 2.0 tree)."""
    root = re.search(r"/Root (\d+) \d+ R", show(path, "trailer"))
    if not root:
        return False
    tree = re.search(r"/StructTreeRoot (\d+) \d+ R", show(path, root.group(1)))
    return bool(tree) and "/Namespaces" in show(path, tree.group(1))


def ours(tool, path, as_poppler=False):
    out = subprocess.run([tool, "struct", path], capture_output=True, text=True, errors="replace", timeout=120)
    namespaces = as_poppler and uses_namespaces(path)
    rows = []
    cut = None  # depth of a left-out element: its subtree goes with it
    for line in out.stdout.splitlines():
        if not line.strip():
            continue
        depth = (len(line) - len(line.lstrip(" "))) // 2
        parts = line.split()
        if as_poppler:
            if cut is not None and depth > cut:
                continue
            cut = None
            # "Mapped (Own)" when a role map changed the type; in a tree
            # with namespaces the mapping may come from one poppler does
            # not read, so there the element's own type decides.
            own = parts[1][1:-1] if len(parts) > 1 and parts[1].startswith("(") else parts[0]
            if parts[0] not in PDF17_TYPES or (namespaces and own not in PDF17_TYPES):
                cut = depth
                continue
        rows.append((depth, parts[0]))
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
    args = sys.argv[1:]
    as_poppler = "--as-poppler" in args
    args = [a for a in args if a != "--as-poppler"]
    if as_poppler and not shutil.which("qpdf"):
        sys.exit(77)
    tool, files = args[0], args[1:]
    differ = 0
    for path in files:
        if not tagged(path):
            continue
        a, b = ours(tool, path, as_poppler), poppler(path)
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
