#!/usr/bin/python3
"""Completes the ground truth of a converted batch (run by build.sh).

For each OUT/src/NAME.json with its OUT/tagged/NAME.pdf:
  - cross-checks the texts of headings, list items and table cells against
    `pdfinfo -struct-text` of the tagged twin; a document under 95 % agreement
    is dropped and listed in OUT/dropped.tsv with its reason;
  - gives each element the page (from 1) that prints it, from `pdftotext -f N -l N`;
  - lists the running header and footer text of each page;
  - writes OUT/gt/NAME.json (elements with pages) and OUT/gt/NAME.md.
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate import roman  # noqa: E402

WS = re.compile(r"\s+")


def collapse(s):
    return WS.sub(" ", s).strip()


def run(args):
    return subprocess.run(args, capture_output=True, text=True, errors="replace").stdout


def struct_texts(pdf):
    """Texts of H1..H6, LI and TD/TH elements of the structure tree, joined per kind."""
    out = run(["pdfinfo", "-struct-text", pdf])
    kinds = {"heading": [], "list": [], "cell": []}
    stack = []  # (indent, tag)
    for line in out.split("\n"):
        stripped = line.lstrip(" ")
        if not stripped or stripped.startswith("/"):
            continue
        indent = len(line) - len(stripped)
        if stripped.startswith('"'):
            text = stripped[1:-1] if stripped.endswith('"') else stripped[1:]
            tags = [t for _, t in stack]
            kind = None
            if any(re.fullmatch(r"H\d", t) for t in tags):
                kind = "heading"
            elif any(t in ("TD", "TH") for t in tags):
                kind = "cell"
            elif "LI" in tags:
                kind = "list"
            if kind:
                kinds[kind].append(text)
            continue
        tag = stripped.split(" ")[0].rstrip(":")
        while stack and stack[-1][0] >= indent:
            stack.pop()
        stack.append((indent, tag))
    return {k: collapse(" ".join(v)) for k, v in kinds.items()}


def cross_check(truth, pdf):
    found = struct_texts(pdf)
    checked = agreed = 0
    misses = []
    for el in truth["elements"]:
        if el["type"] == "heading":
            items = [("heading", el["text"])]
        elif el["type"] == "list_item":
            items = [("list", el["text"])]
        elif el["type"] == "table":
            items = [("cell", c["text"]) for c in el["cells"] if c["text"]]
        else:
            continue
        for kind, text in items:
            checked += 1
            if collapse(text) in found[kind]:
                agreed += 1
            elif len(misses) < 3:
                misses.append(f"{kind} '{text[:40]}'")
    share = agreed / checked if checked else 1.0
    return share, misses


def page_texts(pdf):
    info = run(["pdfinfo", pdf])
    m = re.search(r"^Pages:\s+(\d+)", info, re.M)
    count = int(m.group(1)) if m else 0
    # Content-stream order: LibreOffice writes text in flow order, columns included.
    return [collapse(run(["pdftotext", "-raw", "-f", str(p), "-l", str(p), pdf, "-"])) for p in range(1, count + 1)]


def probe(el):
    """A short text that finds the element on its page."""
    t = el["type"]
    if t == "table":
        texts = [c["text"] for c in el["cells"] if c["text"] and c["row"] == el["header_rows"]]
        texts = texts or [c["text"] for c in el["cells"] if c["text"]]
        return max(texts, key=len) if texts else None
    if t == "code":
        return collapse(el["lines"][0])[:40]
    if t == "footnote":
        # The note's own text, without the number in front of it.
        return collapse(el["text"][len(str(el["number"])):])[:40]
    if t == "contents_entry":
        return collapse(el["title"])[:40]
    text = el.get("text")
    return collapse(text)[:40] if text else None


CONTENTS_NUMBER = re.compile(r"[ .]*([0-9]+|[ivxlcdm]+)\b")


def assign_pages(truth, pages):
    pages = list(pages)
    current = 0
    for el in truth["elements"]:
        needle = probe(el)
        el["page"] = current + 1
        if not needle:
            continue
        for p in range(current, len(pages)):
            at = pages[p].find(needle)
            if at >= 0:
                el["page"] = p + 1
                if el["type"] != "footnote":
                    current = p
                if el["type"] == "contents_entry":
                    # The entry's text is what the page prints: the title, then past
                    # the dotted leader the page number. Blank it out so the
                    # heading it names is found on its own page, not here.
                    title = collapse(el["title"])
                    end = pages[p].find(title, at)
                    end = at + len(needle) if end < 0 else end + len(title)
                    m = CONTENTS_NUMBER.match(pages[p], end)
                    el["number"] = m.group(1) if m else None
                    if m:
                        end = m.end()
                    pages[p] = pages[p][:at] + " " * (end - at) + pages[p][end:]
                break
        else:
            el["page_found"] = False
    # A figure has no text: it stands on the page of its caption.
    els = truth["elements"]
    for el in els:
        if el["type"] == "contents_entry":
            # Checked against the page the heading was found on. The page
            # reference prints the arabic number even where the footer
            # counts in roman numerals.
            heading = els[el["heading"]]
            want = str(heading["page"])
            el["number_agrees"] = el.get("number") == want
            el["text"] = collapse(el["title"] + " " + (el.get("number") or want))
    for i, el in enumerate(els):
        if el["type"] == "figure" and i + 1 < len(els):
            el["page"] = els[i + 1]["page"]


def furniture(truth, pages):
    out = []
    for p, text in enumerate(pages, start=1):
        entry = {"page": p}
        if truth["header"]:
            entry["header"] = truth["header"]
        kind = truth["footer"]
        if kind:
            number = roman(p) if kind == "roman" else str(p)
            entry["footer"] = ("Page " + number) if kind == "page" else number
        out.append(entry)
    return out


def table_html(el):
    cells = {(c["row"], c["col"]): c for c in el["cells"]}
    lines = ["<table>"]
    for r in range(el["rows"]):
        row = ["<tr>"]
        for c in range(el["cols"]):
            cell = cells.get((r, c))
            if cell is None:
                continue  # covered by a span
            tag = "th" if cell["header"] else "td"
            attrs = ""
            if cell["colspan"] > 1:
                attrs += f' colspan="{cell["colspan"]}"'
            if cell["rowspan"] > 1:
                attrs += f' rowspan="{cell["rowspan"]}"'
            text = cell["text"].replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            row.append(f"<{tag}{attrs}>{text}</{tag}>")
        row.append("</tr>")
        lines.append("".join(row))
    lines.append("</table>")
    return "\n".join(lines)


def markdown(truth):
    """Ground-truth Markdown: body elements in order, footnotes at the end of their page."""
    chunks = []  # (text, is a list item)
    last_page = None
    list_stack = []  # (indent, marker width)
    pending_notes = []

    def close_page(next_page):
        """Ends the page being written before next_page (None: the document's
        end) with the notes it prints. A note stands at the foot of the page
        that prints it, which may come after the page of its citation:
        LibreOffice moves a note with no room left under its citation to the
        next page, and in a column section even to a later page that prints
        nothing else; such a page gets its own page note."""
        nonlocal last_page
        while True:
            for page, note in pending_notes:
                if page <= last_page:
                    chunks.append((note, False))
            pending_notes[:] = [(page, note) for page, note in pending_notes if page > last_page]
            later = [page for page, _ in pending_notes if next_page is None or page < next_page]
            if not later:
                break
            chunks.append((f"<!-- page {min(later) - 1} -->", False))
            last_page = min(later)
        if next_page is not None:
            chunks.append((f"<!-- page {next_page - 1} -->", False))

    for el in truth["elements"]:
        t = el["type"]
        if t == "figure":
            continue
        if t == "footnote":
            pending_notes.append((el["page"], el["text"]))
            continue
        if last_page is not None and el["page"] != last_page:
            close_page(el["page"])
            list_stack.clear()
        last_page = el["page"]
        if t == "heading":
            chunks.append(("#" * el["level"] + " " + el["text"], False))
            list_stack.clear()
        elif t == "list_item":
            del list_stack[min(len(list_stack), el["level"]):]
            indent = list_stack[-1][0] + list_stack[-1][1] if list_stack else 0
            marker = f"{el['ordinal']}. " if el["ordinal"] is not None else "- "
            chunks.append((" " * indent + marker + el["text"], True))
            list_stack.append((indent, len(marker)))
        elif t == "table":
            chunks.append((table_html(el), False))
            list_stack.clear()
        elif t == "code":
            chunks.append(("```\n" + "\n".join(el["lines"]) + "\n```", False))
            list_stack.clear()
        else:  # paragraph, caption, contents entry (the dot leader left out)
            chunks.append((el["text"], False))
            list_stack.clear()
    if last_page is not None:
        close_page(None)
    else:
        chunks.extend((note, False) for _, note in pending_notes)
    out = ""
    previous_item = False
    for text, item in chunks:
        if out:
            # Items of one list run stand on consecutive lines; a page note ends the run.
            out += "\n" if item and previous_item else "\n\n"
        out += text
        previous_item = item
    return out + "\n" if out else ""


def merge_sheets(out, gt_dir):
    """Table-only documents printed by Calc (sheets.sh into OUT/sheets): the CSV is
    the ground truth itself, so there is no tagged twin to check against. Calc
    prints the sheet's name as running header ("Sheet1" for the gridded
    twins, the file's stem for a CSV) and "Page N" as footer."""
    sheets = os.path.join(out, "sheets")
    kept = 0
    if not os.path.isdir(os.path.join(sheets, "gt")):
        return kept
    for name in sorted(os.listdir(os.path.join(sheets, "gt"))):
        if not name.endswith(".json"):
            continue
        stem = name[:-5]
        pdf = os.path.join(sheets, "untagged", stem + ".pdf")
        if not os.path.exists(pdf):
            continue
        with open(os.path.join(sheets, "gt", name), encoding="utf-8") as f:
            truth = json.load(f)
        count = len(page_texts(pdf))
        truth["pages"] = count
        truth["header"] = "Sheet1" if stem.startswith("grid-") else stem
        truth["footer"] = "page"
        truth["furniture"] = furniture(truth, [None] * count)
        shutil.copy(pdf, os.path.join(out, "untagged", stem + ".pdf"))
        with open(os.path.join(gt_dir, stem + ".json"), "w", encoding="utf-8") as f:
            json.dump(truth, f, indent=1, ensure_ascii=False)
        shutil.copy(os.path.join(sheets, "gt", stem + ".md"), os.path.join(gt_dir, stem + ".md"))
        kept += 1
    return kept


def main():
    out = sys.argv[1]
    gt_dir = os.path.join(out, "gt")
    os.makedirs(gt_dir, exist_ok=True)
    kept = dropped = 0
    with open(os.path.join(out, "dropped.tsv"), "w", encoding="utf-8") as dropped_list:
        dropped_list.write("document\treason\n")
        for name in sorted(os.listdir(os.path.join(out, "src"))):
            if not name.endswith(".json"):
                continue
            stem = name[:-5]
            with open(os.path.join(out, "src", name), encoding="utf-8") as f:
                truth = json.load(f)
            tagged = os.path.join(out, "tagged", stem + ".pdf")
            untagged = os.path.join(out, "untagged", stem + ".pdf")
            if not (os.path.exists(tagged) and os.path.exists(untagged)):
                dropped_list.write(f"{stem}\tno PDF from the conversion\n")
                dropped += 1
                continue
            share, misses = cross_check(truth, tagged)
            if share < 0.95:
                dropped_list.write(f"{stem}\tstructure tree agrees on {share:.1%} of elements; e.g. {'; '.join(misses)}\n")
                dropped += 1
                continue
            pages = page_texts(tagged)
            assign_pages(truth, pages)
            truth["pages"] = len(pages)
            truth["cross_check"] = round(share, 4)
            truth["furniture"] = furniture(truth, pages)
            with open(os.path.join(gt_dir, stem + ".json"), "w", encoding="utf-8") as f:
                json.dump(truth, f, indent=1, ensure_ascii=False)
            with open(os.path.join(gt_dir, stem + ".md"), "w", encoding="utf-8") as f:
                f.write(markdown(truth))
            kept += 1
    sheets = merge_sheets(out, gt_dir)
    print(f"kept {kept}, dropped {dropped}, sheets {sheets}")


if __name__ == "__main__":
    main()
