#!/usr/bin/env python3
"""The PDF/A font steps' readers against pdffonts, font by font.

    bench/pdfa/fonts_vs_pdffonts.py [--tool PATH] [--pick N] [FILE|DIR...]

For each PDF, `folivane-tool pdfa-fonts` lists every font dictionary as the
font steps read it; pdffonts lists the fonts of the page resources. Each
font pdffonts lists (matched by object number and generation; direct fonts,
"[none]", are counted apart) must be there with the same embedded yes/no
(ours: the program reader gives bytes; pdffonts: "emb") and the same
ToUnicode yes/no ("uni"). Type 3 fonts are compared on "uni" only: their
glyphs are content of the file, which pdffonts calls embedded, while they
have no program to read. Without files, or with --pick N, the N files
(default 40) of the dev corpus that cover the most font kinds are taken.
Prints each mismatch ("MISMATCH file id name: ...") and the totals; exit 1
on a mismatch, 77 when pdffonts or the tool is missing.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, here)
from fonts_peer import pdfs  # noqa: E402

CORPUS = str(corpus_root())
KINDS = ["Type 1", "Type 1C", "Type 3", "TrueType", "CID Type 0C", "CID TrueType", "(OT)"]


def pdffonts(path):
    """[(num, gen, name, type, emb, uni)] or none when pdffonts fails."""
    try:
        out = subprocess.run(["pdffonts", path], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        return None
    rows = []
    lines = out.stdout.decode("utf-8", "replace").splitlines()
    if len(lines) < 2:
        return rows
    # From the right, the columns are fixed words: emb, sub, uni and the
    # object id (number and generation, or "[none]" for a direct font); a
    # long name may push the type column out of place, so the type is the
    # known kind the line holds.
    types = sorted(["Type 1", "Type 1C", "Type 1C (OT)", "Type 3", "TrueType", "TrueType (OT)", "CID Type 0",
                    "CID Type 0C", "CID Type 0C (OT)", "CID TrueType", "CID TrueType (OT)", "unknown"],
                   key=len, reverse=True)
    for line in lines[2:]:
        tokens = line.split()
        kind = next((t for t in types if f" {t} " in f" {line} "), "?")
        if tokens and tokens[-1] == "[none]":
            rows.append((None, None, tokens[0], kind, tokens[-4], tokens[-2]))
            continue
        if len(tokens) < 6:
            continue
        emb, _sub, uni, num, gen = tokens[-5:]
        rows.append((int(num), int(gen), tokens[0], kind, emb, uni))
    return rows


def kinds_of(rows):
    found = set()
    for r in rows:
        for k in KINDS:
            if k == "(OT)":
                if "(OT)" in r[3]:
                    found.add(k)
            elif r[3].replace(" (OT)", "") == k:
                found.add(k)
    return found


def pick(n):
    """The n corpus files that cover the font kinds: first one file per kind
    (the one with the most fonts of it), then the files with the most fonts."""
    listed = {}
    for path in pdfs([os.path.join(CORPUS, "real"), os.path.join(CORPUS, "derived")]):
        rows = pdffonts(path)
        if rows:
            listed[path] = rows
    chosen = []
    for k in KINDS:
        best = sorted((p for p in listed if k in kinds_of(listed[p]) and p not in chosen),
                      key=lambda p: (-sum(1 for r in listed[p] if k in r[3]), p))
        chosen += best[:3]
    rest = sorted((p for p in listed if p not in chosen), key=lambda p: (-len(kinds_of(listed[p])), -len(listed[p]), p))
    chosen += rest
    return chosen[:n]


def main(argv):
    tool = os.path.join(root, "build", "ci", "bin", "folivane-tool")
    n = 40
    paths = []
    i = 0
    while i < len(argv):
        if argv[i] == "--tool" and i + 1 < len(argv):
            tool = argv[i + 1]
            i += 2
        elif argv[i] == "--pick" and i + 1 < len(argv):
            n = int(argv[i + 1])
            i += 2
        else:
            paths.append(argv[i])
            i += 1
    if shutil.which("pdffonts") is None or not os.access(tool, os.X_OK):
        print("SKIP: pdffonts or folivane-tool missing")
        return 77
    files = list(pdfs(paths)) if paths else pick(n)
    mismatches = compared = direct = 0
    kinds = set()
    for path in files:
        theirs = pdffonts(path)
        if theirs is None:
            print(f"SKIP {path}: pdffonts failed")
            continue
        out = subprocess.run([tool, "pdfa-fonts", path], capture_output=True, timeout=300)
        if out.returncode != 0:
            print(f"MISMATCH {path}: pdfa-fonts failed: {out.stderr.decode('utf-8', 'replace').strip()}")
            mismatches += 1
            continue
        ours = {}
        for line in out.stdout.decode("utf-8", "replace").splitlines():
            font = json.loads(line)
            ours[font["id"]] = font
        kinds |= kinds_of(theirs)
        for num, gen, name, kind, emb, uni in theirs:
            if num is None:
                direct += 1
                continue
            compared += 1
            key = f"{num} {gen}"
            font = ours.get(key)
            if font is None:
                print(f"MISMATCH {path} {key} {name}: not listed by pdfa-fonts")
                mismatches += 1
                continue
            our_emb = "yes" if font["program"] and font["program"]["size"] > 0 else "no"
            our_uni = "yes" if font["to_unicode"] else "no"
            problems = []
            if kind != "Type 3" and our_emb != emb:
                problems.append(f"embedded ours {our_emb} pdffonts {emb}")
            if our_uni != uni:
                problems.append(f"ToUnicode ours {our_uni} pdffonts {uni}")
            if problems:
                print(f"MISMATCH {path} {key} {name} ({kind}): " + "; ".join(problems))
                mismatches += 1
    print(f"{len(files)} files, {compared} fonts compared ({direct} direct fonts not matched by id), "
          f"kinds {sorted(kinds)}, {mismatches} mismatches")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
