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
import sys

from fonts_peer import pdfs, tool_and_pdffonts, tool_and_paths


def main(argv):
    tool, args = tool_and_paths(argv, "tounicode_peer.py")
    if tool is None:
        return 77
    if not shutil.which("pdffonts"):
        print("tounicode_peer.py: pdffonts (poppler-utils) not found", file=sys.stderr)
        return 77
    files = compared = diffs = undrawn = with_map = 0
    for path in pdfs(args):
        read = tool_and_pdffonts(tool, "--tounicode", path)
        if read is None:
            continue
        ours_out, peer_rows, direct_rows = read
        files += 1
        ours = {}
        for line in ours_out.splitlines():
            f = line.split("\t")
            if len(f) == 5 and f[0].isdigit():
                ours[(f[0], f[1])] = (f[2], f[3])
        theirs = {key: (f[0], f[-3]) for key, f in peer_rows.items()}
        direct = {name: f[-2] for name, f in direct_rows.items()}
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
