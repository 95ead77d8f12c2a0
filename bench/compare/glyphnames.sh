#!/usr/bin/env bash
# The glyph-name table's data against texlive's independent lists
# (texlive-base, installed by `scripts/setup --bench`):
#   - texlive's glyphlist.txt must equal fontTools' copy of the Adobe Glyph
#     List, which the standard fonts' list was generated from (names and
#     every code point);
#   - the names the table's exceptions add (read from the table's source,
#     libs/objkit/src/encodings/glyphnames.cpp) are compared with lcdf-typetools'
#     texglyphlist.txt, TeX's extension list: a name found there must have
#     the list's first code point, except the eight accepted differences
#     below. Any other difference fails the script.
# Exit 0 when all holds, 1 on a difference, 77 when a list is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
lists=/usr/share/texlive/texmf-dist/fonts/map/glyphlist
for f in "$lists/glyphlist.txt" "$lists/texglyphlist.txt"; do
  [ -f "$f" ] || { echo "glyphnames.sh: $f is missing (scripts/setup --bench: texlive-base)"; exit 77; }
done
/usr/bin/python3 -c 'import fontTools.agl' 2>/dev/null || { echo "glyphnames.sh: python3-fonttools is missing"; exit 77; }

exec /usr/bin/python3 - "$lists" libs/objkit/src/encodings/glyphnames.cpp <<'PY'
import re
import sys
from fontTools import agl

lists, changes = sys.argv[1], sys.argv[2]

# The small capitals and ligatures have private-use values in TeX's list,
# where the table gives codes that stand for no character (U+D803 to U+D808);
# "twelveudash" is private-use in the table and a placeholder in TeX's list.
ACCEPTED = {"Germandblssmall", "SSsmall", "FFsmall", "FIsmall", "FLsmall", "FFIsmall", "FFLsmall", "twelveudash"}


def read_list(path):
    """name -> list of alternatives, each a tuple of code points."""
    entries = {}
    for line in open(path, encoding="utf-8"):
        if not line.strip() or line.startswith("#"):
            continue
        name, values = line.rstrip("\n").split(";")
        entries[name] = [tuple(int(c, 16) for c in alt.split()) for alt in values.split(",")]
    return entries


failed = False
texlive = read_list(f"{lists}/glyphlist.txt")
fonttools = {}
for line in agl._aglText.splitlines():
    if line and not line.startswith("#"):
        name, codes = line.split(";")
        fonttools[name] = tuple(int(c, 16) for c in codes.split())
same_list = {n: v[0] for n, v in texlive.items()} == fonttools
print(f"texlive glyphlist.txt: {len(texlive)} names; fontTools' copy: {len(fonttools)} names; "
      f"{'equal' if same_list else 'DIFFERENT'}")
failed |= not same_list

# An added name is an exception with a value and none in the list.
added = {m[1]: int(m[2], 16)
         for m in re.finditer(r'\{"(\w+)", 0x([0-9A-F]{4}), std::nullopt\}', open(changes, encoding="ascii").read())}
tex = read_list(f"{lists}/texglyphlist.txt")
found = {n: v for n, v in added.items() if n in tex}
agree = sorted(n for n, v in found.items() if tex[n][0][0] == v)
differ = sorted(n for n, v in found.items() if tex[n][0][0] != v)
print(f"{len(added)} added names; {len(found)} in texglyphlist.txt, {len(agree)} with its first code point, "
      f"{len(differ)} differ")
for n in differ:
    mark = "accepted" if n in ACCEPTED else "NOT ACCEPTED"
    print(f"  {n}: table U+{added[n]:04X}, texglyphlist {' '.join(f'U+{c:04X}' for c in tex[n][0])} ({mark})")
unexpected = [n for n in differ if n not in ACCEPTED]
missing = sorted(ACCEPTED - set(differ))
if missing:
    print(f"accepted differences that no longer differ: {', '.join(missing)}")
failed |= bool(unexpected or missing)
for n in ["triangleleft", "triangleright", "precedesequal", "followsequal", "interrobangdown"]:
    print(f"  {n}: table U+{added[n]:04X}, texglyphlist U+{tex[n][0][0]:04X}")
print("differences: none beyond the accepted eight" if not failed else "FAILED")
sys.exit(1 if failed else 0)
PY
