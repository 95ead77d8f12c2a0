#!/usr/bin/env python3
"""The PDF/A findings over real files, as the interface words them.

    coded_texts_check.py TOOL EN_JSON [DIR...] [--levels 1b,2b] [--jobs N] [--top K]
                         [--convert SCRATCH] [--min-coded PCT]

Validates every PDF under the directories (FOLIVANE_CORPUS when none is
given) with "TOOL pdfa FILE --level L
--json" and checks, for each finding:
  * with a code: the English catalogue's words for the code and its values
    are the core's message, byte for byte;
  * with location parts: the parts worded by the catalogue and joined by
    spaces are the core's location, byte for byte. The answer gives a
    place's parts with its first finding only; the later ones at the same
    place count as having them, as the interface takes them.
Then prints how many findings and locations carry codes, and the most
frequent messages still without one (numbers and names folded, so that one
message of many fonts counts as one). With --convert, converts every file
with "TOOL pdfa-convert" (outputs in SCRATCH, each removed after its run)
and checks the report's "warning_codes" against its "warnings" the same way.
Exits 1 on any difference, or when fewer than PCT % of the findings carry a
code or fewer than PCT % of the locations come in parts; 77 when the tool,
the catalogue or the files are missing.
"""

import argparse
import collections
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def words(catalogue, namespace, code, params):
    """The English words of a code, as the front end picks and fills them."""
    texts = catalogue.get(namespace, {})
    key = code
    count = params.get("count")
    if count is not None and count != "1" and f"{code}_plural" in texts:
        key = f"{code}_plural"
    text = texts.get(key)
    if text is None:
        return None
    return re.sub(r"\{\{(\w+)\}\}", lambda m: params.get(m.group(1), m.group(0)), text)


def value_differences(catalogue, params):
    """The values that are coded texts themselves ("reason" beside
    "reason_code") whose English words differ from the value."""
    out = []
    for name, code in params.items():
        if not name.endswith("_code"):
            continue
        value = params.get(name[: -len("_code")])
        said = words(catalogue, "pdfaValues", code, params)
        if said != value:
            out.append((code, value, said))
    return out


def folded(message):
    """A message with its document's values folded, to count kinds."""
    m = re.sub(r"'[^']*'", "'…'", message)
    m = re.sub(r"/[^\s/()\[\]<>,;:']+", "/…", m)
    m = re.sub(r"U\+[0-9A-Fa-f]+", "U+…", m)
    m = re.sub(r"\d+(\.\d+)?", "N", m)
    return m


def validate(tool, path, level):
    run = subprocess.run([tool, "pdfa", path, "--level", level, "--json"], capture_output=True, timeout=600)
    if run.returncode != 0:
        return path, level, None
    return path, level, json.loads(run.stdout.decode("utf-8", "replace"))


def convert(tool, path, level, scratch):
    out = os.path.join(scratch, f"{abs(hash((path, level)))}.pdf")
    try:
        run = subprocess.run([tool, "pdfa-convert", path, out, "--level", level, "--time", "0"],
                             capture_output=True, timeout=900)
    except subprocess.TimeoutExpired:
        return path, level, None
    finally:
        if os.path.exists(out):
            os.remove(out)
    line = run.stdout.decode("utf-8", "replace").strip().splitlines()
    if run.returncode not in (0, 3) or not line:
        return path, level, None
    return path, level, json.loads(line[0])


def check_conversions(args, catalogue, files):
    warnings = coded = refused = 0
    differences = []
    uncoded = collections.Counter()
    reasons = collections.Counter()
    jobs = [(f, level) for f in files for level in args.levels.split(",")]
    with ThreadPoolExecutor(args.jobs) as pool:
        for path, level, report in pool.map(lambda j: convert(args.tool, *j, args.convert), jobs):
            if report is None:
                refused += 1
                continue
            codes = report.get("warning_codes", [])
            for i, text in enumerate(report.get("warnings", [])):
                warnings += 1
                code = codes[i] if i < len(codes) else None
                if code is None:
                    uncoded[folded(text)] += 1
                    continue
                coded += 1
                for name, value in code["params"].items():
                    if name in ("reason", "source") and f"{name}_code" not in code["params"]:
                        reasons[folded(value)] += 1
                said = words(catalogue, "pdfaWarnings", code["code"], code["params"])
                if said != text:
                    differences.append((path, level, code["code"], text, said))
                for value_code, value, said in value_differences(catalogue, code["params"]):
                    differences.append((path, level, value_code, value, said))
    print(f"conversions: {len(jobs)} ({refused} refused)")
    print(f"warnings: {warnings}, coded {coded} ({100.0 * coded / max(warnings, 1):.2f} %)")
    print(f"differences from the core's English: {len(differences)}")
    for d in differences[:20]:
        print("  DIFF", *d, sep="\t")
    print("most frequent uncoded warnings:")
    for text, n in uncoded.most_common(args.top):
        print(f"  {n}\t{text}")
    print("reasons and sources without a code in coded warnings:")
    for text, n in reasons.most_common(args.top):
        print(f"  {n}\t{text}")
    return differences


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("catalogue")
    ap.add_argument("dirs", nargs="*")
    ap.add_argument("--levels", default="1b,2b")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--top", type=int, default=40)
    ap.add_argument("--convert", metavar="SCRATCH")
    ap.add_argument("--min-coded", type=float, default=0.0, metavar="PCT")
    args = ap.parse_args()
    if not os.access(args.tool, os.X_OK) or not os.path.exists(args.catalogue):
        print("tool or catalogue missing", file=sys.stderr)
        return 77
    with open(args.catalogue, encoding="utf-8") as f:
        catalogue = json.load(f)
    dirs = args.dirs or [d for d in [os.environ.get("FOLIVANE_CORPUS")] if d]
    files = []
    for d in dirs:
        for root, _, names in os.walk(d):
            files += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    files.sort()
    if not files:
        print("no PDF files", file=sys.stderr)
        return 77

    findings = coded = 0
    locations = located = 0
    differences = []
    uncoded = collections.Counter()
    uncoded_places = collections.Counter()
    codes_met = collections.Counter()
    unopened = 0
    jobs = [(f, level) for f in files for level in args.levels.split(",")]
    with ThreadPoolExecutor(args.jobs) as pool:
        for path, level, answer in pool.map(lambda j: validate(args.tool, *j), jobs):
            if answer is None:
                unopened += 1
                continue
            placed = {}
            for issue in answer["issues"]:
                findings += 1
                if "code" in issue:
                    coded += 1
                    codes_met[issue["code"]] += 1
                    said = words(catalogue, "pdfaFindings", issue["code"], issue["params"])
                    if said != issue["message"]:
                        differences.append((path, level, issue["code"], issue["message"], said))
                    for value_code, value, said in value_differences(catalogue, issue["params"]):
                        differences.append((path, level, value_code, value, said))
                else:
                    uncoded[folded(issue["message"])] += 1
                place = issue.get("location")
                if place is None:
                    continue
                locations += 1
                parts = issue.get("location_parts")
                if parts is not None:
                    placed[place] = parts
                elif place in placed:
                    located += 1
                    continue
                if parts is None:
                    uncoded_places[folded(place)] += 1
                    continue
                located += 1
                said = [words(catalogue, "pdfaPlaces", p["code"], p["params"]) for p in parts]
                joined = None if None in said else " ".join(said)
                if joined != place:
                    differences.append((path, level, "location", place, joined))

    print(f"{len(files)} files at {args.levels} ({unopened} runs refused)")
    print(f"findings: {findings}, coded {coded} ({100.0 * coded / max(findings, 1):.2f} %)")
    print(f"locations: {locations}, in parts {located} ({100.0 * located / max(locations, 1):.2f} %)")
    print(f"codes met: {len(codes_met)}")
    print(f"differences from the core's English: {len(differences)}")
    for d in differences[:20]:
        print("  DIFF", *d, sep="\t")
    print("most frequent uncoded messages:")
    for message, n in uncoded.most_common(args.top):
        print(f"  {n}\t{message}")
    print("most frequent locations without parts:")
    for place, n in uncoded_places.most_common(args.top):
        print(f"  {n}\t{place}")
    if args.convert:
        os.makedirs(args.convert, exist_ok=True)
        differences += check_conversions(args, catalogue, files)
    short = [
        what
        for what, part, whole in (("findings", coded, findings), ("locations", located, locations))
        if whole > 0 and 100.0 * part / whole < args.min_coded
    ]
    for what in short:
        print(f"fewer than {args.min_coded} % of the {what} are coded")
    return 1 if differences or short else 0


if __name__ == "__main__":
    sys.exit(main())
