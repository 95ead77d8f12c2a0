#!/usr/bin/env python3
"""The texts of the structure tree against poppler's: for each tagged file,
every text `pdfinfo -struct-text` prints under an element must stand in a
block (or run on over the next two) of `folivane-tool blocks --tagged` (blocks made
from the tree's marked content) of the kind the element asks for: a heading
of the same level under H1 to H6, a table cell under TD or TH, a list item
under LI, any block otherwise.

    struct_text_peer.py TOOL FILE...

prints per file "texts N of M, K in order" (K: found at or after the block
of the last text found in order) and each text not found, with its element.
Files that pdfinfo does not call tagged are skipped. Exit 1 when a text is
missing, 77 without pdfinfo."""
import json
import re
import shutil
import subprocess
import sys


def norm(text):
    # Without white space: poppler joins the pieces of an element's text
    # without the spaces between lines ("researchtagging"), the blocks with
    # them, and a hyphen that ends a line is kept by one and not the other.
    return "".join(text.split()).replace("\u00ad", "").replace("-", "")


def poppler_texts(path):
    """(element path, text) for every non-empty text line, in order."""
    out = subprocess.run(["pdfinfo", "-struct-text", path], capture_output=True, text=True, errors="replace",
                         timeout=600)
    stack = []  # (depth, type)
    texts = []
    for line in out.stdout.splitlines():
        stripped = line.strip()
        if not stripped or stripped[0] == "/" or stripped.startswith("Object "):
            continue
        depth = (len(line) - len(line.lstrip(" "))) // 2
        if stripped[0] == '"':
            text = norm(stripped[1:-1] if stripped.endswith('"') else stripped[1:])
            if text:
                texts.append(([t for _, t in stack], text))
            continue
        while stack and stack[-1][0] >= depth:
            stack.pop()
        stack.append((depth, re.split(r"[ :]", stripped)[0]))
    return texts


def our_blocks(tool, path):
    out = subprocess.run([tool, "blocks", path, "--tagged", "--json"], capture_output=True, text=True,
                         errors="replace", timeout=600)
    blocks = []
    for line in out.stdout.splitlines():
        try:
            blocks.append(json.loads(line))
        except json.JSONDecodeError:
            continue
    return blocks


def wanted(types):
    """What the innermost element of interest asks of the block."""
    for t in reversed(types):
        if re.fullmatch(r"H[1-6]", t):
            return ("heading", int(t[1]))
        if t in ("TD", "TH"):
            return ("table_cell", None)
        if t == "LI":
            return ("list_item", None)
    return (None, None)


def fits(block, kind, level):
    if kind is None:
        return True
    if block.get("kind") != kind:
        return False
    return level is None or block.get("level") == level


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    if not shutil.which("pdfinfo"):
        sys.exit(77)
    tool, files = sys.argv[1], sys.argv[2:]
    missing_any = False
    for path in files:
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, errors="replace", timeout=60)
        if not re.search(r"^Tagged:\s+yes", info.stdout, re.M):
            continue
        texts = poppler_texts(path)
        blocks = [(b, norm(b.get("text", ""))) for b in our_blocks(tool, path)]
        found = 0
        in_order = 0
        at = 0  # the block the last text found in order stood in
        misses = []
        for types, text in texts:
            kind, level = wanted(types)
            # A text may spread over consecutive blocks where the blocks cut
            # an element in two (a page break, a line of its own).
            hits = [i for i, (b, t) in enumerate(blocks) if fits(b, kind, level) and
                    (text in t or text in "".join(u for _, u in blocks[i:i + 3]))]
            if not hits:
                misses.append(f"{'/'.join(types)}: {text[:60]!r}")
                continue
            found += 1
            later = [i for i in hits if i >= at]
            if later:
                in_order += 1
                at = later[0]
        print(f"{path}\ttexts {found} of {len(texts)}, {in_order} in order")
        for m in misses[:20]:
            print(f"\tmissing {m}")
        if len(misses) > 20:
            print(f"\t... {len(misses) - 20} more")
        missing_any = missing_any or bool(misses)
    sys.exit(1 if missing_any else 0)


if __name__ == "__main__":
    main()
