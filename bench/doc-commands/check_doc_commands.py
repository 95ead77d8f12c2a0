#!/usr/bin/env python3
"""The document commands of folivane-tool invoke checked against peer tools
(qpdf, pdftotext, pdfinfo, pdftoppm, pdfimages, ImageMagick) on real files.

Usage: check_doc_commands.py [--build build/ci] FILE.pdf [FILE.pdf ...]

Every check prints one line "PASS name: detail" or "FAIL name: detail"; the
exit status is the number of failures (capped at 100). HOME points at a
scratch folder for the whole run, so only its Documents, Downloads and
Desktop, the temporary folder and the open file's folder are export
locations.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

FAILS = 0


def report(ok, name, detail=""):
    global FAILS
    if not ok:
        FAILS += 1
    print(f"{'PASS' if ok else 'FAIL'} {name}: {detail}", flush=True)


def run(cmd, check=False, env=None):
    r = subprocess.run(cmd, capture_output=True, env=env)
    if check and r.returncode != 0:
        raise RuntimeError(f"{cmd}: {r.stderr.decode(errors='replace')}")
    return r


class Tool:
    def __init__(self, exe, env):
        self.exe = exe
        self.env = env

    def invoke(self, opens, calls, save=None, password=None, keep_going=True):
        cmd = [self.exe, "invoke"]
        for f in opens:
            cmd += ["--open", f]
        if password is not None:
            cmd += ["--password", password]
        if save:
            cmd += ["--save", save]
        if keep_going:
            cmd.append("--keep-going")
        for name, args in calls:
            cmd += [name, json.dumps(args)]
        r = run(cmd, env=self.env)
        answers, events = [], []
        for line in r.stdout.decode(errors="replace").splitlines():
            j = json.loads(line)
            if "command" in j:
                answers.append(j)
            else:
                events.append(j)
        return answers, events, r


def pdftotext_pages(path, password=None):
    n = npages(path, password)
    out = []
    for p in range(1, n + 1):
        cmd = ["pdftotext", "-f", str(p), "-l", str(p)]
        if password:
            cmd += ["-upw", password]
        out.append(run(cmd + [path, "-"]).stdout)
    return out


def npages(path, password=None):
    cmd = ["qpdf", "--show-npages"]
    if password:
        cmd.append(f"--password={password}")
    return int(run(cmd + [path], check=True).stdout)


def qpdf_check(path):
    r = run(["qpdf", "--check", path])
    return r.returncode in (0, 3)


def rotations(path, first, last):
    out = run(["pdfinfo", "-f", str(first), "-l", str(last), path]).stdout.decode()
    return [int(l.split("rot:")[1]) for l in out.splitlines() if "rot:" in l]


def check_page_edits(tool, f, other, work):
    base = os.path.basename(f)
    n = npages(f)
    if n < 3:
        return
    original = pdftotext_pages(f)
    # Rotation of pages 1 and 3.
    out = os.path.join(work, "rot.pdf")
    answers, _, _ = tool.invoke([f], [("rotate_pages", {"pageIndices": [0, 2], "rotation": 90})], save=out)
    before = rotations(f, 1, 3)
    after = rotations(out, 1, 3)
    expect = [(before[0] + 90) % 360, before[1], (before[2] + 90) % 360]
    report(after == expect and qpdf_check(out), f"rotate_pages {base}", f"{before} -> {after}")
    # Left twice equals right twice.
    l2 = os.path.join(work, "l2.pdf")
    r2 = os.path.join(work, "r2.pdf")
    tool.invoke([f], [("rotate_page_left", {"pageIndex": 0})] * 2, save=l2)
    tool.invoke([f], [("rotate_page_right", {"pageIndex": 0})] * 2, save=r2)
    report(rotations(l2, 1, 1) == rotations(r2, 1, 1), f"left twice = right twice {base}",
           f"{rotations(l2, 1, 1)} {rotations(r2, 1, 1)}")
    # 45 degrees: refused, no undo step.
    answers, events, _ = tool.invoke([f], [("rotate_pages", {"pageIndices": [0], "rotation": 45}),
                                           ("get_document_history", {})])
    report(answers[0].get("error", "").startswith("Failed to rotate page 0: ") and
           answers[1]["ok"]["canUndo"] is False and len(events) == 1, f"rotate 45 refused {base}",
           answers[0].get("error", "")[:60])
    # Empty list: a step, the same information.
    answers, _, _ = tool.invoke([f], [("get_document_info", {}), ("rotate_pages", {"pageIndices": [], "rotation": 90}),
                                      ("get_document_history", {})])
    report(answers[1]["ok"]["pages"] == answers[0]["ok"]["pages"] and
           answers[2]["ok"]["undoLabel"] == "rotate-pages", f"rotate empty list {base}", "")

    # Insert, append, delete, reorder against qpdf --pages.
    m = npages(other)
    reverse = list(range(n - 1, -1, -1))
    edits = [
        ("insert_pdf_at", {"sourcePath": other, "atIndex": 0}, ["--empty", "--pages", other, "1-z", f, "1-z", "--"]),
        ("append_pdf", {"sourcePath": other}, ["--empty", "--pages", f, "1-z", other, "1-z", "--"]),
        ("delete_pages", {"pageIndices": [1]}, ["--empty", "--pages", f, "1,3-z", "--"]),
        ("reorder_pages", {"newOrder": reverse}, ["--empty", "--pages", f, "z-1", "--"]),
    ]
    for name, args, qargs in edits:
        ours = os.path.join(work, f"{name}.pdf")
        theirs = os.path.join(work, f"{name}-qpdf.pdf")
        answers, _, _ = tool.invoke([f], [(name, args)], save=ours)
        run(["qpdf"] + qargs + [theirs], check=False)
        ok = "ok" in answers[0] and qpdf_check(ours)
        same_count = ok and npages(ours) == npages(theirs)
        same_text = same_count and pdftotext_pages(ours) == pdftotext_pages(theirs)
        report(same_text, f"{name} {base}", f"pages {npages(ours) if ok else '-'} vs qpdf {npages(theirs)}"
               f"{'' if ok else ' ' + str(answers[0])[:120]}")
        # Undo restores every page's text.
        undone = os.path.join(work, f"{name}-undo.pdf")
        answers, _, _ = tool.invoke([f], [(name, args), ("undo_document", {})], save=undone)
        report(pdftotext_pages(undone) == original and qpdf_check(undone), f"undo {name} {base}", "")
    answers, _, _ = tool.invoke([f], [("reorder_pages", {"newOrder": [0, 1]}), ("reorder_pages", {"newOrder": [0] * n})])
    want = f"Failed to reorder pages: the new order must name each of the {n} pages once."
    report(all(a.get("error") == want for a in answers), f"reorder refusals {base}", want)


def check_splits(tool, f, home, work):
    base = os.path.basename(f)
    if npages(f) < 3:
        return
    three = os.path.join(home, "Documents", "three.pdf")
    run(["qpdf", "--empty", "--pages", f, "1-3", "--", three], check=True)
    folder = os.path.join(home, "Documents", "pages-" + base)
    answers, _, _ = tool.invoke([three], [("split_into_pages", {"outputDir": folder})])
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    ok = names == ["page_1.pdf", "page_2.pdf", "page_3.pdf"]
    for i in range(1, 4):
        ref = os.path.join(work, f"ref_{i}.pdf")
        run(["qpdf", three, "--pages", three, str(i), "--", ref], check=True)
        part = os.path.join(folder, f"page_{i}.pdf")
        ok = ok and qpdf_check(part) and pdftotext_pages(part) == pdftotext_pages(ref)
    report(ok, f"split_into_pages {base}", str(names))
    folder = os.path.join(home, "Documents", "split-" + base)
    answers, _, _ = tool.invoke([three], [("split_pdf", {"ranges": ["1-2", "3"], "outputDir": folder})])
    ok = sorted(os.listdir(folder)) == ["split_1.pdf", "split_2.pdf"]
    for i, rng in ((1, "1-2"), (2, "3")):
        ref = os.path.join(work, f"refs_{i}.pdf")
        run(["qpdf", three, "--pages", three, rng, "--", ref], check=True)
        part = os.path.join(folder, f"split_{i}.pdf")
        ok = ok and qpdf_check(part) and pdftotext_pages(part) == pdftotext_pages(ref)
    report(ok, f"split_pdf {base}", str(answers[0])[:100])
    bad = os.path.join(home, "Documents", "bad-" + base)
    answers, _, _ = tool.invoke([three], [("split_pdf", {"ranges": ["1-2", "x"], "outputDir": bad})])
    report(answers[0].get("error") == "Invalid page number: x" and not os.path.exists(os.path.join(bad, "split_1.pdf")),
           f"split_pdf bad range {base}", answers[0].get("error", ""))
    outside = os.path.join(os.path.dirname(home), "elsewhere", "out")
    os.makedirs(os.path.dirname(outside), exist_ok=True)
    answers, _, _ = tool.invoke([three], [("split_into_pages", {"outputDir": outside})])
    report("error" in answers[0] and not os.path.exists(outside), f"split outside refused {base}",
           answers[0].get("error", "")[:70])


def renders(path, dpi, work, tag, password=None):
    prefix = os.path.join(work, tag)
    cmd = ["pdftoppm", "-r", str(dpi)]
    if password:
        cmd += ["-upw", password]
    run(cmd + [path, prefix], check=True)
    files = sorted(x for x in os.listdir(work) if x.startswith(tag + "-"))
    out = [open(os.path.join(work, x), "rb").read() for x in files]
    for x in files:
        os.remove(os.path.join(work, x))
    return out


def check_compress(tool, f, home, work):
    base = os.path.basename(f)
    out = os.path.join(home, "Documents", "compressed.pdf")
    answers, events, _ = tool.invoke([f], [("compress_pdf", {"outputPath": out}), ("get_document_history", {})])
    res = answers[0].get("ok", {})
    same = renders(f, 72, work, "in") == renders(out, 72, work, "out")
    report(qpdf_check(out) and same and res.get("bytes_after") == os.path.getsize(out) and
           answers[1]["ok"]["canUndo"] is False and not events, f"compress_pdf {base}",
           f"{os.path.getsize(f)} -> {os.path.getsize(out)} bytes, renders same {same}")
    answers, _, _ = tool.invoke([f], [("compress_pdf", {"outputPath": out, "replaceOpen": True}),
                                      ("get_document_history", {}), ("undo_document", {}),
                                      ("has_unsaved_changes", {})])
    report(answers[1]["ok"]["undoLabel"] == "compress" and answers[3]["ok"] is False,
           f"compress_pdf replaceOpen {base}", "")
    txt = os.path.join(home, "Documents", "compressed.txt")
    answers, _, _ = tool.invoke([f], [("compress_pdf", {"outputPath": txt})])
    report("error" in answers[0] and not os.path.exists(txt), f"compress_pdf .txt {base}", answers[0].get("error"))


def check_passwords(tool, f, home, work):
    base = os.path.basename(f)
    for owner in ("owner-pw", ""):
        out = os.path.join(home, "Documents", "locked.pdf")
        answers, _, _ = tool.invoke([f], [("encrypt_pdf", {"userPassword": "user-pw", "ownerPassword": owner,
                                                           "outputPath": out}),
                                          ("password_removal_state", {})])
        enc = run(["qpdf", "--show-encryption", "--password=user-pw", out]).stdout.decode()
        no_pw = run(["qpdf", "--check", out]).returncode
        empty_owner_opens = run(["qpdf", "--check", "--password=", out]).returncode in (0, 3)
        report("R = 6" in enc and "AESv3" in enc and no_pw == 2 and not empty_owner_opens and
               answers[1]["ok"] == "not-protected", f"encrypt_pdf owner={owner!r} {base}",
               " ".join(l.strip() for l in enc.splitlines() if l.startswith("R =") or "stream encryption" in l))
    locked = os.path.join(home, "Documents", "locked2.pdf")
    tool.invoke([f], [("encrypt_pdf", {"userPassword": "u", "ownerPassword": "o", "outputPath": locked})])
    saved = os.path.join(home, "Documents", "unlocked.pdf")
    answers, _, _ = tool.invoke([locked], [("decrypt_pdf", {"password": "u"}), ("decrypt_pdf", {"password": "o"}),
                                           ("password_removal_state", {}), ("undo_document", {}),
                                           ("password_removal_state", {}), ("redo_document", {})],
                                password="u", save=saved)
    enc = run(["qpdf", "--show-encryption", saved]).stdout.decode()
    report(answers[0].get("error") == "password-incorrect: that password does not open this PDF." and
           answers[1].get("ok", 1) is None and answers[2]["ok"] == "not-protected" and
           answers[4]["ok"] == "needs-owner-password" and "File is not encrypted" in enc,
           f"decrypt_pdf {base}", enc.strip()[:40])
    # Opened with the user password: the reading commands answer at once.
    answers, _, _ = tool.invoke([locked], [("extract_page_text", {"pageIndex": 0}), ("get_page_labels", {}),
                                           ("check_xfa", {}), ("get_document_info", {})], password="u")
    info = run(["pdfinfo", "-upw", "u", locked]).stdout.decode()
    title = next((l.split(":", 1)[1].strip() for l in info.splitlines() if l.startswith("Title:")), None)
    ours = answers[3].get("ok", {}).get("title")
    report(all("ok" in a for a in answers) and len(answers[1]["ok"]) == npages(f) and
           (ours or None) == (title or None), f"user-password document {base}", f"title {ours!r} vs pdfinfo {title!r}")


def check_attachments(tool, f, home, work):
    base = os.path.basename(f)
    out = os.path.join(work, "attached.pdf")
    data = list(os.urandom(300))
    answers, _, _ = tool.invoke([f], [("add_attachment", {"name": "notes.bin", "data": data,
                                                          "mimeType": "application/octet-stream"}),
                                      ("extract_attachment", {"name": "notes.bin"}),
                                      ("remove_attachment", {"name": "x"}), ("get_document_history", {})], save=out)
    listed = run(["qpdf", "--list-attachments", out]).stdout.decode()
    shown = run(["qpdf", "--show-attachment=notes.bin", out]).stdout
    report("notes.bin" in listed and list(shown) == data and answers[1]["ok"] == data and
           answers[2].get("error") == "Attachment 'x' not found" and answers[3]["ok"]["undoLabel"] == "add-attachment",
           f"attachments {base}", listed.strip().splitlines()[0] if listed.strip() else "")
    answers, _, _ = tool.invoke([], [("add_attachment", {"name": "run.exe", "data": [1], "mimeType": "x"})])
    report(answers[0].get("error", "").endswith("has a blocked executable/script extension"), "attachment .exe", "")


def check_images(tool, f, home, work):
    base = os.path.basename(f)
    listing = run(["pdfimages", "-list", f]).stdout.decode().splitlines()[2:]
    objects = {}
    for line in listing:
        cols = line.split()
        # Image objects (masks drawn as stencils too); inline images and
        # soft masks are not objects of their own to write.
        if len(cols) > 11 and cols[2] in ("image", "stencil") and cols[10] != "[inline]":
            objects[(cols[10], cols[11])] = (int(cols[3]), int(cols[4]))
    folder = os.path.join(home, "Documents", "images-" + base)
    answers, _, _ = tool.invoke([f], [("extract_images", {"outputDir": folder})])
    got = answers[0].get("ok", [])
    readable = 0
    for rec in got:
        if rec["path"].endswith(".png"):
            ident = run(["identify", "-format", "%w %h", rec["path"]]).stdout.decode()
            readable += ident == f"{rec['width']} {rec['height']}"
        else:
            readable += 1
    sizes_ours = sorted((r["width"], r["height"]) for r in got)
    sizes_theirs = sorted(objects.values())
    report(len(got) == len(objects) and readable == len(got) and sizes_ours == sizes_theirs,
           f"extract_images {base}", f"{len(got)} files, pdfimages lists {len(objects)} image objects")


def psnr_blurred(a, b, work, width, height):
    """PSNR of the two pictures, both blurred, over their common top-left area."""
    ab = os.path.join(work, "a_blur.png")
    bb = os.path.join(work, "b_blur.png")
    crop = f"{width}x{height}+0+0"
    run(["convert", a, "-alpha", "off", "-crop", crop, "+repage", "-blur", "0x1", ab], check=True)
    run(["convert", b, "-alpha", "off", "-crop", crop, "+repage", "-blur", "0x1", bb], check=True)
    r = run(["compare", "-metric", "PSNR", ab, bb, "null:"])
    text = r.stderr.decode().split()[0]
    return float("inf") if text == "inf" else float(text)


def check_export(tool, f, home, work):
    base = os.path.basename(f)
    out = os.path.join(home, "Documents", "page.png")
    answers, _, _ = tool.invoke([f], [("export_page_as_image", {"pageIndex": 0, "format": "png", "outputPath": out})])
    ref = os.path.join(work, "ref")
    run(["pdftoppm", "-r", "150", "-png", "-f", "1", "-l", "1", "-singlefile", f, ref], check=True)
    ours = run(["identify", "-format", "%w %h", out]).stdout.decode()
    theirs = run(["identify", "-format", "%w %h", ref + ".png"]).stdout.decode()
    ow, oh = map(int, ours.split())
    tw, th = map(int, theirs.split())
    psnr = psnr_blurred(out, ref + ".png", work, min(ow, tw), min(oh, th))
    # pdftoppm rounds a fractional side up; the size check allows that pixel.
    report(abs(ow - tw) <= 1 and abs(oh - th) <= 1 and psnr >= 30, f"export_page_as_image {base}",
           f"{ours} vs {theirs}, PSNR {psnr:.1f} dB")
    gif = os.path.join(home, "Documents", "page2.png")
    answers, _, _ = tool.invoke([f], [("export_page_as_image", {"pageIndex": 0, "format": "gif", "outputPath": gif})])
    report(answers[0].get("error") == "Unsupported image format: gif. Use png or jpeg." and not os.path.exists(gif),
           "export gif refused", "")


def qpdf_json(f):
    return json.loads(run(["qpdf", "--json", f]).stdout)


def check_links(tool, f):
    base = os.path.basename(f)
    j = qpdf_json(f)
    objs = j["qpdf"][1]
    def obj(ref):
        v = objs.get("obj:" + ref, {})
        return v.get("value", v)
    expected = []
    for page in j["pages"]:
        annots = obj(page["object"]).get("/Annots", [])
        if isinstance(annots, str):
            annots = obj(annots)
        for ref in annots if isinstance(annots, list) else []:
            a = ref if isinstance(ref, dict) else obj(ref)
            if a.get("/Subtype") != "/Link":
                continue
            act = a.get("/A")
            if isinstance(act, str):
                act = obj(act)
            if not isinstance(act, dict) or act.get("/S") != "/URI":
                continue
            uri = act.get("/URI")
            if isinstance(uri, str) and uri.endswith(" R"):
                uri = obj(uri)
            if isinstance(uri, str) and uri.startswith("u:"):
                uri = uri[2:]
            elif isinstance(uri, str) and uri.startswith("b:"):
                uri = bytes.fromhex(uri[2:]).decode("utf-8", "replace")
            rect = a.get("/Rect")
            if isinstance(rect, str):
                rect = obj(rect)
            x0, y0, x1, y1 = (float(v) for v in rect)
            box = [round(v, 2) for v in (min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))]
            expected.append((page["pageposfrom1"] - 1, box, uri))
    answers, _, _ = tool.invoke([f], [("get_link_annotations", {})])
    got = [(l["pageIndex"], [round(v, 2) for v in l["rect"]], l["uri"]) for l in answers[0].get("ok", [])]
    same = len(got) == len(expected) and all(
        g[0] == e[0] and g[2] == e[2] and all(abs(a - b) <= 0.01 for a, b in zip(g[1], e[1]))
        for g, e in zip(got, expected))
    report(same, f"get_link_annotations {base}", f"{len(got)} links, qpdf {len(expected)}")


def check_reading(tool, f, work):
    base = os.path.basename(f)
    texts = pdftotext_pages(f)
    hits = [i for i, t in enumerate(texts) if b"invoice" in t.lower()]
    answers, _, _ = tool.invoke([f], [("search_text", {"query": "Invoice"}), ("get_outline", {"documentId": "d"}),
                                      ("extract_page_text", {"pageIndex": 0})])
    report(answers[0].get("ok") == hits, f"search_text Invoice {base}", f"{answers[0].get('ok')} vs pdftotext {hits}")
    landed = run([tool.exe, "text", f, "--first", "1", "--last", "1"]).stdout.decode(errors="replace")
    report(answers[2].get("ok") is not None and answers[2]["ok"].strip("\f\n ") == landed.strip("\f\n "),
           f"extract_page_text {base}", f"{len(answers[2].get('ok', ''))} chars")
    full = qpdf_json(f)
    outline = full.get("outlines", [])
    page_of = {p["object"]: p["pageposfrom1"] for p in full["pages"]}
    def titles(items):
        return [(i["title"], titles(i.get("kids", []))) for i in items]
    def ours_titles(items):
        return [(i["title"], ours_titles(i["children"])) for i in items]
    def target(item):
        if item.get("destpageposfrom1"):
            return item["destpageposfrom1"]
        dest = item.get("dest")
        if isinstance(dest, dict):
            dest = dest.get("/D")
        if isinstance(dest, list) and dest and isinstance(dest[0], str):
            return page_of.get(dest[0])
        return None
    def pages(items):
        return [(target(i), pages(i.get("kids", []))) for i in items]
    def our_pages(items):
        return [(i["page_index"] + 1, our_pages(i["children"])) for i in items]
    got = answers[1].get("ok", [])
    report(ours_titles(got) == titles(outline), f"get_outline titles {base}", f"{len(got)} top items")
    report(our_pages(got) == pages(outline), f"get_outline targets {base}", "")


def check_watermark_and_metadata(tool, f, home, work):
    base = os.path.basename(f)
    marked = os.path.join(work, "marked.pdf")
    undone = os.path.join(work, "unmarked.pdf")
    tool.invoke([f], [("add_watermark", {"text": "DRAFT", "opacity": 0.5})], save=marked)
    tool.invoke([f], [("add_watermark", {"text": "DRAFT", "opacity": 0.5}), ("undo_document", {})], save=undone)
    plain = os.path.join(work, "plain.pdf")
    tool.invoke([f], [("get_document_info", {})], save=plain)
    a = renders(plain, 36, work, "p")
    b = renders(marked, 36, work, "m")
    c = renders(undone, 36, work, "u")
    changed = sum(x != y for x, y in zip(a, b))
    report(changed == len(a) and a == c, f"add_watermark {base}", f"{changed}/{len(a)} pages changed, undo identical {a == c}")
    cleaned = os.path.join(work, "cleaned.pdf")
    answers, _, _ = tool.invoke([f], [("redact_metadata", {}), ("get_document_history", {})], save=cleaned)
    info = run(["pdfinfo", cleaned]).stdout.decode()
    left = [k for k in ("Title:", "Author:", "Subject:", "Keywords:", "Creator:", "Producer:")
            if any(l.startswith(k) for l in info.splitlines())]
    root = qpdf_json(cleaned)
    trailer = root["qpdf"][1]["trailer"]["value"]
    catalog = root["qpdf"][1]["obj:" + trailer["/Root"]]["value"]
    report(not left and "/Metadata" not in catalog and answers[1]["ok"]["undoLabel"] == "remove-metadata",
           f"redact_metadata {base}", f"left {left}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/ci")
    ap.add_argument("--only", default="")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    exe = os.path.abspath(os.path.join(args.build, "bin", "folivane-tool"))
    scratch = tempfile.mkdtemp(prefix="doc-commands-")
    home = os.path.join(scratch, "home")
    for d in ("Documents", "Downloads", "Desktop"):
        os.makedirs(os.path.join(home, d))
    os.makedirs(os.path.join(scratch, "tmp"))
    env = dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(scratch, "state"), TMPDIR=os.path.join(scratch, "tmp"))
    tool = Tool(exe, env)
    files = [os.path.abspath(f) for f in args.files]
    only = set(args.only.split(",")) if args.only else None
    try:
        for i, f in enumerate(files):
            work = tempfile.mkdtemp(dir=scratch)
            other = files[(i + 1) % len(files)]
            checks = {
                "pages": lambda: check_page_edits(tool, f, other, work),
                "splits": lambda: check_splits(tool, f, home, work),
                "compress": lambda: check_compress(tool, f, home, work),
                "passwords": lambda: check_passwords(tool, f, home, work),
                "attachments": lambda: check_attachments(tool, f, home, work),
                "images": lambda: check_images(tool, f, home, work),
                "export": lambda: check_export(tool, f, home, work),
                "links": lambda: check_links(tool, f),
                "reading": lambda: check_reading(tool, f, work),
                "marks": lambda: check_watermark_and_metadata(tool, f, home, work),
            }
            for name, check in checks.items():
                if only and name not in only:
                    continue
                try:
                    check()
                except Exception as e:  # a crash of a check is a failure, not the end of the run
                    report(False, f"{name} {os.path.basename(f)}", f"check raised {e!r}"[:200])
            shutil.rmtree(work, ignore_errors=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{FAILS} failed")
    sys.exit(min(FAILS, 100))


if __name__ == "__main__":
    main()
