#!/usr/bin/python3
"""Reading order of the DOCX export against pdftotext, for one or more builds.

usage: docx_order.py [--last N] [--soffice] TOOL[,TOOL...] [PDF[@PAGE[@X,...]]...]

For each document (default: 32 files of the development corpus, under
$FOLIVANE_CORPUS) its first N pages (default 8, cut with qpdf) go through
`TOOL docx`; the package's text is read straight from word/document.xml in
body order (paragraphs, and table cells row by row, cell by cell), no
LibreOffice in between. Its words are compared in order with pdftotext's
(its default reading order, which reads a page's columns one after the
other) of the same pages:

  order  2 * LCS / (ours + theirs) over the word sequences: a word out of
         place costs as much as a word missing, so columns read a line of
         each in turn score low even when every word is there
  bag    word F1 as a multiset, order-blind, for comparison

PDF@PAGE takes that page alone, and compares with pdftotext -layout of it
instead: its lines keep a table's rows together. PDF@PAGE@X1,X2,... cuts
the page at those x (points) into columns and compares with the columns'
pdftotext -layout one after the other, each column's words in one run.
--soffice reads the package through LibreOffice (soffice --convert-to txt)
instead of its XML.

One line per document, one column pair per tool, and the mean over the
documents. Words are compared after NFKC and case folding; pdftotext's
hyphenated line ends are joined as the export joins them.
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import zipfile
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "structure"))
from word_order import lcs  # noqa: E402

DEFAULT = """
real/texlive-formats-extra/hitexman.pdf real/swig4.0-doc/SWIGDocumentation.pdf real/octave-doc/refcard-a4.pdf
real/octave-doc/refcard-legal.pdf real/db5.3-doc/libtp_usenix.pdf real/graphviz-doc/dotguide.pdf
real/jmeter-help/jmeter_tutorial.pdf real/npm-pdftron-samples/financial.pdf real/r-doc-pdf/R-data.pdf
real/glpk-doc/graphs.pdf real/juce-modules-source-data/VST3_Usage_Guidelines.pdf real/npm-pdf-parse/01-valid.pdf
real/libimage-exiftool-perl/MIE1.1-20070121.pdf real/texlive-lang-european/latin7x.pdf
real/pari-doc/refcard-ell.pdf real/pari-doc/users.pdf real/texlive-base/luaharfbuzz.pdf
real/debian-history/ real/sqlite3-doc/ real/asymptote-doc/ real/gutenprint-doc/ real/texlive-latex-extra-doc/
real/texlive-pictures-doc/ real/tipa-doc/ real/context/ real/axiom-doc/ real/docbook-dsssl/ real/texlive-publishers/
real/texlive-lang-greek/ real/racket-common/ real/simbody-doc/ real/texlive-metapost-doc/
""".split()

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
WORD = re.compile(r"[^\W_]+", re.UNICODE)


def words(text):
    text = re.sub(r"(\w)-\n(\w)", r"\1\2", unicodedata.normalize("NFKC", text))
    return [w.casefold() for w in WORD.findall(text)]


def docx_text(path):
    body = ElementTree.fromstring(zipfile.ZipFile(path).read("word/document.xml")).find(W + "body")
    out = []

    def paragraph(p):
        return "".join(t.text or "" for t in p.iter(W + "t"))

    for element in body:
        if element.tag == W + "p":
            out.append(paragraph(element))
        elif element.tag == W + "tbl":
            for cell in element.iter(W + "tc"):
                out.append(" ".join(paragraph(p) for p in cell.iter(W + "p")))
    return "\n".join(out)


def soffice_text(path, work):
    subprocess.run(["soffice", "--headless", "--norestore", "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                    work, path], cwd=work, env=dict(os.environ, HOME=work), capture_output=True, timeout=300)
    txt = os.path.splitext(path)[0] + ".txt"
    return open(txt, encoding="utf-8", errors="replace").read() if os.path.exists(txt) else ""


def layout_text(pdf, cuts):
    """pdftotext -layout of the one page, column by column at the x of `cuts`."""
    if not cuts:
        return subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                              errors="replace").stdout
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    width, height = (float(v) for v in re.search(r"Page size: +([\d.]+) x ([\d.]+)", info).groups())
    edges = [0.0] + cuts + [width]
    out = []
    for left, right in zip(edges, edges[1:]):
        out.append(subprocess.run(["pdftotext", "-layout", "-r", "72", "-x", str(int(left)), "-y", "0", "-W",
                                   str(int(right - left)), "-H", str(int(height) + 1), pdf, "-"],
                                  capture_output=True, text=True, errors="replace").stdout)
    return "\n".join(out)


def bag_f1(a, b):
    common = sum((collections.Counter(a) & collections.Counter(b)).values())
    return 2 * common / (len(a) + len(b)) if a or b else 1.0


def resolve(corpus, entry):
    path = os.path.join(corpus, entry)
    if os.path.isdir(path):
        pdfs = sorted(f for f in os.listdir(path) if f.endswith(".pdf"))
        return [os.path.join(path, pdfs[0])] if pdfs else []
    return [path] if os.path.exists(path) else []


def main(args):
    last, through_soffice = 8, False
    while args[:1] in (["--last"], ["--soffice"]):
        if args[0] == "--last":
            last = int(args[1])
            args = args[2:]
        else:
            through_soffice = True
            args = args[1:]
    if not args:
        sys.exit(__doc__)
    tools = [os.path.abspath(t) for t in args[0].split(",")]
    pdfs = args[1:]
    for tool in ("pdftotext", "pdfinfo", "qpdf") + (("soffice",) if through_soffice else ()):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing")
            return 77
    if not pdfs:
        corpus = os.environ.get("FOLIVANE_CORPUS", "")
        if not os.path.isdir(corpus):
            print("SKIP: FOLIVANE_CORPUS names no folder")
            return 77
        pdfs = [p for entry in DEFAULT for p in resolve(corpus, entry)]
    work = tempfile.mkdtemp(prefix="docx-order-")
    totals = [[0.0, 0.0] for _ in tools]
    counted = 0
    print("document  " + "  ".join(f"order{n} bag{n}" for n in range(len(tools))))
    try:
        for n, entry in enumerate(pdfs):
            pdf, page, cuts = entry, None, []
            if "@" in entry:
                pdf, page, *rest = entry.split("@")
                cuts = [float(x) for x in rest[0].split(",")] if rest else []
            cut = os.path.join(work, f"{n}.pdf")
            pages = subprocess.run(["qpdf", "--show-npages", pdf], capture_output=True, text=True).stdout.strip()
            if not pages.isdigit():
                print(f"{pdf}: qpdf cannot read it")
                continue
            span = page if page else f"1-{min(last, int(pages))}"
            subprocess.run(["qpdf", pdf, "--pages", ".", span, "--", cut], capture_output=True)
            if not os.path.exists(cut):
                print(f"{pdf}: qpdf cannot cut it")
                continue
            if page:
                theirs = words(layout_text(cut, cuts))
            else:
                theirs = words(subprocess.run(["pdftotext", cut, "-"], capture_output=True, text=True,
                                              errors="replace").stdout)
            scores = []
            for k, tool in enumerate(tools):
                out = os.path.join(work, f"{n}-{k}.docx")
                run = subprocess.run([tool, "docx", cut, out], capture_output=True, text=True)
                if run.returncode != 0:
                    scores = None
                    print(f"{pdf}: export failed: {run.stderr.strip()[-200:]}")
                    break
                ours = words(soffice_text(out, work) if through_soffice else docx_text(out))
                total = len(ours) + len(theirs)
                scores.append((2 * lcs(theirs, ours) / total if total else 1.0, bag_f1(ours, theirs)))
            if scores is None:
                continue
            counted += 1
            for k, (order, bag) in enumerate(scores):
                totals[k][0] += order
                totals[k][1] += bag
            name = os.path.relpath(pdf, os.environ.get("FOLIVANE_CORPUS", "/")) + (f" p{page}" if page else "")
            print(f"{name}  " + "  ".join(f"{o:.4f} {b:.4f}" for o, b in scores), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if counted:
        print(f"mean of {counted}  " + "  ".join(f"{o / counted:.4f} {b / counted:.4f}" for o, b in totals))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
