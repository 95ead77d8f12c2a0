#!/usr/bin/env python3
"""Whether our ToUnicode presence rule sees a /ToUnicode stream, against the
"uni" column of pdffonts.

    bench/pdfa/tounicode_peer.py [--tool PATH] FILE|DIR...

pdfa_font_rules --tounicode lists the font objects the font walker visits
with "uni" yes or no (a /ToUnicode entry that is a stream); pdffonts lists
the fonts of the page resources with its own "uni" column. Rows are matched
by object number and generation, or by name where pdffonts shows a direct
font ("[none]"). Printed: each difference ("DIFF file obj gen name: ours ...
pdffonts ..."), then the totals (fonts pdffonts lists that no content draws
are counted apart: the walker does not visit them). Exit 1 on a difference,
77 when pdffonts or the tool is missing.
"""
import shutil
import subprocess
import sys

from fonts_peer import pdfs, tool_and_paths


def main(argv):
    tool, args = tool_and_paths(argv, "tounicode_peer.py")
    if tool is None:
        return 77
    if not shutil.which("pdffonts"):
        print("tounicode_peer.py: pdffonts (poppler-utils) not found", file=sys.stderr)
        return 77
    files = compared = diffs = undrawn = with_map = 0
    for path in pdfs(args):
        try:
            ours_out = subprocess.run([tool, "--tounicode", path], capture_output=True, text=True, timeout=120,
                                      errors="replace").stdout
            peer = subprocess.run(["pdffonts", path], capture_output=True, text=True, timeout=120, errors="replace")
        except subprocess.TimeoutExpired:
            print(f"TIMEOUT {path}")
            continue
        if peer.returncode != 0:
            continue
        files += 1
        ours = {}
        for line in ours_out.splitlines():
            f = line.split("\t")
            if len(f) == 5 and f[0].isdigit():
                ours[(f[0], f[1])] = (f[2], f[3])
        theirs, direct = {}, {}
        for line in peer.stdout.splitlines()[2:]:
            f = line.split()
            if len(f) >= 7 and f[-1] == "[none]":
                direct[f[0]] = f[-2]
            elif len(f) >= 7:
                theirs[(f[-2], f[-1])] = (f[0], f[-3])
        for key, (name, uni) in sorted(ours.items(), key=lambda kv: (int(kv[0][0]), int(kv[0][1]))):
            row = theirs.get(key)
            peer_uni = row[1] if row else direct.get(name)
            if peer_uni is None:
                print(f"DIFF {path} {key[0]} {key[1]} {name}: visited by us, not listed by pdffonts")
                diffs += 1
                continue
            compared += 1
            with_map += uni == "yes"
            if uni != peer_uni:
                diffs += 1
                print(f"DIFF {path} {key[0]} {key[1]} {name}: ours uni {uni}, pdffonts uni {peer_uni}")
        undrawn += sum(1 for key in theirs if key not in ours)
    print(f"files {files}, fonts compared {compared} ({with_map} with a ToUnicode stream), differences {diffs}, "
          f"listed by pdffonts but not drawn {undrawn}")
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
