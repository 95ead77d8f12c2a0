#!/usr/bin/python3
"""Stress files for the extraction library, each read with folivane-tool
extract --text, --chars 1 and --images under /usr/bin/time; the goal is
under 2 s and 200 MB of peak memory each.

usage: stress.py TOOL [OUTDIR]
"""
import os
import subprocess
import sys
import tempfile
import zlib


def pdf(objects):
    """objects: list of bodies for objects 1..n (1 is the catalog)."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def stream(dict_entries, data):
    return b"<< %s /Length %d >>\nstream\n" % (dict_entries, len(data)) + data + b"\nendstream"


def page_doc(content, resources, extra):
    # 1 catalog, 2 pages, 3 page, 4 content, 5.. extra
    return pdf(
        [
            b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << %s >> >>" % resources,
            stream(b"", content),
        ]
        + extra
    )


def type0(to_unicode_ref=b"", w=b"[]"):
    return [
        b"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [6 0 R] %s >>"
        % to_unicode_ref,
        b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /W %s >>" % w,
    ]


def bomb(size):
    c = zlib.compressobj(9)
    chunk = b"\0" * (1 << 20)
    parts = [c.compress(chunk) for _ in range(size >> 20)]
    parts.append(c.flush())
    return b"".join(parts)


def files():
    text = b"BT /F1 10 Tf 72 700 Td <00410042> Tj ET"
    yield "w-range", page_doc(text, b"/Font << /F1 5 0 R >>", type0(w=b"[0 4294967295 500]"))
    cmap = b"1 beginbfrange\n<00000000> <FFFFFFFF> <0041>\nendbfrange"
    yield "bfrange", page_doc(text, b"/Font << /F1 5 0 R >>", type0(b"/ToUnicode 7 0 R") + [stream(b"", cmap)])
    yield "tounicode-bomb", page_doc(
        text, b"/Font << /F1 5 0 R >>", type0(b"/ToUnicode 7 0 R") + [stream(b"/Filter /FlateDecode", bomb(1 << 30))]
    )
    form = b"BT /F1 10 Tf (x) Tj ET " + b"/Self Do " * 100
    yield "self-form", page_doc(
        b"/Self Do",
        b"/Font << /F1 5 0 R >> /XObject << /Self 6 0 R >>",
        [
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Self 6 0 R >> /Font << /F1 5 0 R >> >>", form),
        ],
    )


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="extract-stress-")
    os.makedirs(out, exist_ok=True)
    worst = 0
    for name, data in files():
        path = os.path.join(out, name + ".pdf")
        with open(path, "wb") as f:
            f.write(data)
        for mode in (["--text"], ["--chars", "1"], ["--images", os.path.join(out, name + "-images")]):
            r = subprocess.run(
                ["/usr/bin/time", "-f", "%e %M", tool, "extract", path] + mode,
                capture_output=True,
                timeout=120,
            )
            secs, kb = r.stderr.decode().strip().splitlines()[-1].split()
            ok = float(secs) < 2 and int(kb) < 200 * 1024
            worst = max(worst, 0 if ok else 1)
            print(f"{name}\t{mode[0]}\texit {r.returncode}\t{secs} s\t{int(kb) // 1024} MB\t{len(r.stdout)} bytes out"
                  f"\t{'ok' if ok else 'OVER'}")
    return worst


if __name__ == "__main__":
    sys.exit(main())
