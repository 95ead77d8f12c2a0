#!/usr/bin/env python3
"""The /Encoding of every simple font as the PDF/A font steps read it
(extract_encoding_info, through `folivane-tool pdfa-fonts`) against the
encoding column of pdffonts.

    bench/pdfa/encodings_vs_pdffonts.py [--tool PATH] [FILE|DIR...]

Ours is taken to pdffonts' words: Differences present -> "Custom"; else
WinAnsiEncoding -> "WinAnsi", MacRomanEncoding -> "MacRoman",
StandardEncoding -> "Standard"; no /Encoding -> "Builtin", or the word
pdffonts prints for the encoding a viewer assumes then: "WinAnsi" for a
TrueType font, "Standard" for a Type 1 font without a program
(ZapfDingbats and Symbol their own names). Fonts of
simple kinds (Type 1, Type 1C, Type 3, TrueType, with or without OpenType
wrapper) that pdffonts lists are compared by object id. Without files the
40 corpus files of fonts_vs_pdffonts.py are taken. Prints each mismatch and
the totals; exit 1 on a mismatch, 77 when pdffonts or the tool is missing.
"""
import importlib.util
import json
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
spec = importlib.util.spec_from_file_location("fonts_vs_pdffonts", os.path.join(here, "fonts_vs_pdffonts.py"))
peer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peer)
SIMPLE = {"Type 1", "Type 1C", "Type 3", "TrueType", "Type 1C (OT)", "TrueType (OT)"}
WORDS = {"WinAnsiEncoding": "WinAnsi", "MacRomanEncoding": "MacRoman", "StandardEncoding": "Standard"}


def pdffonts_encodings(path):
    out = subprocess.run(["pdffonts", path], capture_output=True, timeout=60)
    rows = {}
    for line in out.stdout.decode("utf-8", "replace").splitlines()[2:]:
        tokens = line.split()
        if len(tokens) < 7 or tokens[-1] == "[none]":
            continue
        # name type... encoding emb sub uni num gen
        rows[f"{tokens[-2]} {tokens[-1]}"] = tokens[-6]
    return rows


def ours_word(font):
    enc = font["encoding"]
    if enc is None:
        return "Builtin"
    if enc["differences"] > 0:
        return "Custom"
    return WORDS.get(enc["base"], enc["base"] or "Builtin")


def main(argv):
    tool = os.path.join(root, "build", "ci", "bin", "folivane-tool")
    if argv[:1] == ["--tool"]:
        tool, argv = argv[1], argv[2:]
    if shutil.which("pdffonts") is None or not os.access(tool, os.X_OK):
        print("SKIP: pdffonts or folivane-tool missing")
        return 77
    files = list(peer.pdfs(argv)) if argv else peer.pick(40)
    mismatches = compared = 0
    for path in files:
        kinds = {f"{r[0]} {r[1]}": r[3] for r in (peer.pdffonts(path) or []) if r[0] is not None}
        encodings = pdffonts_encodings(path)
        out = subprocess.run([tool, "pdfa-fonts", path], capture_output=True, timeout=300)
        ours = {json.loads(l)["id"]: json.loads(l) for l in out.stdout.decode("utf-8", "replace").splitlines()}
        for key, kind in kinds.items():
            if kind not in SIMPLE or key not in encodings:
                continue
            compared += 1
            font = ours.get(key)
            word = ours_word(font) if font else "(missing)"
            accepted = {word}
            if word == "Builtin" and kind.startswith("TrueType"):
                accepted.add("WinAnsi")
            if word == "Builtin" and kind == "Type 1" and font and not font["embedded"]:
                base = (font["base_font"] or "").split("+")[-1]
                accepted.add(base if base in ("ZapfDingbats", "Symbol") else "Standard")
            if encodings[key] not in accepted:
                mismatches += 1
                print(f"MISMATCH {path} {key} ({kind}, {font and font['base_font']}): ours {word} "
                      f"pdffonts {encodings[key]}")
    print(f"{len(files)} files, {compared} simple fonts compared, {mismatches} mismatches")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
