#!/usr/bin/python3
"""The DOCX export read back by LibreOffice, against pdftotext of the source.

usage: office_roundtrip.py FOLIVANE_TOOL [--min F1] [--keep DIR] PDF...

For each document: `folivane-tool docx`, LibreOffice's PDF of the package
(all packages converted in one LibreOffice run), and the word-bag F1 of
`pdftotext` of that PDF against `pdftotext` of the source's first 1,000
pages (words compared after NFKC, so ligature glyphs match their letters). Prints one line per document (pages, paragraphs, tables, images,
package size, export time, F1) and exits 1 when an F1 is below the bar
(default 0.95) or a step fails. --keep DIR keeps the packages and
LibreOffice's PDFs there (to look at them).
"""
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

args = sys.argv[1:]
TOOL = os.path.abspath(args.pop(0))
bar, keep = 0.95, None
while args and args[0].startswith("--"):
    flag = args.pop(0)
    if flag == "--min":
        bar = float(args.pop(0))
    elif flag == "--keep":
        keep = os.path.abspath(args.pop(0))
    else:
        sys.exit(f"unknown option {flag}")
for tool in ("soffice", "pdftotext"):
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is missing")
        sys.exit(77)

WORD = re.compile(r"[^\W_]+", re.UNICODE)


def words(text):
    # NFKC on both sides: a ligature glyph (ﬁ) is the same word as its letters.
    return collections.Counter(w.lower() for w in WORD.findall(unicodedata.normalize("NFKC", text)))


def f1(ours, theirs):
    common = sum((ours & theirs).values())
    if not common:
        return 0.0 if (ours or theirs) else 1.0
    p, r = common / sum(ours.values()), common / sum(theirs.values())
    return 2 * p * r / (p + r)


def pdftotext(pdf, last=None):
    cmd = ["pdftotext"] + (["-l", str(last)] if last else []) + [pdf, "-"]
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace").stdout


work = keep or tempfile.mkdtemp(prefix="office-roundtrip-")
os.makedirs(work, exist_ok=True)
docs = []
failed = 0
for n, pdf in enumerate(args):
    out = os.path.join(work, f"{n:03d}-{os.path.splitext(os.path.basename(pdf))[0]}.docx")
    start = time.monotonic()
    run = subprocess.run([TOOL, "docx", pdf, out], capture_output=True, text=True)
    seconds = time.monotonic() - start
    if run.returncode != 0:
        print(f"{pdf}: export failed: {run.stderr.strip()}")
        failed += 1
        continue
    docs.append((pdf, out, json.loads(run.stdout), seconds))
if docs:
    subprocess.run(["soffice", "--headless", "--norestore", "--convert-to", "pdf", "--outdir", work] +
                   [d[1] for d in docs], cwd=work, env=dict(os.environ, HOME=work), capture_output=True,
                   timeout=60 + 120 * len(docs))
for pdf, out, report, seconds in docs:
    converted = os.path.splitext(out)[0] + ".pdf"
    if not os.path.exists(converted):
        print(f"{pdf}: LibreOffice did not convert the package")
        failed += 1
        continue
    score = f1(words(pdftotext(converted)), words(pdftotext(pdf, 1000)))
    ok = score >= bar
    failed += not ok
    print(f"{pdf}: {report['pages']} pages, {report['paragraphs']} paragraphs, {report['tables']} tables, "
          f"{report['images']} images ({report['skipped_images']} skipped), {os.path.getsize(out)} bytes, "
          f"{seconds:.2f} s, F1 {score:.4f}{'' if ok else f' BELOW {bar}'}")
if not keep:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
