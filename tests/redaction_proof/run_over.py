#!/usr/bin/python3
"""Runs the proof over many files: redact each with a redactor, prove the result.

    run_over.py --fixtures [--tool FOLIVANE_TOOL] [--redactor CMD]
    run_over.py IN_DIR [--limit N] [--redactor CMD]

With --fixtures the files are the proof fixtures with their token and areas;
with IN_DIR they are the PDFs of that folder, with areas over up to three
words of the first page chosen from `pdftotext -bbox` (the longest words of at
least six letters, the first of them taken as the token). The redactor is a
command template with {in}, {out} and {areas} (the AREAS.json path); without
one the mupdf peer redacts (`mutool run`, a Redact annotation per area,
applyRedactions, saved with garbage collection). Prints one row per file with
each check's result, then the count of passes per check.
"""

from __future__ import annotations

import argparse
import json
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import check_redaction  # noqa: E402
import make_fixtures  # noqa: E402

MARK = {"pass": "pass", "fail": "FAIL", "skipped": "skip"}


def chosen_areas(pdf: Path) -> dict | None:
    try:
        out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(pdf), "-"], capture_output=True,
                             timeout=120).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None
    m = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', out)
    if not m:
        return None
    height = float(m.group(2))
    # pdftotext counts from the crop box's top-left corner; the areas are in
    # the page's own user space, so the crop box's origin is added back.
    crop = check_redaction.page_boxes(pdf).get(1, (0.0, 0.0, 0.0, 0.0))
    ox, oy = min(crop[0], crop[2]), min(crop[1], crop[3])
    words = []
    for w in re.finditer(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>',
                         out):
        text = w.group(5)
        if len(text) >= 6 and text.isalpha():
            x0, y0, x1, y1 = (float(w.group(i)) for i in range(1, 5))
            words.append((text, [x0 + ox, height - y1 + oy, x1 + ox, height - y0 + oy]))
    # Only words that the first page holds every copy of: the text checks read the whole file.
    whole = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, timeout=300).stdout.decode(
        errors="replace")
    on_page = {}
    for text, _ in words:
        on_page[text] = on_page.get(text, 0) + 1
    picked, seen = [], set()
    for text, rect in sorted(words, key=lambda t: -len(t[0])):
        if text not in seen and len(re.findall(rf"(?i){re.escape(text)}", whole)) == on_page[text]:
            seen.add(text)
            picked.append((text, rect))
        if len(picked) == 3:
            break
    if not picked:
        return None
    # Every occurrence of a chosen word on the page is covered, or a check would find the others.
    areas = [{"page": 1, "rect": r} for t, r in words if t in seen]
    return {"areas": areas, "words": [t for t, _ in picked]}


def redact(cmd: str | None, inp: Path, out: Path, areas_path: Path, areas_doc: dict, work: Path):
    if cmd:
        args = [a.format(**{"in": str(inp), "out": str(out), "areas": str(areas_path)}) for a in shlex.split(cmd)]
        subprocess.run(args, check=True, capture_output=True, timeout=600)
        return
    plain = inp
    if subprocess.run(["qpdf", "--is-encrypted", str(inp)]).returncode == 0:
        plain = work / "plain-in.pdf"
        pw = areas_doc.get("password")
        subprocess.run(["qpdf", "--decrypt"] + ([f"--password={pw}"] if pw else []) + [str(inp), str(plain)],
                       capture_output=True)
    areas: dict[int, list] = {}
    for a in areas_doc["areas"]:
        areas.setdefault(int(a["page"]), []).append(a["rect"])
    check_redaction.peer_redact(plain, areas, out, work)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("in_dir", nargs="?")
    ap.add_argument("--fixtures", action="store_true")
    ap.add_argument("--tool")
    ap.add_argument("--redactor")
    ap.add_argument("--limit", type=int, default=20)
    args = ap.parse_args(argv)
    with tempfile.TemporaryDirectory(prefix="redaction-run-") as tmp:
        work = Path(tmp)
        jobs = []
        if args.fixtures:
            fx = work / "fixtures"
            make_fixtures.main([str(fx)] + (["--tool", args.tool] if args.tool else []))
            for pdf in sorted(fx.glob("*.pdf")):
                jobs.append((pdf, json.loads(pdf.with_suffix(".areas.json").read_text()), make_fixtures.TOKEN))
        elif args.in_dir:
            for pdf in sorted(Path(args.in_dir).rglob("*.pdf")):
                doc = chosen_areas(pdf)
                if doc:
                    jobs.append((pdf, doc, doc["words"][0]))
                if len(jobs) == args.limit:
                    break
        else:
            ap.error("give IN_DIR or --fixtures")
        totals = {n: 0 for n in check_redaction.CHECKS}
        print("file".ljust(28) + " ".join(f"{n:>4}" for n in check_redaction.CHECKS))
        for pdf, doc, token in jobs:
            sub = work / pdf.stem
            sub.mkdir(exist_ok=True)
            areas_path = sub / "areas.json"
            areas_path.write_text(json.dumps(doc))
            out = sub / "out.pdf"
            try:
                redact(args.redactor, pdf, out, areas_path, doc, sub)
            except Exception as e:  # noqa: BLE001 - a redactor that fails is a row of its own
                print(f"{pdf.name[:27]:<28}redactor failed: {str(e)[:80]}")
                continue
            results = check_redaction.prove(pdf, out, token, doc)
            for r in results:
                totals[r.number] += r.status == "pass"
            print(f"{pdf.name[:27]:<28}" + " ".join(f"{MARK[r.status]:>4}" for r in results))
            for r in results:
                for p in r.places[:3]:
                    print(f"    check {r.number}: {p[:150]}")
        print("passes".ljust(28) + " ".join(f"{totals[n]:>4}" for n in check_redaction.CHECKS) + f"  of {len(jobs)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
