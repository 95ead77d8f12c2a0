#!/usr/bin/env python3
"""Restyles text runs with `folivane-tool invoke … set_text_run_font` and
`set_text_run_style` and checks the saved files with peer tools only:

- a face chosen on a LibreOffice page: pdffonts lists the new font as
  "CID TrueType", embedded and subset; pdftotext gives the same text;
  mutool draw -F stext names the new font; the run's crop drawn by pdftoppm
  and by mutool draw at 150 dpi agree (imgcmp.py, 30 dB after the blur) and
  tesseract reads the run's words from it; qpdf --check is clean;
- the text after a restyled run of the same text object keeps its glyph x
  positions in mutool trace (0.01 pt), for a new face and for bold on
  Helvetica (pdffonts then lists Helvetica-Bold beside Helvetica);
- the bytes a face adds (Latin and CJK, and five CJK characters of a TeX
  page) and the time of the call;
- a face whose fsType is 0x0002 (a copy of Liberation Sans made with
  fontTools, the only face fontconfig is shown): refused with the reason, the
  log line on standard error, the saved file byte for byte that of a save
  without the call;
- "Ω" replacing a word of a WinAnsi subset through replace_text_span: drawn
  in an embedded Liberation subset, which pdffonts lists, and pdftotext reads;
- the shipped signature fonts: listed in manifest order, each one's Base64
  decoding to the file (sha256sum), an unknown id refused by name.

usage: restyle_peers.py TOOL OUTDIR CORPUS_DIR
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
IMGCMP = HERE.parent / "compare" / "imgcmp.py"
failures = []


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def check(ok, label, detail=""):
    print(("ok   " if ok else "FAIL ") + label + (f"  [{detail}]" if detail else ""))
    if not ok:
        failures.append(label)


def invoke(tool, src, command, request, out):
    started = time.monotonic()
    r = run([tool, "invoke", "--open", str(src), command, json.dumps({"request": request}), "--save", str(out)])
    elapsed = time.monotonic() - started
    answer = next((json.loads(l) for l in r.stdout.splitlines() if l.startswith('{"command"')), None)
    return answer, elapsed


def fonts(pdf):
    rows = run(["pdffonts", str(pdf)]).stdout.splitlines()[2:]
    # name, type (one or two words), encoding, emb, sub, uni, object, generation
    out = []
    for row in rows:
        f = row.split()
        out.append([f[0], " ".join(f[1:-6]), *f[-6:]])
    return out


def trace_glyphs(pdf):
    out = run(["mutool", "trace", str(pdf), "1"]).stdout
    return [(g.group(1), float(g.group(2))) for g in re.finditer(r'<g unicode="([^"]*)" glyph="[^"]*" x="([^"]+)"', out)]


def crop(pdf, box, stem):
    """The box (x0, y0, x1, y1 in PDF points, origin bottom left) of page 1
    drawn at 150 dpi by both renderers."""
    height = float(re.search(r"Page size:\s+[\d.]+ x ([\d.]+)", run(["pdfinfo", str(pdf)]).stdout).group(1))
    s = 150 / 72
    x, y, w, h = int(box[0] * s), int((height - box[3]) * s), int((box[2] - box[0]) * s), int((box[3] - box[1]) * s)
    # Both pages whole, then the same pixels cut out of each.
    run(["pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-singlefile", str(pdf), f"{stem}-poppler-full"])
    run(["mutool", "draw", "-r", "150", "-o", f"{stem}-mutool-full.ppm", str(pdf), "1"])
    for who in ("poppler", "mutool"):
        run(["convert", f"{stem}-{who}-full.ppm", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
             "-type", "TrueColor", f"{stem}-{who}.ppm"])
        run(["convert", f"{stem}-{who}.ppm", f"{stem}-{who}.png"])
    return Path(f"{stem}-poppler.ppm"), Path(f"{stem}-mutool.ppm")


def runs_of(tool, pdf):
    out = run([tool, "runs", str(pdf), "--page", "1"]).stdout
    return [json.loads(l) for l in out.splitlines() if l.startswith("{")]


def helvetica_fixture(path):
    """One text object of two Helvetica runs, the second right after the first."""
    content = b"BT /F1 18 Tf 72 700 Td (Quarterly report) Tj ( for the board) Tj ET\n" \
              b"BT /F1 12 Tf 72 660 Td (Prepared by the finance team) Tj ET\n"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    data = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        data += b"%010d 00000 n \n" % off
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    path.write_bytes(bytes(data))


def next_glyphs_kept(before, after, first, label):
    """The glyphs after the run's `first` ones, compared by position."""
    b = [x for _, x in before[first:]]
    a = [x for _, x in after[first:]]
    worst = max((abs(p - q) for p, q in zip(a, b)), default=float("inf"))
    check(len(a) == len(b) and worst <= 0.01, label, f"{len(b)} glyphs, largest move {worst:.4f} pt")


# The peers every step reads with; one missing ends the run skipped (77), never passed.
PEERS = ("pdftotext", "pdffonts", "pdfinfo", "qpdf", "mutool", "pdftoppm", "convert", "tesseract", "sha256sum")


def main():
    tool, out, corpus = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    missing = [p for p in PEERS if not shutil.which(p)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return 77
    out.mkdir(parents=True, exist_ok=True)

    # 1. Liberation Serif, then Liberation Sans, on a LibreOffice page.
    src = src_libreoffice = corpus / "real/forensics-samples-files/a-text.pdf"
    text = "This is a text from LibreOffice Writer..."
    original_run = next(r for r in runs_of(tool, src) if r["text"] == text)
    for face in ("LiberationSerif", "LiberationSans"):
        saved = out / f"a-text-{face}.pdf"
        answer, elapsed = invoke(tool, src, "set_text_run_font",
                                 {"page_index": 0, "original_text": text, "font_id": face}, saved)
        check(answer and answer.get("ok", {}).get("applied") is True, f"{face}: applied", json.dumps(answer))
        added = saved.stat().st_size - src.stat().st_size
        print(f"bench {face}: {elapsed * 1000:.0f} ms, {added} bytes added")
        rows = [r for r in fonts(saved) if r[0].endswith("+" + face)]
        check(any(r[1] == "CID TrueType" and r[3:6] == ["yes", "yes", "yes"] for r in rows),
              f"{face}: pdffonts lists a CID TrueType subset, emb/sub/uni yes", json.dumps(rows))
        same = run(["pdftotext", str(src), "-"]).stdout == run(["pdftotext", str(saved), "-"]).stdout
        check(same, f"{face}: pdftotext gives the same text")
        stext = run(["mutool", "draw", "-F", "stext", "-o", "-", str(saved), "1"]).stdout
        named = re.search(r'<font name="' + face + r'" size="22">', stext)
        check(bool(named), f"{face}: mutool stext names {face} for the run (22 pt)")
        check("No syntax or stream encoding errors" in run(["qpdf", "--check", str(saved)]).stdout, f"{face}: qpdf --check clean")
        new_run = next(r for r in runs_of(tool, saved) if r["text"] == text)
        check(abs(new_run["x"] - original_run["x"]) < 1e-6 and abs(new_run["y"] - original_run["y"]) < 1e-6,
              f"{face}: the run keeps its origin", f"{new_run['x']},{new_run['y']}")
        x0, y0 = original_run["x"], original_run["y"]
        box = (x0 - 4, y0 - 0.35 * 22, x0 + max(new_run["width"], original_run["width"]) + 4, y0 + 22)
        a, b = crop(saved, box, str(out / f"crop-{face}"))
        cmp = json.loads(run(["python3", str(IMGCMP), str(a), str(b)]).stdout)
        psnr = cmp.get("psnr_blur", cmp.get("psnr_blurred"))
        check(psnr is not None and psnr >= 30, f"{face}: pdftoppm and mutool crops agree", json.dumps(cmp))
        base = json.loads(run(["python3", str(IMGCMP), *map(str, crop(src, box, str(out / f"crop-original-{face}")))]).stdout)
        print(f"     (the original file's crop: {base.get('psnr_blur')} dB after the blur)")
        read = run(["tesseract", str(a).replace(".ppm", ".png"), "-", "--psm", "7"]).stdout.strip()
        check("LibreOffice" in read and "text" in read, f"{face}: tesseract reads the run", read)

    # 2. The text after a restyled run of the same text object stays put.
    fixture = out / "helvetica.pdf"
    helvetica_fixture(fixture)
    before = trace_glyphs(fixture)
    first = len("Quarterly report")
    for command, request, label in [
        ("set_text_run_font", {"font_id": "LiberationSerif"}, "new face"),
        ("set_text_run_style", {"bold": True, "italic": None}, "bold"),
    ]:
        saved = out / f"helvetica-{label.replace(' ', '-')}.pdf"
        answer, _ = invoke(tool, fixture, command, {"page_index": 0, "original_text": "Quarterly report", **request}, saved)
        ok = answer and (answer["ok"].get("applied") or answer["ok"].get("styled"))
        check(bool(ok), f"{label}: applied", json.dumps(answer))
        after = trace_glyphs(saved)
        next_glyphs_kept(before, after, first, f"{label}: the next run keeps its x in mutool trace")
        check("No syntax or stream encoding errors" in run(["qpdf", "--check", str(saved)]).stdout, f"{label}: qpdf clean")
        if label == "bold":
            names = sorted(r[0] for r in fonts(saved))
            check(names == ["Helvetica", "Helvetica-Bold"], "bold: pdffonts lists Helvetica-Bold beside Helvetica", str(names))
    # Bold on a face that has no bold sibling: false, nothing saved changed.
    answer, _ = invoke(tool, out / "helvetica-bold.pdf", "set_text_run_style",
                       {"page_index": 0, "original_text": "Quarterly report", "bold": True, "italic": None},
                       out / "twice.pdf")
    check(answer and answer["ok"] == {"styled": False}, "bold twice: false", json.dumps(answer))

    # 3. A CJK face: the bytes it adds for a Latin run and for the four
    # characters of a CJK title (against 2 % of the face file).
    cjk = "NotoSansCJKjp-Regular"
    face_file = Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")
    demo = corpus / "real/fonts-lxgw-wenkai-doc/demo.pdf"
    for src, text in ((fixture, "Quarterly report"), (demo, "霞鹜文楷")):
        saved = out / f"cjk-{src.stem}.pdf"
        answer, elapsed = invoke(tool, src, "set_text_run_font",
                                 {"page_index": 0, "original_text": text, "font_id": cjk}, saved)
        check(answer and answer["ok"].get("applied") is True, f"CJK face on {text}: applied", json.dumps(answer))
        # The same file saved without the change: what the save alone does.
        plain = out / f"plain-{src.stem}.pdf"
        invoke(tool, src, "set_text_run_style", {"page_index": 0, "original_text": text, "bold": None, "italic": None}, plain)
        added = saved.stat().st_size - plain.stat().st_size
        print(f"bench {cjk} on {text!r}: {elapsed * 1000:.0f} ms, {added} bytes added")
        check(added < 100_000 and added < 0.02 * face_file.stat().st_size, f"CJK face on {text}: under 100 KB and 2 % of the face")
        check("No syntax or stream encoding errors" in run(["qpdf", "--check", str(saved)]).stdout, f"CJK face on {text}: qpdf clean")
        # The wider face overlaps the text after the run (which keeps its
        # place), so pdftotext may join words: the run's own text is looked for.
        check(text in run(["pdftotext", str(saved), "-"]).stdout, f"CJK face on {text}: pdftotext finds the run's text")

    # 4. Five CJK characters of a TeX page in the CJK face.
    tex = corpus / "real/texlive-lang-chinese/TeX-Word-Diff.pdf"
    text = "复杂的书籍"
    saved, plain = out / "cjk-five.pdf", out / "cjk-five-plain.pdf"
    answer, elapsed = invoke(tool, tex, "set_text_run_font", {"page_index": 0, "original_text": text, "font_id": cjk}, saved)
    check(answer and answer["ok"].get("applied") is True, "CJK face on five characters: applied", json.dumps(answer))
    invoke(tool, tex, "set_text_run_style", {"page_index": 0, "original_text": text, "bold": None, "italic": None}, plain)
    added = saved.stat().st_size - plain.stat().st_size
    print(f"bench {cjk} on {text!r}: {elapsed * 1000:.0f} ms, {added} bytes added")
    rows = [r for r in fonts(saved) if r[0].endswith("+" + cjk)]
    check(any(r[1] == "CID Type 0C (OT)" and r[3:5] == ["yes", "yes"] for r in rows) and added < 100_000,
          "CJK face on five characters: an embedded subset, under 100 KB", f"{added} bytes, {rows}")
    check(text in run(["pdftotext", str(saved), "-"]).stdout, "CJK face on five characters: pdftotext finds them")

    # 5. A face whose licence forbids embedding, the only face fontconfig
    # is shown.
    fontdir = out / "restricted-fonts"
    fontdir.mkdir(exist_ok=True)
    made = run(["/usr/bin/python3", "-c",
                "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                "f['OS/2'].fsType = 2\nf.save(sys.argv[2])",
                "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", str(fontdir / "restricted.ttf")])
    conf = out / "restricted-fonts.conf"
    conf.write_text(f'<?xml version="1.0"?>\n<fontconfig><dir>{fontdir}</dir><cachedir>{out / "fc-cache"}</cachedir>'
                    "</fontconfig>\n")
    env = {**os.environ, "FONTCONFIG_FILE": str(conf)}
    listed = run([tool, "invoke", "list_system_fonts", "{}"], env=env).stdout
    check(made.returncode == 0 and '"embeddable":false,"refusal":"restricted"' in listed,
          "restricted face: listed as not embeddable", listed.strip() or made.stderr)
    refused = out / "restricted.pdf"
    r = run([tool, "invoke", "--open", str(fixture), "set_text_run_font",
             json.dumps({"request": {"page_index": 0, "original_text": "Quarterly report", "font_id": "LiberationSans"}}),
             "--save", str(refused)], env=env)
    answer = next((json.loads(l) for l in r.stdout.splitlines() if l.startswith('{"command"')), None)
    check(answer == {"command": "set_text_run_font", "ok": {"applied": False, "refusal": {
        "code": "embedding-not-permitted", "family": "Liberation Sans", "reason": "restricted"}}},
          "restricted face: applied false with the refusal", json.dumps(answer))
    line = "set_text_run_font refused: font-embedding-not-permitted: Liberation Sans (Restricted)"
    check(line in r.stderr.splitlines(), "restricted face: the log line", r.stderr.strip())
    check(refused.read_bytes() == (out / "plain-helvetica.pdf").read_bytes(), "restricted face: the document unchanged")

    # 6. A character WinAnsi cannot hold, replacing a word of a WinAnsi
    # TrueType subset.
    omega = out / "omega.pdf"
    answer, _ = invoke(tool, src_libreoffice, "replace_text_span",
                       {"page_index": 0, "original_text": "test", "replacement_text": "Ω"}, omega)
    ok = (answer or {}).get("ok", {})
    check(ok.get("replaced") is True and ok.get("font_substituted") is True, "Ω: replaced, font_substituted true",
          json.dumps(answer))
    rows = [r for r in fonts(omega) if re.fullmatch(r"[A-Z]{6}\+Liberation\w+", r[0]) and r[1] == "CID TrueType"]
    check(any(r[3:5] == ["yes", "yes"] for r in rows), "Ω: pdffonts lists the Liberation subset embedded", str(rows))
    check("A Ω only." in run(["pdftotext", str(omega), "-"]).stdout, "Ω: pdftotext shows it")
    check("No syntax or stream encoding errors" in run(["qpdf", "--check", str(omega)]).stdout, "Ω: qpdf clean")

    # 7. The shipped signature fonts.
    folder = Path(tool).resolve().parent.parent / "share/folivane/resources/fonts/signature"
    manifest = [e for e in json.loads((folder / "manifest.json").read_text()) if (folder / e["file"]).exists()]
    listed = json.loads(run([tool, "invoke", "list_signature_fonts", "{}"]).stdout.splitlines()[-1])
    check(listed.get("ok") == [{"id": e["id"], "family": e["family"]} for e in manifest] and manifest,
          "signature fonts: listed in manifest order", json.dumps(listed))
    for e in manifest:
        data = json.loads(run([tool, "invoke", "get_signature_font_data", json.dumps({"fontId": e["id"]})]).stdout
                          .splitlines()[-1])
        decoded = out / f"signature-{e['id']}"
        decoded.write_bytes(base64.b64decode(data.get("ok", "")))
        sums = [run(["sha256sum", str(f)]).stdout.split()[0] for f in (decoded, folder / e["file"])]
        check(sums[0] == sums[1], f"signature fonts: {e['id']} decodes to its file", sums[0][:16])
    unknown = json.loads(run([tool, "invoke", "get_signature_font_data", '{"fontId":"x"}']).stdout.splitlines()[-1])
    check(unknown.get("error") == "Unknown signature font: x", "signature fonts: an unknown id", json.dumps(unknown))

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
