#!/usr/bin/python3
"""Makes the redaction-proof fixtures: PDFs that carry a secret token in every
place a redaction must reach, each with NAME.areas.json naming the areas that
cover it.

    make_fixtures.py OUT_DIR [--tool PATH_TO_FOLIVANE_TOOL] [--token T]

Besides the fixtures it writes leaks/: one fixture (`leak-base.pdf`), a copy
redacted by construction (`clean.pdf`: what a perfect redaction of it looks
like) and copies of the clean file in which exactly one hiding place still
holds the token, with `expected.json` telling which checks must see each one.
The areas JSON is an object: "areas" (page from 1 and rect x0 y0 x1 y1 in PDF
user space), "words" (the words removed), "codes" (the token's code strings in
hex, for fonts whose codes are not ASCII) and "password" (for encrypted files).
"""

from __future__ import annotations

import argparse
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_redaction  # noqa: E402
import pdfgen  # noqa: E402
from pdfgen import Raw, Str, Stream, name, ref  # noqa: E402

TOKEN = "QX7SECRET"
PAGE_W, PAGE_H = 612, 792
LIBERATION = Path("/usr/share/fonts/truetype/liberation2")
# The clean metadata packet a redaction leaves; the leak set's redaction by
# construction writes it too.
XMP_TEMPLATE = check_redaction.XMP_PACKET
assert len(XMP_TEMPLATE.encode()) == 344


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, **kw)


def words_bbox(pdf: Path, word: str, page: int = 1) -> list[list[float]]:
    """The boxes of `word` on a page in PDF user space, from pdftotext -bbox
    (whose origin is the top-left corner of the crop box)."""
    out = run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), str(pdf), "-"]).stdout.decode()
    height = float(re.search(r'<page width="[\d.]+" height="([\d.]+)"', out).group(1))
    boxes = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out):
        if word in m.group(5):
            x0, y0, x1, y1 = (float(m.group(i)) for i in range(1, 5))
            boxes.append([x0, height - y1, x1, height - y0])
    return boxes


def grown(rect, by=1.0):
    return [round(rect[0] - by, 3), round(rect[1] - by, 3), round(rect[2] + by, 3), round(rect[3] + by, 3)]


def write_areas(path: Path, areas, words=(TOKEN,), codes=(), password=None):
    doc = {"areas": [{"page": p, "rect": r} for p, r in areas], "words": list(words), "codes": list(codes)}
    if password:
        doc["password"] = password
    path.write_text(json.dumps(doc, indent=1) + "\n")


# --- building blocks -------------------------------------------------------------------------------------------


def helvetica() -> dict:
    return {"Type": name("Font"), "Subtype": name("Type1"), "BaseFont": name("Helvetica"), "Encoding": name("WinAnsiEncoding")}


def text_op(font: str, size: float, x: float, y: float, shown: bytes, hex_string: bool = False) -> bytes:
    # Producers of CID-keyed fonts mostly write hex strings; simple fonts get literals.
    operand = b"<" + shown.hex().upper().encode() + b">" if hex_string else pdfgen.literal(shown)
    return b"BT /%s %g Tf %g %g Td %s Tj ET\n" % (font.encode(), size, x, y, operand)


def tounicode(code_to_char: dict[int, str], code_bytes: int = 1) -> bytes:
    lo, hi = "00" * code_bytes, "FF" * code_bytes
    lines = [
        "/CIDInit /ProcSet findresource begin",
        "12 dict begin",
        "begincmap",
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
        "/CMapName /Adobe-Identity-UCS def",
        "/CMapType 2 def",
        "1 begincodespacerange",
        f"<{lo}> <{hi}>",
        "endcodespacerange",
        f"{len(code_to_char)} beginbfchar",
    ]
    for code, ch in sorted(code_to_char.items()):
        lines.append(f"<{code:0{code_bytes * 2}X}> <{ch.encode('utf-16-be').hex().upper()}>")
    lines += ["endbfchar", "endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"]
    return ("\n".join(lines) + "\n").encode()


def type3_font(chars: str, tounicode_ref: int | None) -> tuple[dict, dict[str, int]]:
    """A Type 3 font whose glyph names say nothing (/g1, /g2 …): without its
    ToUnicode map no reader can tell which letters it draws."""
    codes = {}
    for ch in chars:
        if ch not in codes:
            codes[ch] = len(codes) + 1
    procs = {}
    for ch, code in codes.items():
        # Each glyph a different bar pattern, so a render shows where it was.
        h = 300 + 40 * code
        procs[f"g{code}"] = Stream(b"600 0 0 0 500 %d d1 60 0 380 %d re f\n" % (h, h))
    font = {
        "Type": name("Font"), "Subtype": name("Type3"), "FontBBox": [0, 0, 600, 700],
        "FontMatrix": [0.001, 0, 0, 0.001, 0, 0], "CharProcs": procs,
        "Encoding": {"Type": name("Encoding"), "Differences": [1] + [name(f"g{c}") for c in codes.values()]},
        "FirstChar": 1, "LastChar": len(codes), "Widths": [600] * len(codes), "Resources": {},
    }
    if tounicode_ref:
        font["ToUnicode"] = ref(tounicode_ref)
    return font, codes


def text_image(text: str, size: int = 56, pad: int = 16, inverse: bool = False):
    """A greyscale picture of `text` in Liberation Sans Bold, black on white."""
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.truetype(str(LIBERATION / "LiberationSans-Bold.ttf"), size)
    probe = ImageDraw.Draw(Image.new("L", (1, 1)))
    x0, y0, x1, y1 = probe.textbbox((0, 0), text, font=font)
    img = Image.new("L", (x1 - x0 + 2 * pad, y1 - y0 + 2 * pad), 0 if inverse else 255)
    ImageDraw.Draw(img).text((pad - x0, pad - y0), text, font=font, fill=255 if inverse else 0)
    return img


def catalog_doc(content: bytes, resources: dict, extra_catalog=None, extra_objects=None, info_title=TOKEN,
                compress=True, annots=None) -> tuple[dict, dict]:
    """Catalog 1, pages 2, page 3, content 4, info 5; further objects from 10."""
    objects = {
        1: {"Type": name("Catalog"), "Pages": ref(2), **(extra_catalog or {})},
        2: {"Type": name("Pages"), "Kids": [ref(3)], "Count": 1},
        3: {"Type": name("Page"), "Parent": ref(2), "MediaBox": [0, 0, PAGE_W, PAGE_H], "Contents": ref(4),
            "Resources": resources},
        4: Stream(content, compress=compress),
    }
    if annots:
        objects[3]["Annots"] = annots
    objects.update(extra_objects or {})
    trailer = {"Root": ref(1)}
    if info_title is not None:
        objects[5] = {"Title": Str(info_title), "Author": Str("Folivane tests")}
        trailer["Info"] = ref(5)
    return objects, trailer


SENTENCE = [("Hello", 72), (TOKEN, 200), ("world", 340)]


def sentence_content(font="F1", skip_token=False, box=None) -> bytes:
    out = b""
    for word, x in SENTENCE:
        if skip_token and word == TOKEN:
            continue
        out += text_op(font, 12, x, 700, word.encode())
    if box:
        out += b"q 0 0 0 rg %g %g %g %g re f Q\n" % (box[0], box[1], box[2] - box[0], box[3] - box[1])
    return out


# --- the fixtures ----------------------------------------------------------------------------------------------


def fx_base(d: Path) -> Path:
    objects, trailer = catalog_doc(sentence_content(), {"Font": {"F1": helvetica()}})
    path = d / "base.pdf"
    path.write_bytes(pdfgen.write(objects, trailer))
    write_areas(d / "base.areas.json", [(1, grown(b)) for b in words_bbox(path, TOKEN)])
    return path


def fx_update_hand(d: Path, base: Path):
    data = base.read_bytes()
    upd = pdfgen.append_update(data, {5: {"Title": Str("Clean")}}, {"Root": ref(1), "Info": ref(5), "Size": 6})
    (d / "update-hand.pdf").write_bytes(upd)
    shutil.copy(d / "base.areas.json", d / "update-hand.areas.json")


def fx_update_tool(d: Path, base: Path, tool: str | None):
    if not tool:
        return
    run([tool, "rewrite", str(base), str(d / "update-tool.pdf"), "--incremental", "--title", "Clean"])
    shutil.copy(d / "base.areas.json", d / "update-tool.areas.json")


def fx_signed(d: Path, base: Path):
    for tool in ("pdfsig", "certutil", "pk12util", "openssl"):
        if not shutil.which(tool):
            return
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Proof Signer",
             "-keyout", str(t / "k.pem"), "-out", str(t / "c.pem")])
        run(["openssl", "pkcs12", "-export", "-inkey", str(t / "k.pem"), "-in", str(t / "c.pem"), "-name", "proof",
             "-passout", "pass:proof", "-out", str(t / "id.p12")])
        (t / "nss").mkdir()
        run(["certutil", "-N", "-d", f"sql:{t / 'nss'}", "--empty-password"])
        run(["pk12util", "-i", str(t / "id.p12"), "-d", f"sql:{t / 'nss'}", "-W", "proof"])
        run(["pdfsig", "-add-signature", "-nssdir", f"sql:{t / 'nss'}", "-nick", "proof", str(base), str(d / "signed.pdf")])
    shutil.copy(d / "base.areas.json", d / "signed.areas.json")


def fx_png(d: Path):
    img = text_image(TOKEN)
    png = d / "token.png"
    img.save(png, dpi=(144, 144))
    path = d / "image-png.pdf"
    run(["img2pdf", "--output", str(path), str(png)])
    png.unlink()
    w, h = img.size
    # img2pdf makes the page the picture's size at its resolution.
    write_areas(d / "image-png.areas.json", [(1, [0, 0, w * 72 / 144, h * 72 / 144])])


def gray_image_dict(img, extra=None) -> Stream:
    entries = {"Type": name("XObject"), "Subtype": name("Image"), "Width": img.size[0], "Height": img.size[1],
               "ColorSpace": name("DeviceGray"), "BitsPerComponent": 8, **(extra or {})}
    return Stream(img.tobytes(), entries, compress=True)


def fx_inline(d: Path):
    img = text_image(TOKEN)
    w, h = img.size
    data = zlib.compress(img.tobytes(), 6)
    rect = [72, 500, 72 + w / 2, 500 + h / 2]
    content = (b"q %g 0 0 %g %g %g cm\nBI /W %d /H %d /CS /G /BPC 8 /F /Fl /L %d ID\n" % (
        rect[2] - rect[0], rect[3] - rect[1], rect[0], rect[1], w, h, len(data)) + data + b"\nEI\nQ\n")
    objects, trailer = catalog_doc(content, {}, info_title=None)
    (d / "inline-image.pdf").write_bytes(pdfgen.write(objects, trailer))
    write_areas(d / "inline-image.areas.json", [(1, rect)])


def fx_smask(d: Path):
    mask = text_image(TOKEN)  # black letters: transparent where the token is
    from PIL import Image

    body = Image.new("L", mask.size, 90)
    w, h = mask.size
    rect = [72, 400, 72 + w / 2, 400 + h / 2]
    content = b"q %g 0 0 %g %g %g cm /Im1 Do Q\n" % (rect[2] - rect[0], rect[3] - rect[1], rect[0], rect[1])
    extra = {10: gray_image_dict(body, {"SMask": ref(11)}), 11: gray_image_dict(mask)}
    objects, trailer = catalog_doc(content, {"XObject": {"Im1": ref(10)}}, extra_objects=extra, info_title=None)
    (d / "smask.pdf").write_bytes(pdfgen.write(objects, trailer))
    write_areas(d / "smask.areas.json", [(1, rect)])


def appearance(text: str, w: float, h: float) -> Stream:
    return Stream(b"q BT /Helv 10 Tf 2 %g Td %s Tj ET Q\n" % (h / 2 - 3, pdfgen.literal(text.encode())),
                  {"Type": name("XObject"), "Subtype": name("Form"), "BBox": [0, 0, w, h],
                   "Resources": {"Font": {"Helv": helvetica()}}})


def fx_annots(d: Path):
    ft_rect = [72, 600, 222, 630]
    wd_rect = [72, 540, 222, 570]
    extra = {
        10: {"Type": name("Annot"), "Subtype": name("FreeText"), "Rect": ft_rect, "Contents": Str(TOKEN),
             "T": Str("Reviewer"), "DA": Str("/Helv 10 Tf 0 g"), "AP": {"N": ref(11)}},
        11: appearance(TOKEN, 150, 30),
        12: {"FT": name("Tx"), "T": Str("account"), "V": Str(TOKEN), "DV": Str(TOKEN), "Kids": [ref(13)]},
        13: {"Type": name("Annot"), "Subtype": name("Widget"), "Rect": wd_rect, "Parent": ref(12), "F": 4,
             "P": ref(3), "AP": {"N": ref(14)}},
        14: appearance(TOKEN, 150, 30),
    }
    objects, trailer = catalog_doc(
        b"BT /F1 12 Tf 72 700 Td (Form and comment) Tj ET\n", {"Font": {"F1": helvetica()}},
        extra_catalog={"AcroForm": {"Fields": [ref(12)], "DA": Str("/Helv 10 Tf 0 g"),
                                     "DR": {"Font": {"Helv": helvetica()}}}},
        extra_objects=extra, info_title=None, annots=[ref(10), ref(13)])
    (d / "annots.pdf").write_bytes(pdfgen.write(objects, trailer))
    write_areas(d / "annots.areas.json", [(1, ft_rect), (1, wd_rect)])


def fx_sidecopies(d: Path):
    extra = {
        10: {"Type": name("Outlines"), "First": ref(11), "Last": ref(11), "Count": 1},
        11: {"Title": Str(TOKEN), "Parent": ref(10), "Dest": [ref(3), name("XYZ"), 0, 792, 0]},
        12: {"Type": name("StructTreeRoot"), "K": [ref(13)]},
        13: {"Type": name("StructElem"), "S": name("P"), "P": ref(12), "Pg": ref(3), "K": 0,
             "ActualText": Str(TOKEN, unicode=True)},
        14: {"Type": name("Filespec"), "F": Str(TOKEN + ".txt"), "UF": Str(TOKEN + ".txt", unicode=True),
             "EF": {"F": ref(15)}},
        15: Stream(b"attachment\n", {"Type": name("EmbeddedFile")}),
    }
    content = b"/P <</MCID 0>> BDC\n" + sentence_content() + b"EMC\n"
    objects, trailer = catalog_doc(
        content, {"Font": {"F1": helvetica()}},
        extra_catalog={"Outlines": ref(10), "StructTreeRoot": ref(12), "MarkInfo": {"Marked": True},
                       "Names": {"Dests": {"Names": [Str(TOKEN), [ref(3), name("Fit")]]},
                                 "EmbeddedFiles": {"Names": [Str(TOKEN + ".txt"), ref(14)]}}},
        extra_objects=extra, info_title=None)
    path = d / "sidecopies.pdf"
    path.write_bytes(pdfgen.write(objects, trailer))
    write_areas(d / "sidecopies.areas.json", [(1, grown(b)) for b in words_bbox(path, TOKEN)])


def fx_custom(d: Path):
    font, codes = type3_font(TOKEN, 10)
    shown = bytes(codes[c] for c in TOKEN)
    content = text_op("F1", 12, 72, 700, b"Hello") + text_op("T3", 20, 200, 700, shown)
    extra = {10: Stream(tounicode({c: ch for ch, c in codes.items()}))}
    objects, trailer = catalog_doc(content, {"Font": {"F1": helvetica(), "T3": font}}, extra_objects=extra,
                                   info_title=None)
    path = d / "custom-encoding.pdf"
    path.write_bytes(pdfgen.write(objects, trailer))
    write_areas(d / "custom-encoding.areas.json", [(1, grown(b)) for b in words_bbox(path, TOKEN)],
                codes=[shown.hex()])


def identity_h_font(text: str) -> tuple[dict, dict, bytes]:
    """Liberation Sans embedded whole as a CID-keyed TrueType font."""
    from fontTools.ttLib import TTFont

    ttf_path = LIBERATION / "LiberationSans-Regular.ttf"
    tt = TTFont(str(ttf_path))
    cmap = tt.getBestCmap()
    order = tt.getGlyphOrder()
    gid = {ch: order.index(cmap[ord(ch)]) for ch in set(text)}
    upem = tt["head"].unitsPerEm
    widths = []
    for ch, g in sorted(gid.items(), key=lambda kv: kv[1]):
        widths += [g, [round(tt["hmtx"][order[g]][0] * 1000 / upem)]]
    descendant = {"Type": name("Font"), "Subtype": name("CIDFontType2"), "BaseFont": name("LiberationSans"),
                  "CIDSystemInfo": {"Registry": Str("Adobe"), "Ordering": Str("Identity"), "Supplement": 0},
                  "FontDescriptor": ref(12), "W": widths, "CIDToGIDMap": name("Identity"), "DW": 500}
    descriptor = {"Type": name("FontDescriptor"), "FontName": name("LiberationSans"), "Flags": 32,
                  "FontBBox": [-203, -303, 1050, 910], "ItalicAngle": 0, "Ascent": 905, "Descent": -212,
                  "CapHeight": 729, "StemV": 80, "FontFile2": ref(13)}
    font = {"Type": name("Font"), "Subtype": name("Type0"), "BaseFont": name("LiberationSans"),
            "Encoding": name("Identity-H"), "DescendantFonts": [ref(11)], "ToUnicode": ref(10)}
    codes = {g: ch for ch, g in gid.items()}
    objects = {10: Stream(tounicode(codes, 2)), 11: descendant, 12: descriptor,
               13: Stream(ttf_path.read_bytes(), compress=True)}
    shown = b"".join(gid[ch].to_bytes(2, "big") for ch in text)
    return font, objects, shown


def fx_identity(d: Path):
    font, extra, shown = identity_h_font(TOKEN)
    content = text_op("F1", 12, 72, 700, b"Hello") + text_op("C0", 14, 200, 700, shown, hex_string=True)
    objects, trailer = catalog_doc(content, {"Font": {"F1": helvetica(), "C0": font}}, extra_objects=extra,
                                   info_title=None)
    path = d / "identity-h.pdf"
    path.write_bytes(pdfgen.write(objects, trailer))
    write_areas(d / "identity-h.areas.json", [(1, grown(b)) for b in words_bbox(path, TOKEN)], codes=[shown.hex()])


def fx_pdfa(d: Path, base: Path):
    if not shutil.which("gs"):
        return
    path = d / "pdfa.pdf"
    run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-dPDFA=2", "-dPDFACompatibilityPolicy=1",
         "-sColorConversionStrategy=RGB", f"-sOutputFile={path}", str(base)])
    write_areas(d / "pdfa.areas.json", [(1, grown(b)) for b in words_bbox(path, TOKEN)])


def fx_encrypted(d: Path, base: Path):
    run(["qpdf", "--encrypt", "proof-user", "proof-owner", "256", "--", str(base), str(d / "encrypted.pdf")])
    doc = json.loads((d / "base.areas.json").read_text())
    doc["password"] = "proof-user"
    (d / "encrypted.areas.json").write_text(json.dumps(doc, indent=1) + "\n")


# --- the leak set: one clean redaction and copies with one hiding place left -------------------------------------


def leak_documents() -> tuple[dict, dict, dict, dict, list]:
    """The leak base (every hiding place holds the token) and its redaction by
    construction, sharing object numbers so an update can supersede one by the
    other. Returns base objects, base trailer, clean objects, clean trailer, areas."""
    from PIL import Image

    mask = text_image(TOKEN)
    w, h = mask.size
    img_rect = [300, 400, 300 + w / 2, 400 + h / 2]
    wd_rect = [72, 540, 222, 570]
    t3, codes = type3_font(TOKEN, 9)
    shown = bytes(codes[c] for c in TOKEN)
    token_rect = [199, 697, 200 + 9 * 12 + 1, 713]  # nine 600-unit glyphs at 20 pt from x 200
    areas = [token_rect, img_rect, wd_rect]

    def content(clean: bool) -> bytes:
        out = text_op("F1", 12, 72, 700, b"Hello")
        if not clean:
            out += text_op("T3", 20, 200, 700, shown)
        out += text_op("F1", 12, 340, 700, b"world")
        out += b"q %g 0 0 %g %g %g cm /Im1 Do Q\n" % (img_rect[2] - img_rect[0], img_rect[3] - img_rect[1],
                                                     img_rect[0], img_rect[1])
        if clean:
            for r in areas:
                out += b"q 0 0 0 rg %g %g %g %g re f Q\n" % (r[0], r[1], r[2] - r[0], r[3] - r[1])
        return out

    def objects(clean: bool) -> dict:
        tu = tounicode({c: ch for ch, c in codes.items()})
        xmp = XMP_TEMPLATE if clean else XMP_TEMPLATE.replace(
            "<pdf:Producer>folivane</pdf:Producer>", f"<pdf:Producer>folivane</pdf:Producer><pdf:Keywords>{TOKEN}"
            "</pdf:Keywords>")
        body = Image.new("L", mask.size, 0 if clean else 90)
        smask = Image.new("L", mask.size, 255) if clean else mask
        field = {"FT": name("Tx"), "T": Str("account"), "Kids": [ref(13)]}
        if not clean:
            field["V"] = Str(TOKEN)
        objs = {
            1: {"Type": name("Catalog"), "Pages": ref(2), "Metadata": ref(8), "Outlines": ref(15),
                "AcroForm": {"Fields": [ref(12)], "DR": {"Font": {"Helv": helvetica()}}, "DA": Str("/Helv 10 Tf 0 g")}},
            2: {"Type": name("Pages"), "Kids": [ref(3)], "Count": 1},
            3: {"Type": name("Page"), "Parent": ref(2), "MediaBox": [0, 0, PAGE_W, PAGE_H], "Contents": ref(4),
                "Resources": {"Font": {"F1": ref(6), "T3": ref(7)}, "XObject": {"Im1": ref(10)}},
                "Annots": [ref(13)]},
            4: Stream(content(clean), compress=True),
            6: helvetica(),
            # A redaction keeps no map for a font the page no longer shows.
            7: {k: v for k, v in t3.items() if k != "ToUnicode"} if clean else {**t3, "ToUnicode": ref(9)},
            8: Stream(xmp.encode(), {"Type": name("Metadata"), "Subtype": name("XML")}),
            10: gray_image_dict(body, {"SMask": ref(11)}),
            11: gray_image_dict(smask),
            12: field,
            13: {"Type": name("Annot"), "Subtype": name("Widget"), "Rect": wd_rect, "Parent": ref(12), "F": 4,
                 "P": ref(3), "AP": {"N": ref(14)}},
            14: Stream(b"", {"Type": name("XObject"), "Subtype": name("Form"), "BBox": [0, 0, 150, 30]})
            if clean else appearance(TOKEN, 150, 30),
            15: {"Type": name("Outlines"), "First": ref(16), "Last": ref(16), "Count": 1},
            16: {"Title": Str("Section" if clean else TOKEN), "Parent": ref(15), "Dest": [ref(3), name("Fit")]},
        }
        if not clean:
            objs[5] = {"Title": Str(TOKEN)}
            objs[9] = Stream(tu)
        return objs

    base_trailer = {"Root": ref(1), "Info": ref(5)}
    return objects(False), base_trailer, objects(True), {"Root": ref(1)}, areas


def make_leaks(d: Path):
    d.mkdir(parents=True, exist_ok=True)
    base, base_tr, clean, clean_tr, areas = leak_documents()
    (d / "leak-base.pdf").write_bytes(pdfgen.write(base, base_tr))
    clean_bytes = pdfgen.write(clean, clean_tr)
    (d / "clean.pdf").write_bytes(clean_bytes)
    write_areas(d / "leak-base.areas.json", [(1, r) for r in areas])
    expected = {"clean.pdf": {"checks": [], "place": ""}}

    def variant(fname, objs, checks, place, trailer=clean_tr):
        (d / fname).write_bytes(pdfgen.write(objs, trailer))
        expected[fname] = {"checks": checks, "place": place}

    # The earlier revision: the base as written, then an update that makes it the clean file.
    rev = pdfgen.append_update((d / "leak-base.pdf").read_bytes(), clean, {**clean_tr, "Size": 17}, freed=(5,))
    (d / "leak-revision.pdf").write_bytes(rev)
    expected["leak-revision.pdf"] = {"checks": [1, 2], "place": "earlier revision"}
    # An orphan: an object nothing refers to, compressed so only inflating finds it.
    variant("leak-orphan.pdf", {**clean, 17: Stream(f"stale copy {TOKEN}".encode(), compress=True)}, [2, 3],
            "object 17")
    variant("leak-smask.pdf", {**clean, 11: base[11]}, [5], "image")
    variant("leak-xmp.pdf", {**clean, 8: base[8]}, [2, 3, 6], "metadata")
    variant("leak-widget-value.pdf", {**clean, 12: base[12]}, [2, 3, 7], "/V")
    variant("leak-outline.pdf", {**clean, 16: base[16]}, [2, 3, 8], "outline")
    variant("leak-fontmap.pdf", {**clean, 7: base[7], 9: base[9]}, [9], "ToUnicode")
    # A named destination whose name holds the token after a byte that is no
    # UTF-8, as generated names (hashes) often are.
    variant("leak-dest-name.pdf", {**clean, 1: {**clean[1], "Dests": {"#E2" + TOKEN: [ref(3), name("Fit")]}}},
            [2, 3, 8], "/Dests")
    (d / "expected.json").write_text(json.dumps(expected, indent=1) + "\n")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out_dir")
    ap.add_argument("--tool", help="folivane-tool, for the fixture updated by our own incremental save")
    args = ap.parse_args(argv)
    d = Path(args.out_dir)
    d.mkdir(parents=True, exist_ok=True)
    base = fx_base(d)
    fx_update_hand(d, base)
    fx_update_tool(d, base, args.tool)
    fx_signed(d, base)
    fx_png(d)
    fx_inline(d)
    fx_smask(d)
    fx_annots(d)
    fx_sidecopies(d)
    fx_custom(d)
    fx_identity(d)
    fx_pdfa(d, base)
    fx_encrypted(d, base)
    make_leaks(d / "leaks")
    print(f"fixtures written to {d}")


if __name__ == "__main__":
    main()
