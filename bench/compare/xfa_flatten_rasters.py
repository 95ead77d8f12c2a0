#!/usr/bin/env python3
"""Where the pictures of a flattened XFA page differ between rasterisers.

Flattens an XFA form (an XDP is first packed into a PDF with a "please wait"
page) with `folivane-tool xfa-flatten`, then draws page 1 at 72 dpi with
`folivane-tool render`, `pdftoppm`, `pdftocairo` and `mutool draw`, four
times: as flattened, with every stroke taken out, with every text object
taken out, and with both taken out (fills and images only). The variants are
made on a `qpdf --qdf` copy and repaired with `fix-qdf`. Prints, per variant,
the PSNR of every pair of pictures (plain and after the 3 x 3 blur of
imgcmp.py), and for the picture as flattened the share of our squared error
against pdftoppm that lies in the 15 worst pixel rows and the 10 worst
columns (the horizontal and vertical rules of the form). Then that error by
region: the pixels that strokes paint (those where the picture as flattened
and the one without strokes differ, in ours or in pdftoppm's), those text
paints (likewise), the other pixels where fills and images differ, and the
rest; per region its pixels, its share of the squared error and the PSNR
over the whole page were that region the only difference.

    xfa_flatten_rasters.py FOLIVANE_TOOL [FORM.xdp|FORM.pdf] [--diff DIR]

--diff DIR leaves in DIR the four pictures as flattened and diff.ppm, the
absolute difference of ours and pdftoppm's, magnified four times, dark where
they differ.

Default form: tests/fixtures/xfa/flatten-tour.xdp.
"""
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imgcmp  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = sys.argv[1:]
DIFF = None
if '--diff' in ARGS:
    i = ARGS.index('--diff')
    DIFF = ARGS[i + 1]
    del ARGS[i:i + 2]
TOOL = ARGS[0]
FORM = ARGS[1] if len(ARGS) > 1 else os.path.join(HERE, '..', '..', 'tests', 'fixtures', 'xfa', 'flatten-tour.xdp')


def pack(xdp, path):
    page = b'BT /F1 12 Tf 72 720 Td (Please wait...) Tj ET'
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 4 0 R >> /NeedsRendering true >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R '
        b'/Resources << /Font << /F1 6 0 R >> >> >>',
        b'<< /Length %d >>\nstream\n' % len(xdp) + xdp + b'\nendstream',
        b'<< /Length %d >>\nstream\n' % len(page) + page + b'\nendstream',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    ]
    out, offsets = b'%PDF-1.7\n', []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % (i + 1) + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    out += b''.join(b'%010d 00000 n \n' % o for o in offsets)
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    with open(path, 'wb') as f:
        f.write(out)


def no_text(s):
    return re.sub(rb'\bBT\b.*?\bET\b', b'', s, flags=re.S)


def no_strokes(s):
    # A stroke becomes the path end that paints nothing.
    return re.sub(rb'(?<=\s)S(?=\s)', b'n', s)


VARIANTS = {
    'as flattened': None,
    'strokes out': no_strokes,
    'text out': no_text,
    'fills and images only': lambda s: no_strokes(no_text(s)),
}


def variant(qdf, edit, path):
    data = open(qdf, 'rb').read()
    if edit:
        # Only content streams: the ones that paint (fonts and images are left alone).
        def one(m):
            body = m.group(2)
            if re.search(rb'\b(Tf|re|Do|S|f)\b', body) and b'\0' not in body:
                body = edit(body)
            return m.group(1) + body + m.group(3)
        data = re.sub(rb'(stream\n)(.*?)(endstream)', one, data, flags=re.S)
    raw = path + '.raw'
    open(raw, 'wb').write(data)
    with open(path, 'wb') as out:
        subprocess.run(['fix-qdf', raw], stdout=out, check=True)


def draw(pdf, d):
    subprocess.run([TOOL, 'render', pdf, '--dpi', '72', '--out', d + '/ours', '--first', '1', '--last', '1'],
                   check=True, capture_output=True)
    subprocess.run(['pdftoppm', '-r', '72', '-f', '1', '-l', '1', '-png', '-singlefile', pdf, d + '/pdftoppm'],
                   check=True)
    subprocess.run(['pdftocairo', '-r', '72', '-f', '1', '-l', '1', '-png', '-singlefile', pdf, d + '/pdftocairo'],
                   check=True)
    subprocess.run(['mutool', 'draw', '-q', '-r', '72', '-o', d + '/mutool.png', pdf, '1'], check=True,
                   capture_output=True)
    return {'ours': d + '/ours/page-1.png', 'pdftoppm': d + '/pdftoppm.png', 'pdftocairo': d + '/pdftocairo.png',
            'mutool': d + '/mutool.png'}


def error_lines(a, b):
    w, h, x = imgcmp.read_image(a)
    _, _, y = imgcmp.read_image(b)
    rows, cols = [0] * h, [0] * w
    for j in range(h):
        base = j * w * 3
        for i in range(w):
            p = base + i * 3
            e = sum((x[p + c] - y[p + c]) ** 2 for c in range(3))
            rows[j] += e
            cols[i] += e
    total = sum(rows) or 1
    return sum(sorted(rows)[-15:]) / total, sum(sorted(cols)[-10:]) / total


def grey(path):
    w, h, rgb = imgcmp.read_image(path)
    return w, h, [min(rgb[i], rgb[i + 1], rgb[i + 2]) for i in range(0, len(rgb), 3)]


def regions(drawn):
    """Our squared error against pdftoppm as flattened, by what paints each pixel."""
    w, h, ours = grey(drawn['as flattened']['ours'])
    _, _, peer = grey(drawn['as flattened']['pdftoppm'])

    def changed(variant):
        out = set()
        for tool in ('ours', 'pdftoppm'):
            _, _, a = grey(drawn['as flattened'][tool])
            _, _, b = grey(drawn[variant][tool])
            out.update(i for i in range(w * h) if a[i] != b[i])
        return out

    strokes, text = changed('strokes out'), changed('text out')
    _, _, fills_ours = grey(drawn['fills and images only']['ours'])
    _, _, fills_peer = grey(drawn['fills and images only']['pdftoppm'])
    fills = {i for i in range(w * h) if fills_ours[i] != fills_peer[i]}
    names = {'strokes': strokes, 'text (not strokes)': text - strokes,
             'fills and images (neither)': fills - strokes - text}
    names['the rest'] = set(range(w * h)) - strokes - text - fills
    error = [(ours[i] - peer[i]) ** 2 for i in range(w * h)]
    total = sum(error) or 1
    print(f'{"region (grey levels)":28} {"pixels":>7} {"error share":>11} {"PSNR alone":>10}')
    for name, pixels in names.items():
        part = sum(error[i] for i in pixels)
        alone = imgcmp.psnr(part, w * h)
        print(f'{name:28} {len(pixels):7} {part / total:11.1%} {alone:10.2f}')
    print(f'{"all":28} {w * h:7} {1:11.1%} {imgcmp.psnr(total, w * h):10.2f}')
    if DIFF:
        with open(os.path.join(DIFF, 'diff.ppm'), 'wb') as f:
            f.write(b'P6\n%d %d\n255\n' % (w, h))
            f.write(bytes(max(0, 255 - 4 * abs(ours[i] - peer[i])) for i in range(w * h) for _ in range(3)))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        source = FORM
        if not open(FORM, 'rb').read(1024).lstrip().startswith(b'%PDF'):
            source = os.path.join(tmp, 'form.pdf')
            pack(open(FORM, 'rb').read(), source)
        flat = os.path.join(tmp, 'flat.pdf')
        subprocess.run([TOOL, 'xfa-flatten', source, flat], check=True)
        qdf = os.path.join(tmp, 'flat.qdf')
        subprocess.run(['qpdf', '--qdf', '--object-streams=disable', flat, qdf], check=True)
        print(f'{"variant":24} {"pair":24} {"PSNR":>7} {"blurred":>8}')
        drawn = {}
        for name, edit in VARIANTS.items():
            d = os.path.join(tmp, re.sub(r'\W+', '-', name))
            os.makedirs(d)
            pdf = d + '.pdf'
            variant(qdf, edit, pdf)
            pictures = draw(pdf, d)
            drawn[name] = pictures
            for a, b in itertools.combinations(pictures, 2):
                r = imgcmp.compare(pictures[a], pictures[b])
                print(f'{name:24} {a + " / " + b:24} {r["psnr"]:7.2f} {r["psnr_blur"]:8.2f}')
            if edit is None:
                rows, cols = error_lines(pictures['ours'], pictures['pdftoppm'])
                print(f'ours / pdftoppm as flattened: {rows:.0%} of the squared error in the 15 worst rows, '
                      f'{cols:.0%} in the 10 worst columns')
                if DIFF:
                    os.makedirs(DIFF, exist_ok=True)
                    for tool, path in pictures.items():
                        shutil.copy(path, os.path.join(DIFF, tool + '.png'))
        regions(drawn)


main()
