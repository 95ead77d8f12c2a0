#!/usr/bin/python3
"""The text containers of the .notdef steps against what mutool trace shows.

    bench/pdfa/containers_check.py --dump PROG FILE...

PROG is pdfa_notdef_dump; its "containers" command lists the pages and
forms with the fonts of each one's map. For every page mutool trace draws
text on, each font it draws with (the span's font name) must be the
/BaseFont (or, for a Type 3 font, any name: those are matched by count) of
a font in the map of the page or of a form the page reaches: through
/XObject resources, nested, and through its annotations' appearance
streams. Fonts on /Pages nodes count for the pages below them, as the
containers inherit them. Prints each font shown but not listed, a line per
file and a total; exit 1 on a miss, 77 without mutool or pikepdf.
"""
import argparse
import re
import shutil
import subprocess
import sys

try:
    import pikepdf
except ImportError as error:
    print(f"containers_check.py: {error}", file=sys.stderr)
    sys.exit(77)

PAGE = re.compile(r'<page number="(\d+)"')
SPAN = re.compile(r'<span font="([^"]*)"')


def traced_fonts(path):
    out = subprocess.run(["mutool", "trace", path], capture_output=True, text=True, errors="replace").stdout
    pages, current = {}, None
    for line in out.splitlines():
        page = PAGE.search(line)
        if page:
            current = pages.setdefault(int(page.group(1)), set())
            continue
        span = SPAN.search(line)
        if span and current is not None:
            current.add(span.group(1))
    return pages


def containers(dump, path):
    out = subprocess.run([dump, "containers", path], capture_output=True, text=True, errors="replace").stdout
    fonts, current = {}, None
    for line in out.splitlines():
        if line.startswith("\t"):
            _, number, generation = line.strip().rsplit(" ", 2)
            fonts[current].append((int(number), int(generation)))
        else:
            kind, number, generation = line.split()
            current = (int(number), int(generation))
            fonts[current] = []
    return fonts


def reached_forms(page):
    """The ids of the forms a page draws or shows through its annotations."""
    seen, queue = set(), []

    def resources_of(obj):
        res = obj.get("/Resources")
        return res if isinstance(res, pikepdf.Dictionary) else None

    def push_xobjects(res):
        if res is None or "/XObject" not in res:
            return
        for _, xobj in res.XObject.items():
            if isinstance(xobj, pikepdf.Stream) and xobj.get("/Subtype") == "/Form" and xobj.objgen not in seen:
                seen.add(xobj.objgen)
                queue.append(xobj)

    node = page.obj
    while node is not None:
        if "/Resources" in node:
            push_xobjects(resources_of(node))
            break
        node = node.get("/Parent")
    for annot in page.obj.get("/Annots", []):
        ap = annot.get("/AP") if isinstance(annot, pikepdf.Dictionary) else None
        normal = ap.get("/N") if ap is not None else None
        streams = [normal] if isinstance(normal, pikepdf.Stream) else (
            [v for _, v in normal.items()] if isinstance(normal, pikepdf.Dictionary) else [])
        for stream in streams:
            if isinstance(stream, pikepdf.Stream) and stream.objgen not in seen:
                seen.add(stream.objgen)
                queue.append(stream)
    while queue:
        push_xobjects(resources_of(queue.pop()))
    return seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if shutil.which("mutool") is None:
        print("SKIP: mutool missing")
        return 77
    total_pages = total_fonts = total_missed = 0
    for path in args.files:
        try:
            pdf = pikepdf.open(path)
        except pikepdf.PasswordError:
            print(f"{path}: needs a password, passed over")
            continue
        listed = containers(args.dump, path)
        traced = traced_fonts(path)
        names = {}
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/Font":
                base = {str(obj.get("/BaseFont", ""))[1:]}
                # mutool names a composite font by its descendant.
                for descendant in obj.get("/DescendantFonts", []):
                    if isinstance(descendant, pikepdf.Dictionary):
                        base.add(str(descendant.get("/BaseFont", ""))[1:])
                names[obj.objgen] = (base, obj.get("/Subtype") == "/Type3")
        missed = fonts = 0
        for number, page in enumerate(pdf.pages, 1):
            shown = traced.get(number, set())
            if not shown:
                continue
            total_pages += 1
            ids = set(listed.get(page.obj.objgen, []))
            for form in reached_forms(page):
                ids.update(listed.get(form, []))
            bases = {b for i in ids if i in names for b in names[i][0]}
            every = {b for n, _ in names.values() for b in n}
            type3 = any(names[i][1] for i in ids if i in names)

            def known(font, among):
                # mutool cuts long names (31 bytes) and adds nothing else.
                return any(b == font or (len(font) >= 24 and b.startswith(font)) for b in among)
            for font in sorted(shown):
                fonts += 1
                if known(font, bases) or (type3 and not known(font, every)):
                    continue
                missed += 1
                print(f"{path} page {number}: {font} shown, not in the containers' fonts")
        print(f"{path}: {fonts} page fonts, {missed} missed")
        total_fonts += fonts
        total_missed += missed
    print(f"containers: {total_pages} pages with text, {total_fonts} page fonts, {total_missed} missed")
    return 1 if total_missed else 0


if __name__ == "__main__":
    sys.exit(main())
