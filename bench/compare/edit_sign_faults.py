#!/usr/bin/env python3
"""The editing and signing faults of other projects' files, each checked
against the peers.

One line per case with its verdict (ok or FAILED) and what the peers read:

  direct pages     qpdf--direct-pages.pdf: a comment added to page 2 and the
                   file saved; qpdf and mutool count 2 pages and mutool finds
                   the comment on page 2; a signature (sign --repair) that
                   pdfsig reads valid, over a file qpdf --check passes
  rebuilt tree     pdfjs--poppler-395-0-fuzzed.pdf (a signed file whose
                   page tree the open rebuilds): a comment saved; qpdf and
                   mutool count the page, mutool finds the comment
  shared name      qpdf--form-fields-and-annotations-shared.pdf: "Text Box 1"
                   filled; both fields of that name (objects 3 and 5) hold
                   the value by qpdf's JSON and mutool's show
  MaxLen 0         pdfjs--bug1782564.pdf: Text1 filled; the value is kept
                   whole by qpdf and mutool
  crop box         pdfjs--issue1350.pdf: no listed span lies above the crop
                   box, and every listed span's first word is in
                   `pdftotext -cropbox` and `mutool draw -F txt` of the page
  weblinks         pdfium--weblinks.pdf: every listed span is found by
                   replace_text_span; the replaced sentence is read by
                   pdftotext and mutool
  soft-mask glyphs pdfjs--issue19634.pdf drawn at 72 dpi against mutool and
                   pdftoppm (PSNR after the blur; the peers' agreement beside)
  damaged signing  derived/*/dmg-{stream-length,xref-offsets,startxref}.pdf
                   of the dev corpus: sign refused without --repair, then
                   signed with it; pdfsig valid over the whole document,
                   qpdf --check clean

    bench/compare/edit_sign_faults.py [--tool PATH] [--external DIR] [--corpus DIR]

Exits 1 when a case failed, 77 when a peer is missing.
"""
import argparse
import json
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import imgcmp  # noqa: E402
from core_invoke import invoke, run  # noqa: E402


def qpdf_pages(pdf):
    return run(["qpdf", "--show-npages", pdf])[1].strip()


def mutool_pages(pdf):
    return str(run(["mutool", "pages", pdf])[1].count("<page "))


def mutool_annots(pdf, page):
    """The annotation objects of the page as mutool shows them, one text."""
    listing = run(["mutool", "show", pdf, f"pages/{page}/Annots"])[1]
    return "".join(run(["mutool", "show", pdf, n])[1] for n in re.findall(r"(\d+) 0 R", listing))


def commented(tool, src, out, page):
    """A comment added to page `page` (from 1) and the file saved: whether the
    core took it, the pages qpdf and mutool count, whether mutool finds it."""
    answers = invoke(tool, src, [("add_comment_annotation", {"pageIndex": page - 1, "x": 100, "y": 100,
                                                              "text": "seen"})], out)
    added = bool(answers) and "ok" in answers[0]
    found = os.path.exists(out) and "seen" in mutool_annots(out, page)
    return added, qpdf_pages(out), mutool_pages(out), found


def check_direct_pages(tool, ext, work):
    src = os.path.join(ext, "qpdf--direct-pages.pdf")
    added, q, m, found = commented(tool, src, os.path.join(work, "direct.pdf"), 2)
    ids = os.path.join(work, "ids")
    signed = os.path.join(work, "direct-signed.pdf")
    code, _, _ = run([tool, "sign", src, "--p12", os.path.join(ids, "leaf.p12"), "--password-file",
                      os.path.join(ids, "pw.txt"), "--repair", "--out", signed])
    sig = run(["pdfsig", signed])[1] if code == 0 else ""
    check = run(["qpdf", "--check", signed])[0] if code == 0 else -1
    good = added and q == "2" and m == "2" and found and "Signature is Valid" in sig and check == 0
    return good, (f"comment {'added' if added else 'refused'}; qpdf {q} pages, mutool {m}, mutool finds the "
                  f"comment on page 2: {found}; signed: pdfsig {'valid' if 'Signature is Valid' in sig else 'not valid'}"
                  f", qpdf --check {check}, pages {qpdf_pages(signed)}/{mutool_pages(signed)}")


def check_rebuilt_tree(tool, ext, work):
    src = os.path.join(ext, "pdfjs--poppler-395-0-fuzzed.pdf")
    added, q, m, found = commented(tool, src, os.path.join(work, "rebuilt.pdf"), 1)
    good = added and q == "1" and m == "1" and found
    return good, f"comment {'added' if added else 'refused'}; qpdf {q} page(s), mutool {m}, comment found: {found}"


def qpdf_field_values(pdf, name):
    _, out, _ = run(["qpdf", "--json", "--json-key=acroform", pdf])
    fields = json.loads(out)["acroform"]["fields"]
    return sorted({(f["object"], f["value"]) for f in fields if f["fullname"] == name})


def check_shared_name(tool, ext, work):
    src = os.path.join(ext, "qpdf--form-fields-and-annotations-shared.pdf")
    out = os.path.join(work, "shared.pdf")
    answers = invoke(tool, src, [("set_form_value", {"request": {"kind": "text", "name": "Text Box 1",
                                                                 "value": "Filled both"}})], out)
    answer = answers[0].get("ok") if answers else None
    values = qpdf_field_values(out, "Text Box 1")
    mutool = [run(["mutool", "show", "-b", out, f"{n}/V"])[1].strip() for n in ("3", "5")]
    good = (answer and answer.get("fieldsChanged") == 2 and len(values) == 2 and
            all(v == "u:Filled both" for _, v in values) and all("Filled both" in v for v in mutool))
    return good, f"answer {answer}; qpdf {values}; mutool /V of 3 and 5: {mutool}"


def check_maxlen_zero(tool, ext, work):
    src = os.path.join(ext, "pdfjs--bug1782564.pdf")
    out = os.path.join(work, "maxlen.pdf")
    invoke(tool, src, [("set_form_value", {"request": {"kind": "text", "name": "Text1", "value": "Typed text"}})], out)
    values = qpdf_field_values(out, "Text1")
    number = values[0][0].split()[0] if values else "0"
    _, listing, _ = run(["mutool", "show", "-b", out, f"{number}/V"])
    good = bool(values) and values[0][1] == "u:Typed text" and "Typed text" in listing
    return good, f"qpdf {values}; mutool /V {listing.strip()!r}"


def check_crop_box(tool, ext, work):
    src = os.path.join(ext, "pdfjs--issue1350.pdf")
    answers = invoke(tool, src, [("get_document_info", {}), ("get_page_text_spans", {"pageIndex": 0})])
    info, spans = answers[0]["ok"], answers[1]["ok"]
    height = info["pages"][0]["height_pt"]
    above = [s["text"] for s in spans if s["y"] >= height]
    poppler = run(["pdftotext", "-cropbox", "-f", "1", "-l", "1", src, "-"])[1]
    mupdf = run(["mutool", "draw", "-q", "-F", "txt", src, "1"])[1]
    squash = lambda t: re.sub(r"\s+", "", t)
    first_words = [next((w for w in s["text"].split() if w[0].isalnum()), None) for s in spans]
    first_words = [w for w in first_words if w]
    missing = [w for w in first_words if squash(w) not in squash(poppler) or squash(w) not in squash(mupdf)]
    good = not above and not missing
    return good, (f"{len(spans)} spans, {len(above)} above the {height:.0f} pt crop box; first words not read by "
                  f"both peers: {missing[:5]}")


def check_weblinks(tool, ext, work):
    src = os.path.join(ext, "pdfium--weblinks.pdf")
    spans = invoke(tool, src, [("get_page_text_spans", {"pageIndex": 0})])[0]["ok"]
    refused = []
    for s in spans:
        text = s["text"].strip()
        a = invoke(tool, src, [("replace_text_span", {"request": {
            "page_index": 0, "original_text": text, "replacement_text": text,
            "anchor": {k: s[k] for k in ("x", "y", "width", "height")}}})])[0].get("ok") or {}
        if a.get("reason") == "text-not-found-in-content-stream":
            refused.append(text)
    out = os.path.join(work, "weblinks.pdf")
    target = "This is a rather long and pointless piece of non-link text."
    a = invoke(tool, src, [("replace_text_span", {"request": {"page_index": 0, "original_text": target,
                                                               "replacement_text": "A shorter sentence."}})], out)
    replaced = a and (a[0].get("ok") or {}).get("replaced")
    poppler = run(["pdftotext", out, "-"])[1]
    mupdf = run(["mutool", "draw", "-q", "-F", "txt", out, "1"])[1]
    good = not refused and replaced and "A shorter sentence." in poppler and "A shorter sentence." in mupdf
    return good, (f"{len(spans)} spans listed, {len(refused)} not found; the replaced sentence read by pdftotext: "
                  f"{'A shorter sentence.' in poppler}, by mutool: {'A shorter sentence.' in mupdf}")


def check_soft_mask_glyphs(tool, ext, work):
    src = os.path.join(ext, "pdfjs--issue19634.pdf")
    ours_dir = os.path.join(work, "ours")
    run([tool, "render", src, "--dpi", "72", "--out", ours_dir])
    ours = os.path.join(ours_dir, "page-1.png")
    mu = os.path.join(work, "mutool.png")
    run(["mutool", "draw", "-q", "-r", "72", "-o", mu, src, "1"])
    run(["pdftoppm", "-r", "72", "-png", "-singlefile", src, os.path.join(work, "poppler")])
    pop = os.path.join(work, "poppler.png")
    a, b, c = (imgcmp.compare(ours, mu)["psnr_blur"], imgcmp.compare(ours, pop)["psnr_blur"],
               imgcmp.compare(mu, pop)["psnr_blur"])
    # As close to each peer as the peers are to each other, and near mutool.
    good = a >= 30 and b >= c - 1
    return good, f"PSNR after the blur: mutool {a:.1f} dB, pdftoppm {b:.1f} dB (the peers between them {c:.1f} dB)"


def check_damaged_signing(tool, corpus, work):
    ids = os.path.join(work, "ids")
    lines, good = [], True
    for variant in ("dmg-stream-length", "dmg-xref-offsets", "dmg-startxref"):
        for base in sorted(os.listdir(os.path.join(corpus, "derived"))):
            src = os.path.join(corpus, "derived", base, variant + ".pdf")
            if not os.path.exists(src):
                continue
            out = os.path.join(work, f"{base}-{variant}-signed.pdf")
            args = [tool, "sign", src, "--p12", os.path.join(ids, "leaf.p12"), "--password-file",
                    os.path.join(ids, "pw.txt"), "--out", out]
            plain = run(args)
            repaired = run(args[:-2] + ["--repair"] + args[-2:])
            sig = run(["pdfsig", out])[1] if repaired[0] == 0 else ""
            check = run(["qpdf", "--check", out])[0] if repaired[0] == 0 else -1
            refused = plain[0] != 0 and "This file is damaged; it has to be saved repaired" in plain[1] + plain[2]
            valid = "Signature is Valid" in sig and "Total document signed" in sig
            ok = refused and valid and check == 0
            good = good and ok
            lines.append(f"    {base}/{variant}: refused without --repair {refused}, pdfsig "
                         f"{'valid, whole document' if valid else 'NOT valid'}, qpdf --check {check}")
    return good, "\n" + "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build/release/bin/folivane-tool"))
    ap.add_argument("--external", default="/work/shared/corpus/external")
    ap.add_argument("--corpus", default=str(corpus_root()))
    args = ap.parse_args()
    for peer in ("qpdf", "mutool", "pdftotext", "pdftoppm", "pdfsig", "openssl"):
        if not shutil.which(peer):
            print(f"{peer} is not installed", file=sys.stderr)
            return 77
    work = tempfile.mkdtemp(prefix="edit-sign-faults-")
    ids = os.path.join(work, "ids")
    os.makedirs(ids)
    run(["bash", os.path.join(ROOT, "libs/pdf-sign/tests/make_identities.sh")], cwd=ids)
    with open(os.path.join(ids, "pw.txt"), "w") as f:
        f.write("pw\n")
    cases = [
        ("direct pages", lambda: check_direct_pages(args.tool, args.external, work)),
        ("rebuilt tree", lambda: check_rebuilt_tree(args.tool, args.external, work)),
        ("shared name", lambda: check_shared_name(args.tool, args.external, work)),
        ("MaxLen 0", lambda: check_maxlen_zero(args.tool, args.external, work)),
        ("crop box", lambda: check_crop_box(args.tool, args.external, work)),
        ("weblinks", lambda: check_weblinks(args.tool, args.external, work)),
        ("soft-mask glyphs", lambda: check_soft_mask_glyphs(args.tool, args.external, work)),
        ("damaged signing", lambda: check_damaged_signing(args.tool, args.corpus, work)),
    ]
    failed = 0
    for name, check in cases:
        try:
            good, detail = check()
        except Exception as e:  # a peer's output that could not be read is a failure of the case
            good, detail = False, f"error: {e}"
        failed += not good
        print(f"{'ok    ' if good else 'FAILED'} {name}: {detail}", flush=True)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
