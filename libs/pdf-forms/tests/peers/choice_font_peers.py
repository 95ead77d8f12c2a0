#!/usr/bin/python3
"""List boxes and combo boxes whose /DA names a Courier of the form's
resources, filled through folivane-tool invoke set_form_value, read back by
the peers:

- every fill answers, without a warning (the named font draws the value),
  and a text field in an embedded subset answers form-font-unusable;
- qpdf --check is clean;
- pdffonts lists the form's Courier object as the one Courier of the file:
  the appearances refer to it, no font object of that face was added (the
  subset's stand-in is a Helvetica);
- pdftoppm -r 150 and mutool draw -r 150 draw each field's rows in a
  fixed-width face: "iiii" and "WWWW" take the same width (in Helvetica the
  first would be a quarter of the second), and the rows read by pdftotext
  are the options.

  choice_font_peers.py TOOL OUTDIR

Prints one line per check; exits 1 when one fails. The files and pictures
stay in OUTDIR.
"""
import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

try:
    from PIL import Image
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

results = []
PAGE_W, PAGE_H = 300, 200
RECTS = {"pick": [20, 60, 150, 180], "combo": [170, 150, 290, 175], "cut": [170, 100, 290, 125]}
COURIER = 5


def check(label, ok, detail=""):
    results.append(bool(ok))
    print(f"{'ok  ' if ok else 'FAIL'} {label}{': ' + detail if detail else ''}")


def run(*cmd, text=False):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=text)


def fixture(path):
    widths = " ".join(["556"] * 95)
    o = {
        1: "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {PAGE_W} {PAGE_H}] /Annots [7 0 R 8 0 R 9 0 R] >>",
        4: "<< /Fields [7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Cour 5 0 R /Sub 6 0 R >> >> >>",
        COURIER: "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
        6: "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+ArialMT /Encoding /WinAnsiEncoding "
           f"/FirstChar 32 /LastChar 126 /Widths [{widths}] /FontDescriptor << /Type /FontDescriptor "
           "/FontName /ABCDEF+ArialMT /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 800 "
           "/Descent -200 /CapHeight 600 /StemV 80 /FontFile2 10 0 R >> >>",
    }
    widget = "/Type /Annot /Subtype /Widget /P 3 0 R /F 4"
    r = {k: " ".join(map(str, v)) for k, v in RECTS.items()}
    o[7] = f"<< {widget} /FT /Ch /T (pick) /Opt [(iiii) (WWWW) (Ada)] /Rect [{r['pick']}] /DA (/Cour 12 Tf 0 g) >>"
    o[8] = (f"<< {widget} /FT /Ch /Ff 131072 /T (combo) /Opt [(iiii) (WWWW)] /Rect [{r['combo']}] "
            "/DA (/Cour 12 Tf 0 g) >>")
    o[9] = f"<< {widget} /FT /Tx /T (cut) /Rect [{r['cut']}] /DA (/Sub 12 Tf 0 g) >>"
    program = b"not a font program"
    out = b"%PDF-1.7\n"
    offsets = {}
    for n in range(1, 11):
        offsets[n] = len(out)
        if n == 10:
            body = b"<< /Length %d /Length1 %d >>\nstream\n" % (len(program), len(program)) + program + b"\nendstream"
        else:
            body = o[n].encode("latin-1")
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 11\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % offsets[n] for n in range(1, 11))
    out += b"trailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    path.write_bytes(out)


def render(pdf, peer, stem):
    if peer == "pdftoppm":
        run("pdftoppm", "-r", 150, "-gray", "-singlefile", pdf, stem)
        return Image.open(f"{stem}.pgm").convert("L")
    run("mutool", "draw", "-q", "-r", 150, "-c", "gray", "-o", f"{stem}.pgm", pdf, 1)
    return Image.open(f"{stem}.pgm").convert("L")


def ink_widths(image, rect, rows):
    """The ink extent (points) of each of `rows` text rows of 14.4 points
    from the top of `rect`, 2 points in from its edges."""
    s = 150 / 72
    x0, y0, x1, y1 = rect
    out = []
    for i in range(rows):
        top, bottom = y1 - 2 - 14.4 * i, y1 - 2 - 14.4 * (i + 1)
        box = (int((x0 + 2) * s), int((PAGE_H - top) * s) + 1, int((x1 - 2) * s), int((PAGE_H - bottom) * s) - 1)
        crop = image.crop(box)
        cols = [x for x in range(crop.width) if any(crop.getpixel((x, y)) < 128 for y in range(crop.height))]
        out.append((max(cols) - min(cols) + 1) / s if cols else 0)
    return out


def main():
    tool, outdir = Path(sys.argv[1]), Path(sys.argv[2])
    absent = [p for p in ("pdftotext", "pdftoppm", "mutool", "qpdf", "pdffonts") if not shutil.which(p)]
    if absent:
        print(f"skipped: missing {absent}")
        sys.exit(77)
    outdir.mkdir(parents=True, exist_ok=True)
    src, out = outdir / "choice-fonts.pdf", outdir / "choice-fonts-filled.pdf"
    fixture(src)
    requests = [{"kind": "choice", "name": "pick", "value": "Ada"}, {"kind": "choice", "name": "combo", "value": "iiii"},
                {"kind": "text", "name": "cut", "value": "Ada"}]
    cmd = [tool, "invoke", "--keep-going", "--open", src, "--save", out.resolve()]
    for request in requests:
        cmd += ["set_form_value", json.dumps({"request": request})]
    r = run(*cmd, text=True)
    answers = [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{") and '"command"' in line]
    answered = out.exists() and len(answers) == 3 and all("ok" in a for a in answers)
    check("every fill answers", answered, "" if answered else (r.stdout + r.stderr).strip()[:400])
    if not out.exists():
        sys.exit(1)
    codes = [[w["code"] for w in (a.get("ok") or {}).get("warnings", [])] for a in answers]
    check("the choice fills tell nothing, the subset's tells its stand-in",
          codes == [[], [], ["form-font-unusable"]], json.dumps(codes))

    q = run("qpdf", "--check", out, text=True)
    check("qpdf --check is clean", q.returncode == 0, q.stdout.strip().splitlines()[-1] if q.stdout else q.stderr)

    fonts = run("pdffonts", out, text=True).stdout.splitlines()[2:]
    courier = [line for line in fonts if line.split()[0] == "Courier"]
    ids = [int(re.findall(r"\s(\d+)\s+0\s*$", line)[0]) for line in courier]
    check("pdffonts: the form's Courier is the file's one Courier", ids == [COURIER], "\n" + "\n".join(fonts))

    for name, rows in (("pick", ["iiii", "WWWW", "Ada"]), ("combo", ["iiii"])):
        x0, y0, x1, y1 = RECTS[name]
        got = run("pdftotext", "-r", 72, "-x", x0, "-y", PAGE_H - y1, "-W", x1 - x0, "-H", y1 - y0, out, "-",
                  text=True).stdout.split()
        check(f"{name}: pdftotext reads the rows", got == rows, repr(got))

    for peer in ("pdftoppm", "mutool"):
        image = render(out, peer, outdir / f"choice-fonts-{peer}")
        narrow, wide, _ = ink_widths(image, RECTS["pick"], 3)
        check(f"pick: {peer} draws the rows in a fixed-width face", narrow > 18 and abs(narrow - wide) < 0.25 * wide,
              f"iiii {narrow:.1f} pt, WWWW {wide:.1f} pt")
        x0, y0, x1, y1 = RECTS["combo"]
        (combo,) = ink_widths(image, [x0, y0, x1, y1 + (14.4 - (y1 - y0)) / 2 + 2], 1)
        check(f"combo: {peer} draws iiii {combo:.1f} pt wide, as Courier does", 18 < combo < 30)

    print(f"{sum(results)}/{len(results)} checks passed")
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
