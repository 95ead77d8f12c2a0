#!/usr/bin/python3
"""The table and Markdown exports read back by independent readers.

usage: export_readback.py FOLIVANE_TOOL

Documents are made here: a ruled table with figures, codes and a blank cell;
a table running over two pages whose second part repeats the header; a page
with no text. `tables --xlsx` is read back with openpyxl (sheet names, which
cells are numbers and which strings, blank cells, one sheet for the continued
table with its header once), `markdown -o` with cmark, and the scanned page
must give the exports' messages without writing anything. The application's
export commands (through `invoke`) must write what the verbs write. Last, an export
onto a file in a folder the user may not write to must fail and leave the old
file as it was (run as a user without write access: "nobody" when we are
root).
"""
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

import openpyxl

TOOL = os.path.abspath(sys.argv[1])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def pdf(pages):
    objs = []

    def add(s):
        objs.append(s)
        return len(objs)

    font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    pages_id = add(None)
    kids = []
    for c in pages:
        st = add("<< /Length %d >>\nstream\n%s\nendstream" % (len(c), c))
        kids.append(add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /H %d 0 R >> >> "
                        "/Contents %d 0 R >>" % (pages_id, font, st)))
    objs[pages_id - 1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids))
    cat = add("<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    out = b"%PDF-1.7\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (i + 1, o)).encode()
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode()
    for o in offsets:
        out += ("%010d 00000 n \n" % o).encode()
    out += ("trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, cat, xref)).encode()
    return out


def line(x, y, text):
    return "BT /H 10 Tf %d %d Td (%s) Tj ET\n" % (x, y, text)


def table(rows, top, paragraph=None):
    c = line(50, top + 40, paragraph) if paragraph else ""
    for r, row in enumerate(rows):
        for k, text in enumerate(row):
            if text:
                c += line(50 + 150 * k, top - 15 * r, text)
    return c


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True)


work = tempfile.mkdtemp(prefix="export-readback-")
try:
    cells = [("Item", "Amount", "Code"), ("Mass", "0.5", "007"), ("Length", "-12.75", "0123"),
             ("Width", "1.2.3", "1234567890123456"), ("Height", "", "42")]
    figures = os.path.join(work, "figures.pdf")
    open(figures, "wb").write(pdf([table(cells, 680, "The measurements are given in the table below.") +
                                   "50 600 400 0.5 re f\n"]))
    head = ("Item", "Amount", "Code")
    part1 = table([head] + [("Row %d" % i, "%d.5" % i, "0%d" % i) for i in range(1, 40)], 700,
                  "The measurements are listed in the table below, one per row.")
    part2 = table([head] + [("Row %d" % i, "%d.5" % i, "0%d" % i) for i in range(40, 60)], 740)
    continued = os.path.join(work, "continued.pdf")
    open(continued, "wb").write(pdf([part1, part2]))
    scanned = os.path.join(work, "scanned.pdf")
    open(scanned, "wb").write(pdf(["0 0 1 rg 50 50 400 600 re f"]))

    # The workbook of the figures table.
    out = os.path.join(work, "figures.xlsx")
    r = run("tables", figures, "--xlsx", out)
    check(r.returncode == 0, "tables --xlsx figures.pdf: %s" % r.stderr.strip())
    wb = openpyxl.load_workbook(out)
    check(wb.sheetnames == ["Table 1 (p1)"], "sheet names %s" % wb.sheetnames)
    rows = [list(row) for row in wb.worksheets[0].iter_rows(values_only=True)]
    want = [["Item", "Amount", "Code"], ["Mass", 0.5, "007"], ["Length", -12.75, "0123"],
            ["Width", "1.2.3", "1234567890123456"], ["Height", None, 42]]
    check(rows == want, "cells read back %s" % rows)
    for row in rows:
        for value in row:
            check(value is None or isinstance(value, (str, float, int)), "cell type of %r" % (value,))
    check(isinstance(rows[1][1], float) and isinstance(rows[3][2], str), "0.5 a number, 16 digits a string")

    # A table over two pages: one sheet, the header once, rows without a gap.
    out = os.path.join(work, "continued.xlsx")
    r = run("tables", continued, "--xlsx", out)
    check(r.returncode == 0, "tables --xlsx continued.pdf: %s" % r.stderr.strip())
    wb = openpyxl.load_workbook(out)
    check(wb.sheetnames == ["Table 1 (p1)"], "continued: sheet names %s" % wb.sheetnames)
    rows = [list(row) for row in wb.worksheets[0].iter_rows(values_only=True)]
    check(len(rows) == 60 and rows[0] == list(head) and [row for row in rows if row == list(head)] == [list(head)],
          "continued: %d rows, header rows %d" % (len(rows), rows.count(list(head))))
    check(rows[39] == ["Row 39", 39.5, "039"] and rows[40] == ["Row 40", 40.5, "040"], "continued rows %s" % rows[38:42])

    # Markdown, read back by cmark: a paragraph and the table.
    md = os.path.join(work, "figures.md")
    r = run("markdown", figures, "-o", md)
    check(r.returncode == 0, "markdown -o: %s" % r.stderr.strip())
    html = subprocess.run(["cmark-gfm", "--unsafe", "-e", "table", md], capture_output=True, text=True).stdout
    check("<p>The measurements are given in the table below.</p>" in html and "<td>1234567890123456</td>" in html,
          "markdown read back: %s" % html)

    # The same exports through the application's commands: the workbook of
    # a count and the export after it holds the cells of `tables --xlsx`,
    # and the Markdown file is the one `markdown -o` writes.
    via = os.path.join(work, "via-command.xlsx")
    md_via = os.path.join(work, "VIA-COMMAND.MD")
    r = run("invoke", "--open", figures, "count_document_tables", "{}",
            "export_tables_to_xlsx", json.dumps({"outputPath": via}),
            "export_as_markdown", json.dumps({"outputPath": md_via}))
    answers = [json.loads(line) for line in r.stdout.splitlines()]
    check(r.returncode == 0 and [a.get("ok", a.get("error")) for a in answers] == [1, 1, None],
          "invoke exports: %r %r" % (r.stdout, r.stderr))
    by_command = [list(row) for row in openpyxl.load_workbook(via).worksheets[0].iter_rows(values_only=True)]
    by_verb = [list(row) for row in openpyxl.load_workbook(os.path.join(work, "figures.xlsx")).worksheets[0]
               .iter_rows(values_only=True)]
    check(openpyxl.load_workbook(via).sheetnames == ["Table 1 (p1)"] and by_command == by_verb,
          "command workbook %s, verb workbook %s" % (by_command, by_verb))
    check(open(md_via, "rb").read() == open(md, "rb").read(), "export_as_markdown differs from markdown -o")
    r = run("invoke", "--open", figures, "export_as_markdown", json.dumps({"outputPath": os.path.join(work, "x.pdf")}))
    check(r.returncode != 0 and "Unsupported file extension '.pdf'. Allowed: md" in r.stdout + r.stderr
          and "export: " not in r.stderr, "a refused path: %r %r" % (r.stdout, r.stderr))
    r = run("invoke", "--open", scanned, "--keep-going", "count_document_tables", "{}",
            "export_tables_to_xlsx", json.dumps({"outputPath": os.path.join(work, "none.xlsx")}))
    answers = [json.loads(line) for line in r.stdout.splitlines()]
    check([a.get("ok", a.get("error")) for a in answers] ==
          [0, "no-tables-found: no tables were recognised in this document."], "scanned via commands: %r" % r.stdout)
    check(not os.path.exists(os.path.join(work, "none.xlsx")), "scanned via commands: a workbook was written")

    # A page without text: the messages, and nothing written.
    before = sorted(os.listdir(work))
    r = run("tables", scanned, "--xlsx", os.path.join(work, "scanned.xlsx"))
    check(r.returncode == 1 and r.stderr.strip() ==
          "folivane-tool tables: no-tables-found: no tables were recognised in this document.", "scanned tables: %r" % r.stderr)
    check(sorted(os.listdir(work)) == before, "scanned: a file was written")

    # A folder the user may not write to, holding the old file.
    locked = os.path.join(work, "locked")
    os.mkdir(locked)
    old_md = os.path.join(locked, "old.md")
    old_xlsx = os.path.join(locked, "old.xlsx")
    open(old_md, "w").write("old markdown")
    open(old_xlsx, "w").write("old workbook")
    os.chmod(old_md, 0o644)
    os.chmod(old_xlsx, 0o644)
    os.chmod(locked, 0o555)
    os.chmod(work, 0o755)
    for f in (figures,):
        os.chmod(f, 0o644)
    prefix = []
    if os.geteuid() == 0:
        runuser = shutil.which("runuser")
        # A checkout under a private folder keeps the program out of
        # nobody's reach; the case then cannot run.
        if runuser and subprocess.run([runuser, "-u", "nobody", "--", "test", "-x", TOOL]).returncode == 0:
            prefix = [runuser, "-u", "nobody", "--"]
    if os.geteuid() != 0 or prefix:
        home = tempfile.mkdtemp(prefix="export-readback-home-")
        os.chmod(home, 0o777)
        env = dict(os.environ, HOME=home, XDG_STATE_HOME=home)
        r = subprocess.run(prefix + [TOOL, "markdown", figures, "-o", old_md], capture_output=True, text=True, env=env)
        check(r.returncode == 1 and r.stderr.startswith("folivane-tool markdown: Failed to save Markdown file: "),
              "locked markdown: %d %r" % (r.returncode, r.stderr))
        r = subprocess.run(prefix + [TOOL, "tables", figures, "--xlsx", old_xlsx], capture_output=True, text=True,
                           env=env)
        check(r.returncode == 1 and r.stderr.startswith("folivane-tool tables: Failed to save Excel file: "),
              "locked workbook: %d %r" % (r.returncode, r.stderr))
        check(open(old_md).read() == "old markdown" and open(old_xlsx).read() == "old workbook",
              "locked: the old files changed")
        check(sorted(os.listdir(locked)) == ["old.md", "old.xlsx"], "locked: %s" % os.listdir(locked))
        shutil.rmtree(home, ignore_errors=True)
    else:
        print("note: the locked-folder case needs runuser to drop root and a program nobody can run; skipped")
    os.chmod(locked, 0o755)
finally:
    shutil.rmtree(work, ignore_errors=True)

print("all cases pass" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
