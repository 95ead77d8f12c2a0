#!/usr/bin/python3
"""Redacts a file with folivane for the proof harness: the areas of AREAS.json
through the application's commands, saved by one of its writers.

    folivane_redact.py TOOL IN OUT AREAS.json [--mode boxes|marks] [--writer save|unsigned|encrypt]

boxes: one `redact_text` per page with that page's areas; marks: one
`add_redaction_annotation` per area, then `apply_redactions`. The areas are
in the page's user space; the commands take the displayed page's space (the
crop box's lower-left corner at 0, 0, /Rotate applied), so they are
converted here with pikepdf. The writers: `--save` (the application's save),
`--save-unsigned` (the copy without signature values), or the `encrypt_pdf` copy (user password "u", owner
"o"). Prints the tool's answers; exits non-zero when a command failed.
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys

import pikepdf


def page_space(page) -> tuple[list[float], int]:
    def box(name):
        obj = page.obj
        while obj is not None:
            if name in obj:
                return [float(v) for v in obj[name]]
            obj = obj.get("/Parent")
        return None

    media = box("/MediaBox") or [0, 0, 612, 792]
    crop = box("/CropBox") or media
    x0, y0 = max(min(crop[0], crop[2]), min(media[0], media[2])), max(min(crop[1], crop[3]), min(media[1], media[3]))
    x1, y1 = min(max(crop[0], crop[2]), max(media[0], media[2])), min(max(crop[1], crop[3]), max(media[1], media[3]))
    rotate = 0
    obj = page.obj
    while obj is not None:
        if "/Rotate" in obj:
            rotate = int(obj["/Rotate"]) % 360
            break
        obj = obj.get("/Parent")
    return [x0, y0, x1, y1], rotate


def displayed(space, x: float, y: float) -> tuple[float, float]:
    (x0, y0, x1, y1), rotate = space
    if rotate == 90:
        return y - y0, x1 - x
    if rotate == 180:
        return x1 - x, y1 - y
    if rotate == 270:
        return y1 - y, x - x0
    return x - x0, y - y0


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("tool")
    ap.add_argument("inp")
    ap.add_argument("out")
    ap.add_argument("areas")
    ap.add_argument("--mode", choices=("boxes", "marks"), default="boxes")
    ap.add_argument("--writer", choices=("save", "unsigned", "encrypt"), default="save")
    args = ap.parse_args(argv)
    doc = json.loads(open(args.areas).read())
    password = doc.get("password")
    with pikepdf.open(args.inp, password=password or "") as pdf:
        spaces = {i + 1: page_space(p) for i, p in enumerate(pdf.pages)}
    by_page: dict[int, list] = {}
    for a in doc["areas"]:
        page = int(a["page"])
        r = a["rect"]
        p0 = displayed(spaces[page], r[0], r[1])
        p1 = displayed(spaces[page], r[2], r[3])
        by_page.setdefault(page, []).append([p0[0], p0[1], p1[0], p1[1]])
    cmd = [args.tool, "invoke", "--open", args.inp] + (["--password", password] if password else [])
    if args.mode == "boxes":
        for page, rects in sorted(by_page.items()):
            cmd += ["redact_text", json.dumps({"pageIndex": page - 1, "rects": rects})]
    else:
        for page, rects in sorted(by_page.items()):
            for r in rects:
                cmd += ["add_redaction_annotation", json.dumps({"pageIndex": page - 1, "rect": r})]
        cmd += ["apply_redactions", "{}"]
    if args.writer == "save":
        cmd += ["--save", args.out]
    elif args.writer == "unsigned":
        cmd += ["--save-unsigned", args.out]
    else:
        cmd += ["encrypt_pdf", json.dumps({"userPassword": "u", "ownerPassword": "o", "outputPath": args.out})]
    done = subprocess.run(cmd, capture_output=True, text=True)
    sys.stdout.write(done.stdout)
    sys.stderr.write(done.stderr)
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
