#!/usr/bin/python3
"""Reads one signature of a signed PDF back with pikepdf, independently of
our reader: the /ByteRange of the named field's (default: the last)
signature, a check that the gap between the two ranges is exactly the
<...> /Contents string, the covered bytes and the unhexed CMS written to
OUT/covered.bin and OUT/sig.der, and the /M time printed as seconds since
1970 (for openssl cms -verify -attime).

With --partial a byte range that ends before the end of the file (a file
changed after signing) is read too. --password=P opens a file that needs
its user password.

With --serve it answers requests one per line on standard input, each
FILE<TAB>OUTDIR<TAB>FIELD read as with --partial, with a line "ok NAME
SECONDS" or "error MESSAGE" on standard output: a caller that reads many
signatures starts Python and pikepdf once instead of once each. A request
FILE<TAB>OUTDIR<TAB>FIELD<TAB>whole<TAB>PASSWORD is read as without
--partial, with that password (none when empty), the last signature when
FIELD is empty.

usage: extract_signature.py FILE.pdf OUTDIR [FIELD] [--partial] [--password=P]
       extract_signature.py --serve
"""
import calendar
import re
import sys

import pikepdf


def signature_fields(pdf):
    root = pdf.Root
    if "/AcroForm" not in root:
        return []
    out = []

    def walk(fields, parent):
        for field in fields:
            name = str(field.get("/T", ""))
            full = f"{parent}.{name}" if parent and name else (name or parent)
            if field.get("/FT") == "/Sig" and "/V" in field:
                out.append((full, field.V))
            if "/Kids" in field:
                walk(field.Kids, full)

    walk(root.AcroForm.get("/Fields", []), "")
    return out


class Refused(Exception):
    pass


def extract(path, outdir, wanted, partial, password=""):
    data = open(path, "rb").read()
    with pikepdf.open(path, password=password) as pdf:
        fields = signature_fields(pdf)
        if not fields:
            raise Refused("no signature field")
        chosen = [f for f in fields if wanted is None or f[0] == wanted]
        if not chosen:
            raise Refused(f"no signature field {wanted}")
        name, sig = chosen[-1]
        a, b, c, d = [int(x) for x in sig.ByteRange]
        when = str(sig.get("/M", ""))
    if a != 0 or c + d > len(data) or (c + d != len(data) and not partial):
        raise Refused(f"{name}: byte range {a} {b} {c} {d} does not cover the file ({len(data)} bytes)")
    gap = data[b:c]
    if not re.fullmatch(rb"<[0-9A-Fa-f]*>", gap):
        raise Refused(f"{name}: the gap is not exactly a hexadecimal string")
    cms = bytes.fromhex(gap[1:-1].decode())
    # Zero padding after the DER is allowed; openssl reads the DER length.
    open(f"{outdir}/covered.bin", "wb").write(data[a:a + b] + data[c:c + d])
    open(f"{outdir}/sig.der", "wb").write(cms)
    m = re.match(r"D:(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})", when)
    seconds = calendar.timegm(tuple(int(g) for g in m.groups())) if m else ""
    return f"{name} {seconds}"


def serve():
    for line in sys.stdin:
        path, outdir, wanted, *whole = line.rstrip("\n").split("\t")
        try:
            if whole:
                mode, password = whole
                if mode != "whole":
                    raise Refused(f"unknown mode {mode}")
                answer = "ok " + extract(path, outdir, wanted or None, partial=False, password=password)
            else:
                answer = "ok " + extract(path, outdir, wanted, partial=True)
        except Exception as e:  # each request's failure is its own; the next one is read
            answer = "error " + " ".join(str(e).split())
        print(answer, flush=True)


def main():
    if sys.argv[1:] == ["--serve"]:
        return serve()
    partial = "--partial" in sys.argv
    password = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--password=")), "")
    args = [a for a in sys.argv[1:] if a != "--partial" and not a.startswith("--password=")]
    wanted = args[2] if len(args) > 2 else None
    try:
        print(extract(args[0], args[1], wanted, partial, password))
    except Refused as e:
        sys.exit(str(e))


main()
