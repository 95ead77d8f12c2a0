#!/usr/bin/env python3
"""Our embedding and subset judgement of every drawn font against pdffonts.

    bench/pdfa/fonts_peer.py [--tool PATH] FILE|DIR...

For each PDF (folders are searched for *.pdf), pdfa_font_rules --fonts lists
the font objects the font walker visits with font_has_embedding on their
descriptor (or first descendant's) and whether /BaseFont has a subset tag;
pdffonts lists the fonts of the page resources with its "emb" and "sub"
columns. Rows are matched by object number and generation, or by name where
pdffonts shows a direct font ("[none]"). Printed: each difference ("DIFF
file obj gen name: ours ... pdffonts ..."), then the totals. Type 3 fonts
(their glyphs are content of the file, which pdffonts calls embedded; the
embedding rules never judge them) and the fonts pdffonts lists that no
content draws (the walker does not visit them) are counted apart. Exit 1 on a difference,
77 when pdffonts or the tool is missing.
"""
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))


def pdfs(paths):
    for path in paths:
        if os.path.isdir(path):
            for d, _, names in sorted(os.walk(path)):
                for n in sorted(names):
                    if n.lower().endswith(".pdf"):
                        yield os.path.join(d, n)
        else:
            yield path


def tool_and_paths(argv, script):
    """pdfa_font_rules (--tool, else the release or ci build's) and the other
    arguments; none for the tool when it is not built."""
    tool = None
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--tool":
            tool = argv[i + 1]
            i += 2
        else:
            args.append(argv[i])
            i += 1
    for candidate in [tool, os.path.join(root, "build/release/bench/pdfa_font_rules"),
                      os.path.join(root, "build/ci/bench/pdfa_font_rules")]:
        if candidate and os.access(candidate, os.X_OK):
            return candidate, args
    print(f"{script}: pdfa_font_rules not built", file=sys.stderr)
    return None, args


def tool_and_pdffonts(tool, flag, path):
    """Our tool's output with `flag` and pdffonts' rows of one file: (our
    stdout, {(obj, gen): fields}, {name: fields} for direct fonts), the
    fields being a pdffonts row split at white space; none when pdffonts
    fails or either times out."""
    try:
        ours = subprocess.run([tool, flag, path], capture_output=True, text=True, timeout=120,
                              errors="replace").stdout
        peer = subprocess.run(["pdffonts", path], capture_output=True, text=True, timeout=120, errors="replace")
    except subprocess.TimeoutExpired:
        print(f"TIMEOUT {path}")
        return None
    if peer.returncode != 0:
        return None
    theirs, direct = {}, {}
    for line in peer.stdout.splitlines()[2:]:
        f = line.split()
        if len(f) >= 7 and f[-1] == "[none]":
            direct[f[0]] = f
        elif len(f) >= 7:
            theirs[(f[-2], f[-1])] = f
    return ours, theirs, direct


def main(argv):
    tool, args = tool_and_paths(argv, "fonts_peer.py")
    if tool is None:
        return 77
    if not shutil.which("pdffonts"):
        print("fonts_peer.py: pdffonts (poppler-utils) not found", file=sys.stderr)
        return 77
    compared = diffs = undrawn = files = type3 = 0
    for path in pdfs(args):
        read = tool_and_pdffonts(tool, "--fonts", path)
        if read is None:
            continue
        ours_out, peer_rows, direct_rows = read
        files += 1
        ours = {}
        for line in ours_out.splitlines():
            f = line.split("\t")
            if len(f) == 6 and f[0].isdigit():
                ours[(f[0], f[1])] = (f[2], f[3], f[4], f[5])
        theirs = {key: (f[0], f[-5], f[-4], " ".join(f[1:-6])) for key, f in peer_rows.items()}
        direct = {name: (f[0], f[-4], f[-3], " ".join(f[1:-5])) for name, f in direct_rows.items()}
        for key, (name, emb, sub, subtype) in sorted(ours.items(), key=lambda kv: (int(kv[0][0]), int(kv[0][1]))):
            if subtype == "Type3":
                type3 += 1
                continue
            peer_row = theirs.get(key) or direct.get(name)
            if peer_row is None:
                print(f"DIFF {path} {key[0]} {key[1]} {name}: visited by us, not listed by pdffonts")
                diffs += 1
                continue
            compared += 1
            if (emb, sub) != (peer_row[1], peer_row[2]):
                diffs += 1
                print(f"DIFF {path} {key[0]} {key[1]} {name} ({peer_row[3]}): ours emb {emb} sub {sub}, "
                      f"pdffonts emb {peer_row[1]} sub {peer_row[2]}")
        undrawn += sum(1 for key in theirs if key not in ours)
    print(f"files {files}, fonts compared {compared}, differences {diffs}, Type 3 fonts {type3}, "
          f"listed by pdffonts but not drawn {undrawn}")
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
