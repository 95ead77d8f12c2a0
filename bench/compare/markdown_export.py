#!/usr/bin/python3
"""The Markdown and table export commands on real documents, read back by
independent readers.

usage: markdown_export.py FOLIVANE_TOOL PDF...

For each document: `export_as_markdown` through `folivane-tool invoke` must
write what `folivane-tool markdown -o` writes (the command adds nothing), the
file must parse with cmark-gfm (exit 0) with at least one table for each table
`count_document_tables` recognised (a pipe table, or the HTML table the writer
uses for spanning cells), and its words must match
pdftotext's with F1 at least 0.9. Then `count_document_tables` followed by
`export_tables_to_xlsx` in one process must write as many sheets as the count,
read back with openpyxl, holding the cells `folivane-tool tables --xlsx`
writes. Prints one line per document and exits 1 when any check fails.
"""
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

import openpyxl

TOOL = os.path.abspath(sys.argv[1])
WORD = re.compile(r"[^\W_]+", re.UNICODE)


def words(text):
    return collections.Counter(w.lower() for w in WORD.findall(text))


def f1(ours, theirs):
    common = sum((ours & theirs).values())
    if not common:
        return 0.0
    p, r = common / sum(ours.values()), common / sum(theirs.values())
    return 2 * p * r / (p + r)


def markdown_words(md):
    # The words a reader sees: no page comments, and no tags of the HTML
    # tables the writer uses for spanning cells.
    md = re.sub(r"<!--.*?-->", " ", md, flags=re.S)
    md = re.sub(r"</?(?:table|thead|tbody|tr|td|th|br)\b[^>]*>", " ", md)
    md = md.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
    return words(md)


def cells(path):
    wb = openpyxl.load_workbook(path)
    return [(name, [list(r) for r in ws.iter_rows(values_only=True)]) for name, ws in zip(wb.sheetnames, wb.worksheets)]


failures = 0
work = tempfile.mkdtemp(prefix="markdown-export-")
for pdf in sys.argv[2:]:
    name = os.path.basename(pdf)
    md_cmd, md_verb = os.path.join(work, "cmd.md"), os.path.join(work, "verb.md")
    xlsx_cmd, xlsx_verb = os.path.join(work, "cmd.xlsx"), os.path.join(work, "verb.xlsx")
    for f in (md_cmd, md_verb, xlsx_cmd, xlsx_verb):
        if os.path.exists(f):
            os.remove(f)
    r = subprocess.run([TOOL, "invoke", "--keep-going", "--open", pdf, "export_as_markdown", json.dumps({"outputPath": md_cmd}),
                        "count_document_tables", "{}", "export_tables_to_xlsx", json.dumps({"outputPath": xlsx_cmd})],
                       capture_output=True, text=True)
    answers = [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]
    problems = []
    if len(answers) != 3 or "ok" not in answers[0] or "ok" not in answers[1]:
        print("%s: FAIL commands %r %r" % (name, r.stdout, r.stderr[-300:]))
        failures += 1
        continue
    count = answers[1]["ok"]
    subprocess.run([TOOL, "markdown", pdf, "-o", md_verb], capture_output=True)
    md = open(md_cmd, encoding="utf-8").read()
    if open(md_cmd, "rb").read() != open(md_verb, "rb").read():
        problems.append("command Markdown differs from markdown -o")
    # Tables with spanning cells are written as HTML tables, which a GFM
    # reader passes through; both kinds count.
    html = subprocess.run(["cmark-gfm", "--unsafe", "-e", "table", md_cmd], capture_output=True, text=True)
    gfm_tables = html.stdout.count("<table")
    html_tables = len(re.findall(r"^<table", md, flags=re.M))
    if html.returncode != 0:
        problems.append("cmark-gfm exit %d" % html.returncode)
    if gfm_tables < count:
        problems.append("%d GFM tables for %d recognised" % (gfm_tables, count))
    plain = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True).stdout
    score = f1(markdown_words(md), words(plain))
    if score < 0.9:
        problems.append("word F1 %.3f" % score)
    if count:
        if "ok" not in answers[2] or answers[2]["ok"] != count:
            problems.append("export answered %r for a count of %d" % (answers[2], count))
        else:
            subprocess.run([TOOL, "tables", pdf, "--xlsx", xlsx_verb], capture_output=True)
            ours = cells(xlsx_cmd)
            if len(ours) != count:
                problems.append("%d sheets for %d tables" % (len(ours), count))
            if ours != cells(xlsx_verb):
                problems.append("workbook differs from tables --xlsx")
    elif answers[2].get("error") != "no-tables-found: no tables were recognised in this document.":
        problems.append("export without tables answered %r" % answers[2])
    print("%s: %s tables %d, read back %d (%d as HTML), word F1 %.3f%s" % (
        name, "FAIL" if problems else "ok", count, gfm_tables, html_tables, score, ("; " + "; ".join(problems)) if problems else ""))
    failures += bool(problems)
print("%d of %d documents failed" % (failures, len(sys.argv) - 2))
sys.exit(1 if failures else 0)
