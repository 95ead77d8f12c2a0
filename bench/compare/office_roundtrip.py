#!/usr/bin/python3
"""The DOCX or PPTX export read back by LibreOffice, against pdftotext of the source.

usage: office_roundtrip.py FOLIVANE_TOOL [--format docx|pptx|xlsx] [--command] [--min F1] [--keep DIR] PDF...

For each document: `folivane-tool docx` (or `pptx`), LibreOffice's PDF of
the package (all packages converted in one LibreOffice run), and the
word-bag F1 of `pdftotext` of that PDF against `pdftotext` of the source's
first 1,000 pages (500 for pptx; words compared after NFKC, so ligature
glyphs match their letters). For pptx, LibreOffice's PDF must also have one
720 x 540 pt page per slide (pdfinfo). Prints one line per document (what
the export reports, package size, export time, F1) and exits 1 when an F1
is below the bar (default 0.95) or a step fails. --keep DIR keeps the
packages and LibreOffice's PDFs there (to look at them).

--command also writes each package through the export dialog's command
(`folivane-tool invoke --open PDF convert_to_FORMAT`, the command core in one
process, with a home of its own): the answer must be
{"command":"convert_to_FORMAT","ok":null}, the file byte-identical to the
verb's, and Folivane.log must hold the command's started and finished lines.
xlsx is checked this way only (LibreOffice's PDF of a workbook says nothing
of the tables' words).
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
bar, keep, fmt, command = 0.95, None, "docx", False
while args and args[0].startswith("--"):
    flag = args.pop(0)
    if flag == "--format":
        fmt = args.pop(0)
        if fmt not in ("docx", "pptx", "xlsx"):
            sys.exit(f"unknown format {fmt}")
    elif flag == "--command":
        command = True
    elif flag == "--min":
        bar = float(args.pop(0))
    elif flag == "--keep":
        keep = os.path.abspath(args.pop(0))
    else:
        sys.exit(f"unknown option {flag}")
if fmt == "xlsx" and not command:
    sys.exit("xlsx is checked with --command only")
LAST_PAGE = {"docx": 1000, "pptx": 500, "xlsx": 0}[fmt]
for tool in ("soffice", "pdftotext", "pdfinfo"):
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is missing")
        sys.exit(77)

# Kana, CJK ideographs and Hangul. Japanese and Chinese put no space between
# words, so whether a space stands where a Latin run meets a Japanese one
# ("Debian 小史" or "Debian小史") is pdftotext's guess from the glyph gap,
# which differs between the source's fonts and LibreOffice's: a word ends
# where the script changes, on both sides alike.
CJK = "\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uac00-\ud7af\uff66-\uff9f"
WORD = re.compile(f"[{CJK}]+|[^\\W_{CJK}]+", re.UNICODE)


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


def through_command(pdf, verb_out):
    """The problems of the command's package against the verb's, or none."""
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    out = os.path.join(home, "command." + fmt)
    name = f"convert_to_{fmt}"
    run = subprocess.run([TOOL, "invoke", "--open", pdf, name, json.dumps({"outputPath": out})], capture_output=True,
                         text=True, env=dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                                             XDG_CONFIG_HOME=os.path.join(home, "config"),
                                             XDG_CACHE_HOME=os.path.join(home, "cache")))
    problems = []
    answers = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    if answers != [{"command": name, "ok": None}]:
        problems.append(f"answer {run.stdout.strip()!r} {run.stderr.strip()[-300:]!r}")
    elif not os.path.exists(out) or open(out, "rb").read() != open(verb_out, "rb").read():
        problems.append("the command's package differs from the verb's")
    logs = [os.path.join(d, f) for d, _, fs in os.walk(home) for f in fs if f == "Folivane.log"]
    log = "".join(open(f, errors="replace").read() for f in logs)
    kind = fmt.upper()
    for line in (f"export: {kind} conversion started on worker thread", f"export: {kind} conversion finished"):
        if line not in log:
            problems.append(f"Folivane.log lacks {line!r}")
    if not keep:
        shutil.rmtree(home, ignore_errors=True)
    return problems


docs = []
failed = 0
for n, pdf in enumerate(args):
    out = os.path.join(work, f"{n:03d}-{os.path.splitext(os.path.basename(pdf))[0]}.{fmt}")
    start = time.monotonic()
    run = subprocess.run([TOOL, fmt, pdf, out], capture_output=True, text=True)
    seconds = time.monotonic() - start
    if run.returncode != 0:
        print(f"{pdf}: export failed: {run.stderr.strip()}")
        failed += 1
        continue
    if command:
        problems = through_command(pdf, out)
        print(f"{pdf}: command {'identical to the verb, logged' if not problems else '; '.join(problems)}")
        failed += bool(problems)
    if fmt != "xlsx":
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
    score = f1(words(pdftotext(converted)), words(pdftotext(pdf, LAST_PAGE)))
    ok = score >= bar
    if fmt == "pptx":
        info = subprocess.run(["pdfinfo", "-f", "1", "-l", str(LAST_PAGE), converted], capture_output=True,
                              text=True).stdout
        sizes = re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+) pts", info)
        pages_ok = len(sizes) == report["slides"] and all((float(w), float(h)) == (720, 540) for w, h in sizes)
        if not pages_ok:
            print(f"{pdf}: LibreOffice's PDF has {len(sizes)} pages for {report['slides']} slides, "
                  f"sizes {sorted(set(sizes))}")
        ok = ok and pages_ok
        what = (f"{report['slides']} slides ({len(sizes)} pages of 720 x 540 in LibreOffice's PDF), "
                f"{report['text_boxes']} text boxes")
    else:
        what = f"{report['pages']} pages, {report['paragraphs']} paragraphs, {report['tables']} tables"
    failed += not ok
    print(f"{pdf}: {what}, {report['images']} images ({report['skipped_images']} skipped), "
          f"{os.path.getsize(out)} bytes, {seconds:.2f} s, F1 {score:.4f}{'' if ok else f' BELOW {bar}'}")
if not keep:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
