#!/usr/bin/python3
"""Filled form values in the Word, PowerPoint and Excel exports, read back by
LibreOffice and poppler.

usage: form_values_office_checks.py FOLIVANE_TOOL

A page with a heading in its content and four empty text fields in two rows
of two is filled by `folivane-tool forms-fill`, which writes the values and
their appearances. The values are drawn only by the widgets' appearances, not
by the page's content: each export (docx, pptx, xlsx) of the filled file,
printed to PDF by LibreOffice, must hold every value in pdftotext's text, and
the two rows, which stand as a table, must be the workbook's one table. The
export of the unfilled file holds none of them. A text box put on the
unfilled page with the application's Add Text command (FreeText
annotations, whose text only their appearances draw), four in two rows of
two, must reach each export as pdftotext reads them on the page. Exits 77 when a reader is missing.
"""
import json
import os
import subprocess
import sys

from office_checks import check, finish, pdf_bytes, scratch, skip_without

TOOL = os.path.abspath(sys.argv[1])
skip_without("soffice", "pdftotext")

work, env = scratch("form-values-checks-")

VALUES = {"first1": "Zebulon", "last1": "Quartz", "first2": "Yolanda", "last2": "Brisk"}
# Text boxes in two rows of two, a table of their own.
TEXT_BOXES = {(72, 600): "Approved", (300, 600): "Wilhelmina", (72, 570): "Checked", (300, 570): "Bartholomew"}


def form_pdf():
    content = b"BT /F1 14 Tf 72 740 Td (Applicants) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R] "
        b"/DR << /Font << /Helv 4 0 R >> >> /DA (/Helv 10 Tf 0 g) >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R "
        b"/Resources << /Font << /F1 4 0 R >> >> /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    for name, rect in (("first1", b"72 690 250 710"), ("last1", b"300 690 478 710"),
                       ("first2", b"72 660 250 680"), ("last2", b"300 660 478 680")):
        objects.append(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (%s) /Rect [%s] /F 4 /P 3 0 R "
                       b"/DA (/Helv 10 Tf 0 g) >>" % (name.encode(), rect))
    objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    path = os.path.join(work, "form.pdf")
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects, 1))
    return path


def export(pdf, kind, tag):
    """The KIND export of PDF (the name TAG): its path and report (None when
    the export failed)."""
    out = os.path.join(work, f"{tag}-{kind}.{kind}")
    run = subprocess.run([TOOL, kind, pdf, out], capture_output=True, text=True)
    check(run.returncode == 0, f"{kind} of {tag}: {run.stderr.strip()}")
    return out, json.loads(run.stdout) if run.returncode == 0 else None


def printed_text(export, kind, tag):
    """pdftotext of LibreOffice's PDF of an export."""
    printed = os.path.splitext(export)[0] + ".pdf"
    check(os.path.exists(printed), f"LibreOffice printed the {kind} of {tag}")
    if not os.path.exists(printed):
        return ""
    return subprocess.run(["pdftotext", printed, "-"], capture_output=True, text=True).stdout


blank = form_pdf()
filled = os.path.join(work, "filled.pdf")
run = subprocess.run([TOOL, "forms-fill", blank, "--out", filled] + [f"{k}={v}" for k, v in VALUES.items()],
                     capture_output=True, text=True)
check(run.returncode == 0, f"forms-fill: {run.stderr.strip()}")
boxed = os.path.join(work, "boxed.pdf")
commands = []
for (x, y), text in TEXT_BOXES.items():
    commands += ["add_free_text_annotation",
                 json.dumps({"pageIndex": 0, "rect": [x, y, x + 170, y + 20], "text": text, "fontSize": 10})]
box = subprocess.run([TOOL, "invoke", "--open", blank, "--save", boxed] + commands, capture_output=True, text=True)
check(box.returncode == 0 and os.path.exists(boxed), f"add_free_text_annotation: {box.stderr.strip()[-300:]}")
if os.path.exists(boxed):
    on_page = subprocess.run(["pdftotext", boxed, "-"], capture_output=True, text=True).stdout
    for text in TEXT_BOXES.values():
        check(text in on_page, f"pdftotext reads the text box {text} on the page: {on_page!r}")
if run.returncode == 0:
    sources = [("filled", filled), ("blank", blank)] + ([("boxed", boxed)] if os.path.exists(boxed) else [])
    exports = {(tag, kind): export(pdf, kind, tag) for tag, pdf in sources for kind in ("docx", "pptx", "xlsx")}
    # One LibreOffice start prints every export: each file is loaded and
    # printed on its own, and a start costs more than a file's print.
    made = [out for out, report in exports.values() if report is not None]
    subprocess.run(["soffice", "--headless", "--norestore", "--convert-to", "pdf", "--outdir", work] + made,
                   cwd=work, env=env, capture_output=True, timeout=600)
    for (tag, kind), (out, report) in exports.items():
        text = printed_text(out, kind, tag) if report is not None else ""
        if tag == "filled":
            for value in VALUES.values():
                check(value in text, f"{kind}: the filled value {value} in LibreOffice's print: {text[:300]!r}")
            if kind == "docx":
                check("Applicants" in text, f"docx: the page's own text stays: {text[:300]!r}")
            if kind == "xlsx":
                sheets = (report or {}).get("sheets", [])
                check([(s["name"], s["rows"]) for s in sheets] == [("Page 1", 2)],
                      f"xlsx: the two rows of fields make the one table: {sheets}")
        elif tag == "boxed":
            for box_text in TEXT_BOXES.values():
                check(box_text in text, f"{kind}: the text box {box_text} in LibreOffice's print: {text[:300]!r}")
        else:
            for value in VALUES.values():
                check(value not in text, f"{kind} of the unfilled form: no {value}")

finish(work)
