#!/usr/bin/python3
"""The content scanners against pikepdf's content parser (qpdf), page by page.

    content_scanners_peer.py [--dump PATH] FILE_OR_DIR...

For every page of every PDF: the operators among our tokens, in order
(pdfa_content_dump), against the operators pikepdf.parse_content_stream
gives (an inline image being one unit on both sides); our undefined-operator
answer against pikepdf's operators outside the content syntax; our
marked-content balance against pikepdf's BMC, BDC and EMC. Prints each
difference with the operators around it, a summary line per file and the
totals. Exit status 77 when pikepdf or pdfa_content_dump is missing, 0
otherwise: the differences are listed for a reader to judge.

And the device colour families the content sets (rg/RG, k/K, g/G; cs/CS
with a Device name; an inline image's colour space name) against the same
read of pikepdf's operators, strings and image data being no operators on
both sides.

Counts too the pages where the whitespace split that reads every string,
comment and image sample as tokens would answer differently on the device
colour families.

Also counts, on pages with inline images, where reading image data as
tokens (what the rule did before it ended the data at the free-standing
"EI") would have answered differently.
"""

import os
import subprocess
import sys

try:
    import pikepdf
except ImportError:
    print("content_scanners_peer.py: pikepdf is not installed (python3-pikepdf)", file=sys.stderr)
    sys.exit(77)

OPERATORS = set("""w J j M d ri i gs q Q cm m l c v y h re S s f F f* B B* b b* n W W* BT ET Tc Tw Tz TL Tf Tr
Ts Td TD Tm T* Tj TJ d0 d1 CS cs SC SCN sc scn G g RG rg K k sh BI ID EI Do MP DP BMC BDC EMC BX EX ' \"""".split())

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


DEVICE = {"/DeviceRGB": 0, "/DeviceCMYK": 1, "/DeviceGray": 2}
FAMILY_OPS = {"rg": 0, "RG": 0, "k": 1, "K": 1, "g": 2, "G": 2}


def families(items):
    """The device families pikepdf's operators set, as "rcg" with "-" for unset."""
    found = [False, False, False]
    for item in items:
        op = str(item.operator)
        if op in FAMILY_OPS:
            found[FAMILY_OPS[op]] = True
        elif op in ("cs", "CS") and item.operands and isinstance(item.operands[0], pikepdf.Name):
            if str(item.operands[0]) in DEVICE:
                found[DEVICE[str(item.operands[0])]] = True
        elif op == "INLINE IMAGE":
            space = item.iimage.obj.get("/ColorSpace")
            if isinstance(space, pikepdf.Name) and str(space) in DEVICE:
                found[DEVICE[str(space)]] = True
    return "".join(letter if on else "-" for letter, on in zip("rcg", found))


def whitespace_families(data):
    """The device families of a white-space split of the whole content, every
    word of strings, comments and image data a token."""
    found = [False, False, False]
    words = data.split()
    in_dict = False
    previous = b""
    for i, t in enumerate(words):
        if t == b"BI":
            in_dict = True
        elif t in (b"ID", b"EI"):
            in_dict = False
        elif in_dict:
            if t in (b"/CS", b"/ColorSpace", b"CS", b"ColorSpace") and i + 1 < len(words):
                v = words[i + 1].lstrip(b"/")
                for k, names in enumerate(((b"RGB", b"DeviceRGB"), (b"CMYK", b"DeviceCMYK"), (b"G", b"DeviceGray"))):
                    if v in names:
                        found[k] = True
        else:
            op = t.decode("latin-1")
            if op in FAMILY_OPS:
                found[FAMILY_OPS[op]] = True
            elif op in ("cs", "CS") and i > 0:
                name = "/" + previous.decode("latin-1").lstrip("/")
                if name in DEVICE:
                    found[DEVICE[name]] = True
        previous = t
    return "".join(letter if on else "-" for letter, on in zip("rcg", found))


def peer_pages(path):
    """Per page: the operator list and the device families, or the error text
    when qpdf cannot parse it."""
    out = []
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            try:
                ops = []
                items = pikepdf.parse_content_stream(page)
                for item in items:
                    op = str(item.operator)
                    ops.append("INLINE_IMAGE" if op == "INLINE IMAGE" else op)
                ops.append(families(items))
                out.append(ops)
            except Exception as e:  # noqa: BLE001 - any parse failure is reported as such
                out.append("error: " + str(e).splitlines()[0][:80])
    return out


def balance(ops):
    count = 0
    for op in ops:
        if op in ("BDC", "BMC"):
            count += 1
        elif op == "EMC":
            count -= 1
            if count < 0:
                return "neg"
    return str(count)


def blanked_tokens_part(data):
    """The operator scan as first written: strings, comments and hexadecimal
    strings blanked, split at white space, inline image data read as tokens
    until a token EI."""
    out = bytearray(data)
    d = 0
    i = 0
    n = len(data)
    while i < n:
        c = data[i]
        if d == 0:
            if c == 0x28:
                d = 1
            elif c == 0x25:
                while i < n and data[i] not in (0x0A, 0x0D):
                    out[i] = 0x20
                    i += 1
                continue
            elif c == 0x3C:
                if i + 1 < n and data[i + 1] == 0x3C:
                    i += 2
                    continue
                i += 1
                while i < n and data[i] != 0x3E:
                    out[i] = 0x20
                    i += 1
                i += 1
                continue
        else:
            if c == 0x28:
                out[i] = 0x20
                d += 1
            elif c == 0x29:
                if d <= 1:
                    d = 0
                else:
                    out[i] = 0x20
                    d -= 1
            elif c == 0x5C:
                out[i] = 0x20
                if i + 1 < n:
                    out[i + 1] = 0x20
                i += 2
                continue
            else:
                out[i] = 0x20
        i += 1
    return bytes(out).split()


def part_undefined(data):
    flag = False
    for t in blanked_tokens_part(data):
        if t == b"ID":
            flag = True
            continue
        if flag:
            if t == b"EI":
                flag = False
            continue
        if t[:1] in (b"(", b")", b"/", b"<", b"["):
            continue
        if t in (b"true", b"false", b"null"):
            continue
        if all(ch in b"0123456789+-." for ch in t):
            continue
        if all(ch in b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'\"*" for ch in t):
            if t.decode() not in OPERATORS:
                return True
    return False


def page_bytes(path):
    with pikepdf.open(path) as pdf:
        out = []
        for page in pdf.pages:
            contents = page.obj.get("/Contents")
            if contents is None:
                out.append(None)
                continue
            try:
                if isinstance(contents, pikepdf.Array):
                    out.append(b" ".join(s.read_bytes() for s in contents if isinstance(s, pikepdf.Stream)))
                else:
                    out.append(contents.read_bytes())
            except Exception:  # noqa: BLE001
                out.append(None)
        return out


def main():
    args = sys.argv[1:]
    dump = os.path.join(ROOT, "build", "release", "bench", "pdfa_content_dump")
    if not os.path.exists(dump):
        dump = os.path.join(ROOT, "build", "ci", "bench", "pdfa_content_dump")
    if args[:1] == ["--dump"]:
        dump = args[1]
        args = args[2:]
    if not os.path.exists(dump):
        print("content_scanners_peer.py: pdfa_content_dump not built", file=sys.stderr)
        sys.exit(77)
    files = []
    for a in args:
        if os.path.isdir(a):
            for base, _, names in os.walk(a):
                files += [os.path.join(base, x) for x in names if x.lower().endswith(".pdf")]
        else:
            files.append(a)
    totals = dict(files=0, pages=0, ops_equal=0, ops_differ=0, peer_errors=0, undefined_agree=0,
                  undefined_differ=0, colour_agree=0, colour_differ=0, colour_split_differs=0, marked_agree=0, marked_differ=0, inline_pages=0, inline_part_differs=0,
                  skipped=0)
    for path in sorted(files):
        try:
            peer = peer_pages(path)
        except Exception as e:  # noqa: BLE001
            print(f"{path}: pikepdf cannot open it ({str(e).splitlines()[0][:60]})")
            totals["skipped"] += 1
            continue
        run = subprocess.run([dump, path], capture_output=True, text=True, errors="replace", timeout=600)
        ours = [line.split("\t") for line in run.stdout.splitlines() if "\t" in line]
        if run.returncode != 0 or len(ours) != len(peer):
            print(f"{path}: page counts differ or open failed (ours {len(ours)}, pikepdf {len(peer)})")
            totals["skipped"] += 1
            continue
        totals["files"] += 1
        raw = None
        differ = 0
        for (number, undefined, marked, ops, colour), theirs in zip(ours, peer):
            totals["pages"] += 1
            if isinstance(theirs, str):
                totals["peer_errors"] += 1
                print(f"{path} page {number}: pikepdf {theirs}")
                continue
            their_colour = theirs.pop()
            if undefined == "-":
                # No content of ours; pikepdf sees none either when it has no operators.
                if theirs:
                    print(f"{path} page {number}: no content of ours, pikepdf {len(theirs)} operators")
                    differ += 1
                continue
            mine = ops.split(" ") if ops else []
            if mine == theirs:
                totals["ops_equal"] += 1
            else:
                totals["ops_differ"] += 1
                differ += 1
                k = next((i for i, (a, b) in enumerate(zip(mine, theirs)) if a != b), min(len(mine), len(theirs)))
                print(f"{path} page {number}: operators differ at {k}: ours {' '.join(mine[max(0, k - 3):k + 4])!r}"
                      f" pikepdf {' '.join(theirs[max(0, k - 3):k + 4])!r} ({len(mine)} against {len(theirs)})")
            unknown = sorted({op for op in theirs if op not in OPERATORS and op != "INLINE_IMAGE"})
            if (undefined == "1") == bool(unknown):
                totals["undefined_agree"] += 1
            else:
                totals["undefined_differ"] += 1
                differ += 1
                print(f"{path} page {number}: undefined ours {undefined}, pikepdf's unknown operators {unknown[:8]}")
            if colour == their_colour:
                totals["colour_agree"] += 1
            else:
                totals["colour_differ"] += 1
                differ += 1
                print(f"{path} page {number}: device colour ours {colour}, pikepdf {their_colour}")
            if raw is None:
                raw = page_bytes(path)
            data = raw[int(number) - 1]
            if data is not None and whitespace_families(data) != colour:
                totals["colour_split_differs"] += 1
                print(f"{path} page {number}: the white-space split answers {whitespace_families(data)}, ours {colour}")
            if balance(theirs) == marked:
                totals["marked_agree"] += 1
            else:
                totals["marked_differ"] += 1
                differ += 1
                print(f"{path} page {number}: marked content ours {marked}, pikepdf {balance(theirs)}")
            if "INLINE_IMAGE" in theirs:
                totals["inline_pages"] += 1
                if raw is None:
                    raw = page_bytes(path)
                data = raw[int(number) - 1]
                if data is not None and len(data) <= 1_000_000 and part_undefined(data) != (undefined == "1"):
                    totals["inline_part_differs"] += 1
                    print(f"{path} page {number}: reading inline image data as tokens answers "
                          f"{int(part_undefined(data))}, ours {undefined}")
        print(f"{path}: {len(ours)} pages, {differ} differences")
    print("totals: " + ", ".join(f"{k} {v}" for k, v in totals.items()))


if __name__ == "__main__":
    main()
