#!/usr/bin/env python3
"""The PDF/A font steps' program encoding readers against fontTools.

    bench/pdfa/encodings_peer.py [--dump PATH] type1 [FILE.t1...]
    bench/pdfa/encodings_peer.py [--dump PATH] cff FILE.cff...

type1: parse_type1_encoding of each Type 1 font (default: every
/usr/share/fonts/type1/urw-base35/*.t1) against the /Encoding of
fontTools.t1Lib.T1Font(path).parse(), for the codes fontTools names other
than ".notdef". A program that names StandardEncoding has no entries of
its own: ours must give none, and it is counted apart.
cff: parse_cff_encoding_map of each bare CFF program (such as the .cff
files of mutool extract) against fontTools.cffLib: code -> glyph id through
topDict.Encoding and the charset.
Prints each difference and the totals; exit 1 on a difference, 77 when
fontTools or the dump program (build/ci/bench/pdfa_encodings_dump) is missing.
"""
import glob
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))


def ours(dump, kind, path):
    out = subprocess.run([dump, kind, path], capture_output=True, check=True, timeout=60)
    result = {}
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        code, value = line.split(" ", 1)
        result[int(code)] = value if kind == "type1" else int(value)
    return result


def theirs_type1(path):
    from fontTools import t1Lib
    from fontTools.encodings.StandardEncoding import StandardEncoding
    font = t1Lib.T1Font(path)
    font.parse()
    encoding = font["Encoding"]
    # fontTools hands the standard kind over as the table itself.
    if encoding == "StandardEncoding" or list(encoding) == list(StandardEncoding):
        return {}
    return {code: name for code, name in enumerate(encoding) if name != ".notdef"}


def theirs_cff(path):
    from fontTools.cffLib import CFFFontSet
    import io
    with open(path, "rb") as f:
        data = io.BytesIO(f.read())
    cff = CFFFontSet()
    cff.decompile(data, None)
    top = cff[cff.fontNames[0]]
    order = top.charset
    gid = {name: i for i, name in reversed(list(enumerate(order)))}
    result = {}
    for code, name in enumerate(top.Encoding):
        if name != ".notdef" and name in gid:
            result[code] = gid[name]
    return result


def main(argv):
    dump = os.path.join(root, "build", "ci", "bench", "pdfa_encodings_dump")
    if argv[:1] == ["--dump"]:
        dump, argv = argv[1], argv[2:]
    try:
        import fontTools  # noqa: F401
    except ImportError:
        print("SKIP: python3-fonttools missing")
        return 77
    if not os.access(dump, os.X_OK) or not argv or argv[0] not in ("type1", "cff"):
        print("SKIP: pdfa_encodings_dump missing" if argv else __doc__)
        return 77 if argv else 2
    kind, files = argv[0], argv[1:]
    if kind == "type1" and not files:
        files = sorted(glob.glob("/usr/share/fonts/type1/urw-base35/*.t1"))
    differences = entries = empty = 0
    for path in files:
        a = ours(dump, kind, path)
        b = theirs_type1(path) if kind == "type1" else theirs_cff(path)
        entries += len(b)
        empty += 0 if b else 1
        # fontTools' names for the codes it names; ours may add entries only
        # where fontTools has ".notdef".
        for code in sorted(set(a) | set(b)):
            if a.get(code) != b.get(code):
                differences += 1
                print(f"DIFF {path} code {code}: ours {a.get(code)} fontTools {b.get(code)}")
    print(f"{len(files)} files ({empty} without entries of their own), {entries} fontTools entries, "
          f"{differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
