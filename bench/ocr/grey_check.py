#!/usr/bin/python3
"""Does Tesseract read a grey page as it reads the same page in RGB?

The OCR adapter sends a page whose pixels all have equal red, green and blue
as an 8-bit grey PNG instead of an RGB one. For every page of the PDFs given
(at most MAX_PAGES each), rendered at 300 dpi by `folivane-tool render`, this
writes both PNGs of the same pixels, runs `tesseract` on each (one thread,
TSV) and compares the word rows: text and box. It also reports Tesseract's
CPU time on each, in alternation. Pages with colour are counted and left out
(they stay RGB). Needs python3-pil (Debian's /usr/bin/python3).

    bench/ocr/grey_check.py TOOL PDF...

Exits 1 when any grey page gives different words.
"""
import os
import resource
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

MAX_PAGES = int(os.environ.get("MAX_PAGES", "10"))


def tesseract_words(png):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(["tesseract", png, "-", "--dpi", "300", "-l", "eng", "tsv"], capture_output=True,
                         text=True, errors="replace", env=env, check=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    rows = []
    for line in out.splitlines()[1:]:
        cols = line.split("\t")
        if len(cols) >= 12 and cols[0] == "5" and cols[11].strip():
            rows.append((cols[11], cols[6], cols[7], cols[8], cols[9]))
    return rows, cpu


def main():
    tool, pdfs = sys.argv[1], sys.argv[2:]
    pages = differ = colour = 0
    cpu_rgb = cpu_grey = 0.0
    for pdf in pdfs:
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([tool, "render", pdf, "--dpi", "300", "--out", tmp, "--last", str(MAX_PAGES)],
                           check=True, capture_output=True)
            for name in sorted(os.listdir(tmp)):
                image = Image.open(os.path.join(tmp, name)).convert("RGB")
                r, g, b = image.split()
                if ImageChops.difference(r, g).getbbox() or ImageChops.difference(r, b).getbbox():
                    colour += 1
                    continue
                rgb_png, grey_png = os.path.join(tmp, "rgb.png"), os.path.join(tmp, "grey.png")
                image.save(rgb_png)
                r.save(grey_png)
                words_rgb, t_rgb = tesseract_words(rgb_png)
                words_grey, t_grey = tesseract_words(grey_png)
                pages += 1
                cpu_rgb += t_rgb
                cpu_grey += t_grey
                same = words_rgb == words_grey
                differ += not same
                print(f"{'same' if same else 'DIFFERENT'}\t{len(words_rgb)} words\t"
                      f"tesseract {t_rgb:.2f} s RGB, {t_grey:.2f} s grey\t{pdf} {name}")
    print(f"grey pages: {pages}, different words on {differ}; pages with colour left out: {colour}")
    if pages:
        print(f"tesseract CPU per page: RGB {cpu_rgb / pages:.3f} s, grey {cpu_grey / pages:.3f} s")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
