#!/usr/bin/env python3
"""Whether text survives the PDF/A "u" conversion and every font ends with a
ToUnicode map, judged by poppler and our validator.

    bench/pdfa/tounicode_fidelity.py [--tool PATH] [--level 2u] [--count N] [FILE...]

Without files, N (40) files of the dev corpus (real/, by the manifest) are
taken, spread over the font kinds the manifest names (simple and composite
fonts), at most 60 pages and 8 MB each. Each file is converted with
`folivane-tool pdfa-convert`; then, per file:

- pages whose input text is readable (every font pdffonts lists for the page
  has a ToUnicode map or a standard encoding: WinAnsi, MacRoman, Standard)
  must give the same `pdftotext` text in the output ("text: same N of M");
  `mutool draw -F txt` of the same pages is compared too and reported;
- every font pdffonts lists in the output must say "uni yes";
- `folivane-tool pdfa OUT --level L` must report no 6.2.11.7 finding;
- the placeholder warnings of the report are listed with the fonts they
  name; those on fonts that had a map in the input (pdffonts "uni yes")
  can only come from the completion of that map, and are counted apart.

Prints one line per file and the totals; exit 1 on a miss, 77 when a peer
or the tool is missing.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = str(corpus_root())
STANDARD = {"WinAnsi", "MacRoman", "Standard"}
WARNING = re.compile(r"^font (.+): (\d+) codes have no known character; placeholder values were written$")


def run(args, timeout=300):
    try:
        p = subprocess.run(args, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, ""


def fonts(path, page=None):
    """(name, type, encoding, uni, obj) rows of pdffonts."""
    args = ["pdffonts"]
    if page is not None:
        args += ["-f", str(page), "-l", str(page)]
    rc, out = run(args + [path])
    rows = []
    for line in out.splitlines()[2:]:
        # name type encoding emb sub uni obj gen; the type may hold spaces.
        m = re.match(r"^(\S+)\s+(.+?)\s+(\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+(\d+)\s+(\d+)$", line)
        if m:
            rows.append((m.group(1), m.group(2), m.group(3), m.group(6), (int(m.group(7)), int(m.group(8)))))
    return rows


def pages(path):
    rc, out = run(["pdfinfo", path])
    m = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(m.group(1)) if m else 0


def page_text(path, page):
    return run(["pdftotext", "-f", str(page), "-l", str(page), path, "-"])[1]


def mutool_text(path, page):
    return run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", path, str(page)])[1]


def corpus_files(count):
    manifest = os.path.join(CORPUS, "manifest.tsv")
    groups = {}
    with open(manifest) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            if not row.get("path", "").startswith("real/") or row.get("encrypted") == "y":
                continue
            kinds = row.get("font_types", "")
            if kinds in ("", "-", "none"):
                continue
            try:
                if int(row["pages"]) > 60 or int(row["bytes"]) > 8_000_000:
                    continue
            except ValueError:
                continue
            groups.setdefault(kinds, []).append(os.path.join(CORPUS, row["path"]))
    chosen = []
    order = sorted(groups, key=lambda k: (-("CID" in k), k))
    while len(chosen) < count and any(groups.values()):
        for k in order:
            if groups[k] and len(chosen) < count:
                chosen.append(groups[k].pop(0))
    return chosen


def main(argv):
    tool = os.path.join(ROOT, "build/ci/bin/folivane-tool")
    level, count, files = "2u", 40, []
    i = 0
    while i < len(argv):
        if argv[i] == "--tool":
            tool = argv[i + 1]; i += 2
        elif argv[i] == "--level":
            level = argv[i + 1]; i += 2
        elif argv[i] == "--count":
            count = int(argv[i + 1]); i += 2
        else:
            files.append(argv[i]); i += 1
    for t in ("pdffonts", "pdftotext", "pdfinfo"):
        if not shutil.which(t):
            print(f"tounicode_fidelity.py: {t} (poppler-utils) not found", file=sys.stderr)
            return 77
    if not os.access(tool, os.X_OK):
        print(f"tounicode_fidelity.py: build folivane-tool ({tool})", file=sys.stderr)
        return 77
    if not files:
        files = corpus_files(count)
    # mutool reads the same pages as a second extractor, where installed.
    mutool = shutil.which("mutool") is not None
    misses = 0
    totals = dict(mutool_differ=0, files=0, pages=0, readable=0, same=0, fonts=0, uni_no=0, clause=0, warnings=0, completed_warnings=0)
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            out = os.path.join(tmp, "out.pdf")
            if os.path.exists(out):
                os.remove(out)
            rc, report = run([tool, "pdfa-convert", path, out, "--level", level])
            name = os.path.relpath(path, CORPUS) if path.startswith(CORPUS) else path
            if rc != 0 or not os.path.exists(out):
                print(f"{name}\tNOT CONVERTED\trc {rc}")
                continue
            totals["files"] += 1
            try:
                warnings = json.loads(report.strip().splitlines()[-1]).get("warnings", [])
            except (ValueError, IndexError):
                warnings = []
            n = pages(path)
            readable = same = 0
            differing = []
            mutool_differing = []
            for p in range(1, n + 1):
                rows = fonts(path, p)
                if rows and all(r[3] == "yes" or r[2] in STANDARD for r in rows):
                    readable += 1
                    if page_text(path, p) == page_text(out, p):
                        same += 1
                    else:
                        differing.append(p)
                    if mutool and mutool_text(path, p) != mutool_text(out, p):
                        mutool_differing.append(p)
            out_fonts = fonts(out)
            uni_no = [r[0] for r in out_fonts if r[3] != "yes"]
            rc, findings = run([tool, "pdfa", out, "--level", level])
            clause = [l for l in findings.splitlines() if l.startswith("6.2.11.7")]
            in_fonts = fonts(path)
            in_uni = {r[0]: r[3] for r in in_fonts}
            named = []
            completed = []
            for w in warnings:
                m = WARNING.match(w)
                if not m:
                    continue
                named.append(f"{m.group(1)}:{m.group(2)}")
                # A font that had a map can only be warned for the codes
                # the completion added to it; counted apart.
                if in_uni.get(m.group(1)) == "yes":
                    completed.append(m.group(1))
            totals["pages"] += n
            totals["readable"] += readable
            totals["same"] += same
            totals["mutool_differ"] += len(mutool_differing)
            totals["fonts"] += len(out_fonts)
            totals["uni_no"] += len(uni_no)
            totals["clause"] += len(clause)
            totals["warnings"] += len(named)
            totals["completed_warnings"] += len(completed)
            miss = bool(differing or uni_no or clause)
            misses += miss
            in_no = sum(1 for r in in_fonts if r[3] != "yes")
            print(
                f"{name}\t{'MISS' if miss else 'ok'}\tpages {n}\ttext: same {same} of {readable} readable"
                + (f" (differ: {differing[:8]})" if differing else "")
                + (f", mutool differs on {mutool_differing[:8]}" if mutool_differing else "")
                + f"\tfonts {len(out_fonts)} (uni no in input {in_no}, in output {len(uni_no)})"
                + (f" {uni_no[:5]}" if uni_no else "")
                + f"\t6.2.11.7 findings {len(clause)}"
                + (f" {clause[:2]}" if clause else "")
                + f"\tplaceholder warnings {len(named)}"
                + (f" {named[:6]}" if named else "")
            )
    print(
        "total: {files} files, {pages} pages, text same on {same} of {readable} readable pages "
        "(mutool: {mutool_differ} of them differ), "
        "{fonts} output fonts with {uni_no} not 'uni yes', {clause} 6.2.11.7 findings, "
        "{warnings} placeholder warnings ({completed_warnings} of them on maps the completion added codes to)".format(**totals)
    )
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
