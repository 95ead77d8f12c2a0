#!/usr/bin/python3
"""`folivane-tool xlsx` read back by openpyxl and LibreOffice Calc.

usage: xlsx_checks.py FOLIVANE_TOOL

Three HTML pages (a table of mixed cells; prose; two tables with a paragraph
between them) are printed to PDF by LibreOffice. The workbook must hold the
sheets "Page 1", "Page 3 Table 1" and "Page 3 Table 2" with every cell's type
and value as the number rules give them (openpyxl), the same cells through
LibreOffice's CSV export (text cells quoted), columns 15 characters wide, and
LibreOffice's own creation date. A Ghostscript-made PDF carries its date
too; a 600-page document made with qpdf converts its first 500 pages, is
reported with 100 left out, and (having no date) gets 1970-01-01T00:00:01Z.
Two exports of one file are identical. A table whose figures are set flush
right, of one to seven digits, keeps each column of figures in one sheet
column. Exits 77 when a reader is missing.
"""
import datetime
import json
import os
import re
import subprocess
import sys

from office_checks import check, finish, scratch, skip, skip_without

TOOL = os.path.abspath(sys.argv[1])
skip_without("soffice", "qpdf", "gs", "pdfinfo")
try:
    import openpyxl
except ImportError:
    skip("openpyxl")

work, env = scratch("xlsx-checks-")

# Label, value, note: the value column holds the cases; the note keeps every
# line at two columns or more, so a blank value does not end the table.
CASES = [
    ("1,234.56", 1234.56), ("$1,000", 1000.0), ("12 €", 12.0), ("50%", 0.5), ("50 %", 0.5), ("(42)", -42.0),
    ("( 42 )", "( 42 )"), ("-7", -7.0), ("USD 5", "USD 5"), ("$", "$"), ("   ", None), ("1.234,56", "1.234,56"),
    ("007", "007"), ("inf", "inf"), ("NaN", "NaN"),
]


def table(rows):
    # Fixed column widths: the tables of one page share their columns.
    cells = "".join(f'<tr><td width="160">{a}</td><td width="160">{b}</td><td width="160">{c}</td></tr>'
                    for a, b, c in rows)
    return f'<table border="1" cellpadding="4">{cells}</table>'


page1 = "<p>Figures</p>" + table([(f"case{i}", v, "n") for i, (v, _) in enumerate(CASES)])
page2 = "<p>A page of prose and no table at all.</p><p>It goes on for a second line.</p>"
page3 = (table([("alpha", "10", "x"), ("beta", "20", "y")]) + "<p>Between the tables</p>" +
         table([("gamma", "30", "z"), ("delta", "007", "w")]))
# Figures set flush right: their left edges move with their digits.
FLUSH_RIGHT = [("Net revenues", "28,461", "12,357"), ("Costs", "41,102", "9,753"), ("Tax", "9", "-144"),
               ("Total", "1,234,567", "1.5")]
page4 = ('<table cellpadding="4">' + "".join(
    f'<tr><td width="160">{a}</td><td width="120" align="right">{b}</td><td width="120" align="right">{c}</td></tr>'
    for a, b, c in FLUSH_RIGHT) + "</table>")
for n, body in enumerate((page1, page2, page3, page4), 1):
    with open(os.path.join(work, f"p{n}.html"), "w", encoding="utf-8") as f:
        f.write(f'<html><head><meta charset="utf-8"></head><body>{body}</body></html>')
# Opened as a Writer document: the HTML filter of Writer/Web prints a blank first page.
subprocess.run(["soffice", "--headless", "--norestore", "--infilter=HTML (StarWriter)", "--convert-to",
                "pdf:writer_pdf_Export", "--outdir", work] +
               [os.path.join(work, f"p{n}.html") for n in (1, 2, 3, 4)],
               cwd=work, env=env, capture_output=True, timeout=300)
doc = os.path.join(work, "tables.pdf")
subprocess.run(["qpdf", "--empty", "--pages"] + [os.path.join(work, f"p{n}.pdf") for n in (1, 2, 3)] + ["--", doc],
               check=True)
# qpdf keeps no /Info of its inputs: the first page's LibreOffice /Info goes back in.
lo_pdf = os.path.join(work, "p1.pdf")


def xlsx(pdf, out):
    run = subprocess.run([TOOL, "xlsx", pdf, out], capture_output=True, text=True)
    check(run.returncode == 0, f"xlsx {os.path.basename(pdf)}: {run.stderr.strip()}")
    return json.loads(run.stdout) if run.returncode == 0 else {}


def created(path):
    return openpyxl.load_workbook(path).properties.created


def pdf_created(pdf):
    # pdfinfo's ISO date, as UTC.
    out = subprocess.run(["pdfinfo", "-isodates", pdf], capture_output=True, text=True).stdout
    m = re.search(r"^CreationDate:\s+(\S+)", out, re.M)
    when = datetime.datetime.fromisoformat(m.group(1).replace("Z", "+00:00"))
    return when.astimezone(datetime.timezone.utc).replace(tzinfo=None)


# ---- cells, sheets and widths ------------------------------------------------
book = os.path.join(work, "tables.xlsx")
report = xlsx(doc, book)
wb = openpyxl.load_workbook(book)
check(wb.sheetnames == ["Page 1", "Page 3 Table 1", "Page 3 Table 2"], f"sheet names {wb.sheetnames}")
check([s["name"] for s in report.get("sheets", [])] == wb.sheetnames, f"the tool's sheets {report}")
check(report.get("pages_converted") == 3 and report.get("pages_left_out") == 0, f"pages {report}")
expected = {
    "Page 1": [[f"case{i}", v, "n"] for i, (_, v) in enumerate(CASES)],
    "Page 3 Table 1": [["alpha", 10.0, "x"], ["beta", 20.0, "y"]],
    "Page 3 Table 2": [["gamma", 30.0, "z"], ["delta", "007", "w"]],
}
for name, ws in zip(wb.sheetnames, wb.worksheets):
    rows = [list(r) for r in ws.iter_rows(values_only=True)]
    want = expected.get(name)
    check(rows == want, f"{name}: cells {rows} != {want}")
    for row in rows:
        for v in row:
            check(v is None or isinstance(v, (float, int, str)), f"{name}: cell type {type(v)}")
            check(not isinstance(v, bool), f"{name}: boolean cell")
    widths = {}
    for dim in ws.column_dimensions.values():
        if dim.customWidth:
            for c in range(dim.min, dim.max + 1):
                widths[c] = dim.width
    widths = [widths.get(c) for c in range(1, ws.max_column + 1)]
    # 15 character units, as the writer stores them (with its padding).
    check(all(w is not None and abs(w - 15.7109375) < 1e-9 for w in widths), f"{name}: widths {widths}")
    numbers = sum(isinstance(v, (int, float)) for r in rows for v in r)
    print(f"{name}: {len(rows)} x {ws.max_column}, {numbers} numbers")

# The same cells through LibreOffice Calc's CSV export, one file a sheet.
subprocess.run(["soffice", "--headless", "--norestore", "--convert-to",
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false,false,false,-1", "--outdir", work,
                book], cwd=work, env=env, capture_output=True, timeout=300)


def csv_fields(line):
    # [(text, quoted)] of one CSV line.
    out, i = [], 0
    while i <= len(line):
        if i < len(line) and line[i] == '"':
            j, text = i + 1, ""
            while True:
                k = line.index('"', j)
                text += line[j:k]
                if k + 1 < len(line) and line[k + 1] == '"':
                    text += '"'
                    j = k + 2
                    continue
                i = k + 2
                break
            out.append((text, True))
        else:
            k = line.find(",", i)
            k = len(line) if k < 0 else k
            out.append((line[i:k], False))
            i = k + 1
    return out


for name, want in expected.items():
    path = os.path.join(work, f"tables-{name}.csv")
    check(os.path.exists(path), f"LibreOffice CSV of {name}")
    if not os.path.exists(path):
        continue
    with open(path, encoding="utf-8") as f:
        got = []
        for line in f.read().splitlines():
            row = []
            for text, quoted in csv_fields(line):
                row.append(text if quoted else (float(text) if text else None))
            got.append(row)
    check(got == want, f"LibreOffice {name}: {got} != {want}")

# ---- figures set flush right -----------------------------------------------
flush_book = os.path.join(work, "flush.xlsx")
xlsx(os.path.join(work, "p4.pdf"), flush_book)
flush = [list(r) for r in openpyxl.load_workbook(flush_book).worksheets[0].iter_rows(values_only=True)]
want = [[a, float(b.replace(",", "")), float(c.replace(",", ""))] for a, b, c in FLUSH_RIGHT]
check(flush == want, f"figures set flush right: cells {flush} != {want}")
print(f"figures set flush right: {len(flush)} x {len(flush[0]) if flush else 0}")

# ---- creation dates and determinism ----------------------------------------
again = os.path.join(work, "again.xlsx")
xlsx(doc, again)
check(open(book, "rb").read() == open(again, "rb").read(), "two exports are identical")

lo_book = os.path.join(work, "lo.xlsx")
xlsx(lo_pdf, lo_book)
check(created(lo_book) == pdf_created(lo_pdf), f"LibreOffice date {created(lo_book)} != {pdf_created(lo_pdf)}")
with open(os.path.join(work, "page.ps"), "w") as f:
    f.write("%!PS\n/Helvetica findfont 12 scalefont setfont 72 700 moveto (Ghostscript) show showpage\n")
gs_pdf = os.path.join(work, "gs.pdf")
subprocess.run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", f"-sOutputFile={gs_pdf}",
                os.path.join(work, "page.ps")], check=True)
gs_book = os.path.join(work, "gs.xlsx")
xlsx(gs_pdf, gs_book)
check(created(gs_book) == pdf_created(gs_pdf), f"Ghostscript date {created(gs_book)} != {pdf_created(gs_pdf)}")
print(f"creation dates: LibreOffice {created(lo_book)}, Ghostscript {created(gs_book)}")

# ---- 600 pages ---------------------------------------------------------------
big = os.path.join(work, "600.pdf")
subprocess.run(["qpdf", "--empty", "--pages"] + [doc] * 200 + ["--", big], check=True)
big_report = xlsx(big, os.path.join(work, "600.xlsx"))
check(big_report.get("pages_converted") == 500 and big_report.get("pages_left_out") == 100, f"600 pages {big_report}")
sheets = [s["name"] for s in big_report.get("sheets", [])]
check(all(int(re.match(r"Page (\d+)", s).group(1)) <= 500 for s in sheets), "no sheet past page 500")
check(created(os.path.join(work, "600.xlsx")) == datetime.datetime(1970, 1, 1, 0, 0, 1),
      "a document without a date gets 1970-01-01T00:00:01")
xlsx(big, os.path.join(work, "600b.xlsx"))
check(open(os.path.join(work, "600.xlsx"), "rb").read() == open(os.path.join(work, "600b.xlsx"), "rb").read(),
      "two exports of a document without a date are identical")
print(f"600 pages: {big_report.get('pages_converted')} converted, {big_report.get('pages_left_out')} left out, "
      f"{len(sheets)} sheets")

finish(work)
