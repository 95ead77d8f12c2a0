#!/usr/bin/python3
"""Callgrind instructions of building the line models' inputs, against
extract_blocks, per page.

    vectors_cost.py PDF... [--tool PATH] [--out DIR]

Runs `folivane-tool learned-dump PDF --labels EMPTY --model caption_lines`
under callgrind (--separate-threads=yes): with no labels every page's
vectors are built and none is written. extract_blocks is the main thread's
inclusive cost of PdfDocument::extract_blocks plus every pool worker's
whole cost (workers run only its pages); the vectors are the inclusive
costs of what the line vectors, page style, line rows and caption rows add
on top of the page words and text lines: page_style_on_grouped,
vectors_from_parts, page_rows and page_caption_rows_on_rows. Prints one
line per document and the totals.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

PARTS = ("pdf_engine::learned::style::page_style_on_grouped(",
         "pdf_engine::learned::vectors_from_parts(",
         "pdf_engine::learned::heading_lines::page_rows(",
         "pdf_engine::learned::captions::page_caption_rows_on_rows(")
EXTRACT = "pdf_engine::document::PdfDocument::extract_blocks(pdf_engine::blocks::ExtractOptions const&) const ["


def inclusive(path):
    """Function name -> inclusive instructions, and the file's total."""
    out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                         capture_output=True, text=True).stdout
    costs, total = {}, 0
    for line in out.splitlines():
        m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(\S.*)$", line)
        if not m:
            continue
        n = int(m.group(1).replace(",", ""))
        name = m.group(2)
        if name.startswith("PROGRAM TOTALS"):
            total = n
            continue
        name = name.split(":", 1)[1] if name.startswith("???:") else name
        costs[name] = costs.get(name, 0) + n
    return costs, total


def pick(costs, prefix):
    return sum(v for k, v in costs.items() if k.startswith(prefix))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("pdfs", nargs="+")
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "../../build/ci/bin/folivane-tool"))
    a = ap.parse_args()
    sums = [0, 0, 0]
    with tempfile.TemporaryDirectory() as work:
        empty = os.path.join(work, "empty.jsonl")
        open(empty, "w").close()
        for pdf in a.pdfs:
            prefix = os.path.join(work, "cg")
            r = subprocess.run(["valgrind", "--tool=callgrind", "--separate-threads=yes",
                                f"--callgrind-out-file={prefix}", a.tool, "learned-dump", pdf, "--labels", empty,
                                "--model", "caption_lines", os.path.join(work, "t")],
                               capture_output=True, text=True)
            m = re.search(r"(\d+) pages whose words differ", r.stdout)
            if r.returncode != 0 or not m:
                print(f"vectors_cost.py: {pdf}: {r.stderr[-300:]}", file=sys.stderr)
                continue
            pages = int(m.group(1))
            files = sorted(glob.glob(prefix + "-*"))
            extract = vectors = 0
            for i, f in enumerate(files):
                costs, total = inclusive(f)
                if f.endswith("-01"):  # the main thread
                    extract += pick(costs, EXTRACT)
                    vectors += sum(pick(costs, p) for p in PARTS)
                else:
                    extract += total
                os.remove(f)
            sums = [sums[0] + pages, sums[1] + extract, sums[2] + vectors]
            share = 100 * vectors / extract if extract else float("nan")
            print(f"{os.path.basename(pdf)}\t{pages} pages\textract_blocks {extract / max(pages, 1):,.0f}/page"
                  f"\tvectors {vectors / max(pages, 1):,.0f}/page\t{share:.2f} %", flush=True)
    pages, extract, vectors = sums
    if pages:
        print(f"all\t{pages} pages\textract_blocks {extract / pages:,.0f}/page\tvectors {vectors / pages:,.0f}/page"
              f"\t{100 * vectors / extract:.2f} %")


if __name__ == "__main__":
    main()
