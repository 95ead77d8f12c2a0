#!/usr/bin/env python3
"""Independent side of the flattening-service checks.

  images OUTDIR          PDFs with XFAImages / EmbeddedFiles name trees (pikepdf)
                         and manifest.json naming each entry's stream object
  fonts OUTDIR A.ttf B.ttf
                         a PDF embedding both TrueType programs (AcroForm /DR
                         and the page's /Resources) and one whose program is junk
  metrics FONT           fontTools' cmap advances scaled to 1/1000 em, head and hhea
  wrap FONT COUNT SEED   generated strings greedily wrapped over fontTools widths
"""
import json
import math
import random
import sys
import zlib


def scaled(advance, upem):
    # Half away from zero, the rounding the C++ side uses.
    return int(math.floor(advance * 1000.0 / upem + 0.5))


def font_metrics(path):
    from fontTools.ttLib import TTFont
    font = TTFont(path, lazy=True)
    upem = font["head"].unitsPerEm
    hmtx = font["hmtx"]
    cmap = font.getBestCmap() or {}
    widths = {cp: scaled(hmtx[g][0], upem) for cp, g in cmap.items()}
    return {
        "upem": upem,
        "ascender": font["hhea"].ascent,
        "descender": font["hhea"].descent,
        "notdef": scaled(hmtx[font.getGlyphOrder()[0]][0], upem),
        "widths": sorted(widths.items()),
    }


def wrap_cases(path, count, seed):
    m = font_metrics(path)
    table = dict(m["widths"])
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?'()-éüßàÇ"

    def width(word, size):
        return sum(table.get(ord(c), table.get(32, 0)) for c in word) / 1000.0 * size

    cases = []
    for _ in range(count):
        words = ["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))) for _ in range(rng.randint(1, 40))]
        text = " ".join(words)
        size = rng.choice([8.0, 9.0, 10.0, 11.0, 12.0, 14.0])
        max_width = float(rng.randint(40, 400))
        space = table.get(32, 0) / 1000.0 * size
        lines, line, line_width = [], [], 0.0
        for word in words:
            w = width(word, size)
            gap = space if line else 0.0
            if line and line_width + gap + w > max_width:
                lines.append(" ".join(line))
                line, line_width = [word], w
                continue
            line.append(word)
            line_width += gap + w
        lines.append(" ".join(line))
        cases.append({"text": text, "size": size, "max_width": max_width, "lines": lines})
    return cases


def name_tree_leaf(pdf, pairs):
    import pikepdf
    arr = []
    for key, value in pairs:
        arr.append(pikepdf.String(key))
        arr.append(value)
    return pdf.make_indirect(pikepdf.Dictionary(Names=pikepdf.Array(arr),
                                                Limits=pikepdf.Array([pikepdf.String(pairs[0][0]),
                                                                      pikepdf.String(pairs[-1][0])])))


def images(outdir):
    import pikepdf
    manifest = {}

    def new_pdf():
        pdf = pikepdf.new()
        pdf.add_blank_page()
        return pdf

    # good.pdf: an XFAImages tree with kids (one entry Flate-compressed) and
    # an EmbeddedFiles tree of file specifications.
    pdf = new_pdf()
    png = bytes(range(256)) * 3
    jpeg = b"\xff\xd8\xff\xe0" + bytes(rng_bytes(1000, 7)) + b"\xff\xd9"
    s1 = pdf.make_stream(png)
    s2 = pikepdf.Stream(pdf, zlib.compress(jpeg))
    s2.Filter = pikepdf.Name.FlateDecode
    s2 = pdf.make_indirect(s2)
    s3 = pdf.make_stream(b"third image bytes")
    kid1 = name_tree_leaf(pdf, [("ImageA", s1), ("ImageB", s2)])
    kid2 = name_tree_leaf(pdf, [("ImageC", s3)])
    xfa_images = pdf.make_indirect(pikepdf.Dictionary(Kids=pikepdf.Array([kid1, kid2])))
    f1 = pikepdf.Stream(pdf, zlib.compress(b"embedded file one" * 50))
    f1.Filter = pikepdf.Name.FlateDecode
    f1.Type = pikepdf.Name.EmbeddedFile
    f1 = pdf.make_indirect(f1)
    spec = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Filespec, F=pikepdf.String("logo.png"),
                                                EF=pikepdf.Dictionary(F=f1)))
    embedded = name_tree_leaf(pdf, [("logo.png", spec)])
    pdf.Root.Names = pikepdf.Dictionary(XFAImages=xfa_images, EmbeddedFiles=embedded)
    pdf.save(f"{outdir}/good.pdf", object_stream_mode=pikepdf.ObjectStreamMode.disable)
    manifest["good"] = {"ImageA": s1.objgen[0], "ImageB": s2.objgen[0], "ImageC": s3.objgen[0],
                        "logo.png": f1.objgen[0]}

    # cycle.pdf: a kid that names its own parent, and one entry.
    pdf = new_pdf()
    s = pdf.make_stream(b"cycle image")
    root = pdf.make_indirect(pikepdf.Dictionary())
    leaf = pdf.make_indirect(pikepdf.Dictionary(Names=pikepdf.Array([pikepdf.String("Cyc"), s]),
                                                Kids=pikepdf.Array([root])))
    root.Kids = pikepdf.Array([leaf, root])
    pdf.Root.Names = pikepdf.Dictionary(XFAImages=root)
    pdf.save(f"{outdir}/cycle.pdf")
    manifest["cycle"] = {"Cyc": s.objgen[0]}

    # deep.pdf: 40 levels of kids, an entry at level 3 and one at the bottom.
    pdf = new_pdf()
    shallow = pdf.make_stream(b"shallow")
    deep = pdf.make_stream(b"deep")
    node = name_tree_leaf(pdf, [("Deep", deep)])
    for level in range(39, 0, -1):
        kids = [node]
        if level == 3:
            kids.append(name_tree_leaf(pdf, [("Shallow", shallow)]))
        node = pdf.make_indirect(pikepdf.Dictionary(Kids=pikepdf.Array(kids)))
    pdf.Root.Names = pikepdf.Dictionary(XFAImages=node)
    pdf.save(f"{outdir}/deep.pdf")
    manifest["deep"] = {"Shallow": shallow.objgen[0]}

    # none.pdf: a /Names without either tree, none-at-all.pdf: no /Names.
    pdf = new_pdf()
    pdf.Root.Names = pikepdf.Dictionary(Dests=pdf.make_indirect(pikepdf.Dictionary(Names=pikepdf.Array())))
    pdf.save(f"{outdir}/none.pdf")
    new_pdf().save(f"{outdir}/none-at-all.pdf")

    # bad.pdf: entries that are no streams, a file spec without /EF, and one
    # good entry; big.pdf: a 100 MB image (Flate-compressed zeros) and a small one.
    pdf = new_pdf()
    ok = pdf.make_stream(b"fine")
    bad = name_tree_leaf(pdf, [("AInteger", 42), ("BDict", pdf.make_indirect(pikepdf.Dictionary(X=1))),
                               ("CFine", ok), ("DString", pikepdf.String("not a stream"))])
    spec = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Filespec, F=pikepdf.String("x")))
    pdf.Root.Names = pikepdf.Dictionary(XFAImages=bad, EmbeddedFiles=name_tree_leaf(pdf, [("NoEF", spec)]))
    pdf.save(f"{outdir}/bad.pdf")
    manifest["bad"] = {"CFine": ok.objgen[0]}

    pdf = new_pdf()
    huge = pikepdf.Stream(pdf, zlib.compress(b"\0" * (100 * 1000 * 1000), 9))
    huge.Filter = pikepdf.Name.FlateDecode
    huge = pdf.make_indirect(huge)
    small = pdf.make_stream(b"small")
    pdf.Root.Names = pikepdf.Dictionary(XFAImages=name_tree_leaf(pdf, [("Huge", huge), ("Small", small)]))
    pdf.save(f"{outdir}/big.pdf")
    manifest["big"] = {"Small": small.objgen[0]}

    # Saving renumbers the objects: read the entries' stream numbers back.
    for fixture, entries in manifest.items():
        manifest[fixture] = stream_objects(f"{outdir}/{fixture}.pdf", set(entries))
    with open(f"{outdir}/manifest.json", "w") as f:
        json.dump(manifest, f)


def stream_objects(path, wanted):
    """Object numbers of the named entries' streams (file specs through /EF /F)."""
    import pikepdf
    pdf = pikepdf.open(path)
    found, seen = {}, set()

    def walk(node):
        if node.objgen != (0, 0):
            if node.objgen in seen:
                return
            seen.add(node.objgen)
        names = node.get("/Names")
        if names is not None:
            for i in range(0, len(names) - 1, 2):
                key, value = str(names[i]), names[i + 1]
                if isinstance(value, pikepdf.Dictionary) and "/EF" in value:
                    value = value.EF.F
                if key in wanted and key not in found:
                    found[key] = value.objgen[0]
        for kid in node.get("/Kids", []):
            walk(kid)

    for tree in ("/XFAImages", "/EmbeddedFiles"):
        if "/Names" in pdf.Root and tree in pdf.Root.Names:
            walk(pdf.Root.Names[tree])
    assert set(found) == wanted, (path, found, wanted)
    return found


def rng_bytes(n, seed):
    r = random.Random(seed)
    return [r.randrange(256) for _ in range(n)]


def fonts(outdir, first, second):
    import pikepdf

    def font_dict(pdf, base, program_bytes):
        program = pikepdf.Stream(pdf, zlib.compress(program_bytes))
        program.Filter = pikepdf.Name.FlateDecode
        program.Length1 = len(program_bytes)
        program = pdf.make_indirect(program)
        descriptor = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + base), Flags=32,
            FontBBox=pikepdf.Array([0, -200, 1000, 900]), ItalicAngle=0, Ascent=800, Descent=-200,
            CapHeight=700, StemV=80, FontFile2=program))
        font = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/" + base),
            FirstChar=32, LastChar=32, Widths=pikepdf.Array([500]), FontDescriptor=descriptor))
        return font, program

    out = {}
    pdf = pikepdf.new()
    pdf.add_blank_page()
    with open(first, "rb") as f:
        a, pa = font_dict(pdf, "EmbeddedAlpha", f.read())
    with open(second, "rb") as f:
        b, pb = font_dict(pdf, "ABCDEF+EmbeddedBeta-Bold", f.read())
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(), DR=pikepdf.Dictionary(
        Font=pikepdf.Dictionary(F1=a)))
    pdf.pages[0].Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F2=b))
    pdf.save(f"{outdir}/embedded.pdf")
    out["embedded"] = {"EmbeddedAlpha": f"{pa.objgen[0]} {pa.objgen[1]}",
                       "EmbeddedBeta-Bold": f"{pb.objgen[0]} {pb.objgen[1]}"}

    pdf = pikepdf.new()
    pdf.add_blank_page()
    junk, pj = font_dict(pdf, "EmbeddedAlpha", b"this is no font program at all" * 20)
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(), DR=pikepdf.Dictionary(
        Font=pikepdf.Dictionary(F1=junk)))
    pdf.save(f"{outdir}/junk-font.pdf")
    out["junk"] = f"{pj.objgen[0]} {pj.objgen[1]}"
    with open(f"{outdir}/fonts.json", "w") as f:
        json.dump(out, f)


def main():
    cmd = sys.argv[1]
    if cmd == "images":
        images(sys.argv[2])
    elif cmd == "fonts":
        fonts(sys.argv[2], sys.argv[3], sys.argv[4])
    elif cmd == "metrics":
        json.dump(font_metrics(sys.argv[2]), sys.stdout)
    elif cmd == "wrap":
        json.dump(wrap_cases(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])), sys.stdout)
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
