"""What the redaction checks ask of the peers: words and their boxes from
`pdftotext -bbox`, glyphs from `mutool trace`, grey renders from
`pdftoppm`, images from `pdfimages`, and a small PDF writer for fixtures.
Shared by tools/folivane-tool/tests/redact_filter_checks.py (fixtures, in
`make test`) and bench/redaction/glyphs.py (corpus pages)."""
import html
import os
import re
import subprocess
import tempfile
import zlib

from PIL import Image, ImageChops


def run(*args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, errors="replace", **kw)


def page_size(pdf, page):
    out = run("pdfinfo", "-f", page, "-l", page, "-box", pdf).stdout
    m = re.search(rf"Page\s+{page} MediaBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", out)
    rot = re.search(rf"Page\s+{page} rot:\s+(\d+)", out)
    box = [float(v) for v in m.groups()]
    return box, int(rot.group(1)) if rot else 0


def words(pdf, page):
    """(text, x0, y0, x1, y1) in pdftotext's space (origin top-left)."""
    out = run("pdftotext", "-f", page, "-l", page, "-bbox", pdf, "-").stdout
    found = []
    for m in re.finditer(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>', out):
        found.append((html.unescape(m.group(5)), *(float(m.group(i)) for i in range(1, 5))))
    return found


def to_pdf_rect(word, height):
    """A pdftotext box as a PDF-space area (y flipped)."""
    _, x0, y0, x1, y1 = word
    return (x0, height - y1, x1, height - y0)


def glyphs(pdf, page, height):
    """Glyphs of `mutool trace` in PDF space: (x, y, adv, size, unicode).
    The trace gives each glyph in the user space of its text operation and
    the matrix from there to device space (y down), which includes the
    page's flip."""
    out = run("mutool", "trace", pdf, page).stdout
    found = []
    size = 0.0
    ctm = (1, 0, 0, -1, 0, height)
    for line in out.splitlines():
        m = re.search(r'<(?:fill|stroke|clip|clip_stroke|ignore)_text [^>]*transform="([^"]*)"', line)
        if m:
            ctm = tuple(float(v) for v in m.group(1).split())
            continue
        m = re.search(r'<span [^>]*trm="([-\d.e]+) ([-\d.e]+) ([-\d.e]+) ([-\d.e]+)"', line)
        if m:
            a, b = float(m.group(1)), float(m.group(2))
            scale = (ctm[0] ** 2 + ctm[1] ** 2) ** 0.5
            size = (a * a + b * b) ** 0.5 * scale
            continue
        m = re.search(r'<g unicode="([^"]*)" glyph="[^"]*" x="([-\d.e]+)" y="([-\d.e]+)" adv="([-\d.e]+)"', line)
        if m:
            x, y = float(m.group(2)), float(m.group(3))
            dx = ctm[0] * x + ctm[2] * y + ctm[4]
            dy = ctm[1] * x + ctm[3] * y + ctm[5]
            found.append((dx, height - dy, float(m.group(4)), size, html.unescape(m.group(1))))
    return found


def inside(point, rect):
    x, y = point
    return rect[0] <= x <= rect[2] and rect[1] <= y <= rect[3]


def glyph_centre(g):
    x, y, adv, size, _ = g
    return (x + adv * size / 2, y + size / 3)


def glyph_box(g):
    """A generous box of a glyph (PDF space): its advance, from the descent
    to the ascent."""
    x, y, adv, size, _ = g
    return (min(x, x + adv * size), y - 0.3 * size, max(x, x + adv * size), y + 1.0 * size)


def overlaps(a, b):
    return a[0] <= b[2] and b[0] <= a[2] and a[1] <= b[3] and b[1] <= a[3]


def render_gray(pdf, page, dpi=100):
    with tempfile.TemporaryDirectory() as d:
        run("pdftoppm", "-r", dpi, "-gray", "-f", page, "-l", page, "-singlefile", pdf, os.path.join(d, "p"))
        return Image.open(os.path.join(d, "p.pgm")).convert("L").copy()


def diff_outside(before, after, allowed, height, dpi=100, margin=1):
    """Pixels that differ between two renders outside the allowed PDF-space
    rectangles (each grown by `margin` pixels)."""
    if before.size != after.size:
        return -1
    scale = dpi / 72.0
    diff = ImageChops.difference(before, after).point(lambda v: 255 if v > 0 else 0)
    mask = Image.new("L", diff.size, 0)
    from PIL import ImageDraw
    draw = ImageDraw.Draw(mask)
    for r in allowed:
        draw.rectangle([r[0] * scale - margin, (height - r[3]) * scale - margin, r[2] * scale + margin,
                        (height - r[1]) * scale + margin], fill=255)
    outside = ImageChops.subtract(diff, mask)
    return sum(1 for v in outside.getdata() if v)


def pdfimages(pdf, page, prefix_dir):
    run("pdfimages", "-png", "-f", page, "-l", page, pdf, os.path.join(prefix_dir, "img"))
    return sorted(os.path.join(prefix_dir, f) for f in os.listdir(prefix_dir) if f.startswith("img"))


class Pdf:
    """A small PDF writer: objects by number, streams given as bytes."""

    def __init__(self):
        self.objects = {}

    def add(self, body, stream=None):
        n = len(self.objects) + 1
        self.objects[n] = (body, stream)
        return n

    def set(self, n, body, stream=None):
        self.objects[n] = (body, stream)

    def reserve(self):
        return self.add("null")

    def page_doc(self, content, resources="", size=(612, 792), flate=False):
        catalog = self.reserve()
        pages = self.reserve()
        data = zlib.compress(content) if flate else content
        contents = self.add("<< %s>>" % ("/Filter /FlateDecode " if flate else ""), data)
        page = self.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %g %g] /Contents %d 0 R /Resources << %s >> >>"
                        % (pages, size[0], size[1], contents, resources))
        self.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
        self.set(catalog, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
        return catalog

    def write(self, path, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for n in sorted(self.objects):
            body, stream = self.objects[n]
            offsets[n] = len(out)
            if stream is not None:
                assert body.endswith(">>")
                body = body[:-2] + "/Length %d >>" % len(stream)
                out += b"%d 0 obj\n%s\nstream\n" % (n, body.encode("latin-1")) + stream + b"\nendstream\nendobj\n"
            else:
                out += b"%d 0 obj\n%s\nendobj\n" % (n, body.encode("latin-1"))
        xref = len(out)
        size = max(self.objects) + 1
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for n in range(1, size):
            out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref)
        with open(path, "wb") as f:
            f.write(out)


def fonts_reachable(pdf_path, page):
    """(font name, has ToUnicode, marked /XfaRedactionStub, the codes its map names as upper-case hex) for every
    font of the page and of the forms it draws, read by pikepdf."""
    import pikepdf
    out = []
    with pikepdf.open(pdf_path) as pdf:
        seen = set()

        def walk(resources, depth):
            if resources is None or depth > 64:
                return
            fonts = resources.get("/Font")
            if fonts is not None:
                for name, font in fonts.items():
                    tu = font.get("/ToUnicode")
                    marked, codes = False, set()
                    if tu is not None and isinstance(tu, pikepdf.Stream):
                        text = tu.read_bytes().decode("latin-1")
                        body = text.split("endcodespacerange")[-1]
                        for block in re.findall(r"beginbfchar(.*?)endbfchar", body, re.S):
                            codes |= {c.replace(" ", "").upper() for c in
                                      re.findall(r"<([0-9A-Fa-f\s]*)>\s*(?:<[^>]*>|/[^\s<\[]+|\[[^\]]*\])", block)}
                        for lo, hi in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(?:<[^>]*>|\[[^\]]*\])",
                                                 "".join(re.findall(r"beginbfrange(.*?)endbfrange", body, re.S))):
                            width = len(lo)
                            codes |= {f"{c:0{width}X}" for c in range(int(lo, 16), min(int(hi, 16), int(lo, 16) + 65535) + 1)}
                        marked = bool(tu.get("/XfaRedactionStub"))
                    out.append((str(name), tu is not None, marked, codes))
            xobjects = resources.get("/XObject")
            if xobjects is not None:
                for _, xo in xobjects.items():
                    if xo.get("/Subtype") == "/Form" and xo.objgen not in seen:
                        seen.add(xo.objgen)
                        walk(xo.get("/Resources"), depth + 1)

        walk(pdf.pages[page - 1].get("/Resources"), 0)
    return out
