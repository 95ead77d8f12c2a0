"""One-page fixtures for search redaction's neighbours: a found word set tight against the glyphs around
it, and fonts whose /Widths disagree with how extraction reads them.

Every page uses Helvetica, not embedded, with a /Widths array of the URW Nimbus Sans metrics (the
published Helvetica widths), so each glyph's place is known exactly by every reader.
"""

from __future__ import annotations

from pathlib import Path

import pdfgen
from pdfgen import Raw, Stream, name, ref

AFM = Path("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm")
# The glyphs WinAnsi puts at 39 and 96, where Adobe's standard encoding of the AFM has others.
WINANSI_NAMES = {39: "quotesingle", 96: "grave"}


def helvetica_widths() -> list[int]:
    """Widths of codes 32 to 126 in WinAnsi, by glyph name from the AFM."""
    by_code, by_name = {}, {}
    for line in AFM.read_text(encoding="latin-1").splitlines():
        if not line.startswith("C "):
            continue
        parts = [p.split() for p in line.split(";")]
        code, width, glyph = int(parts[0][1]), int(parts[1][1]), parts[2][1]
        by_name[glyph] = width
        if 32 <= code <= 126:
            by_code[code] = width
    return [by_name[WINANSI_NAMES[c]] if c in WINANSI_NAMES else by_code[c] for c in range(32, 127)]


def font(widths: list | None = None, descriptor: dict | None = None) -> dict:
    entries = {"Type": name("Font"), "Subtype": name("Type1"), "BaseFont": name("Helvetica"),
               "Encoding": name("WinAnsiEncoding"), "FirstChar": 32, "LastChar": 31 + len(widths or helvetica_widths()),
               "Widths": [Raw(str(w)) if isinstance(w, str) else w for w in (widths or helvetica_widths())]}
    if descriptor is not None:
        entries["FontDescriptor"] = {"Type": name("FontDescriptor"), "FontName": name("Helvetica"), "Flags": 32,
                                     "FontBBox": [-166, -225, 1000, 931], "ItalicAngle": 0, "Ascent": 718,
                                     "Descent": -207, "CapHeight": 718, "StemV": 88, **descriptor}
    return entries


def page_pdf(content: str, font_dict: dict | None = None) -> bytes:
    objects = {
        1: {"Type": name("Catalog"), "Pages": ref(2)},
        2: {"Type": name("Pages"), "Kids": [ref(3)], "Count": 1},
        3: {"Type": name("Page"), "Parent": ref(2), "MediaBox": [0, 0, 612, 792], "Contents": ref(4),
            "Resources": {"Font": {"F1": ref(5)}}},
        4: Stream(content.encode("latin-1")),
        5: font_dict or font(),
    }
    return pdfgen.write(objects, {"Root": ref(1)})


# (label, query, content, occurrences, boxes): the found text touches or overlaps its neighbours. Turned
# text gets a box per line piece: its pieces are told apart along its own baseline.
NEIGHBOURS = [
    # The T before and after kerned 1.5 pt into the word.
    ("tight kerning", "WAVE", "BT /F1 10 Tf 72 700 Td [(AT) 150 (WAVE) 150 (To go)] TJ ET", 1, 1),
    # At 6 pt a comma is 1.67 pt wide: its middle lies within the search box's 1 pt margin.
    ("punctuation after the match", "QX7SECRET",
     "BT /F1 6 Tf 72 700 Td (Call QX7SECRET, then QX7SECRET.) Tj ET", 2, 2),
    # At 10 pt a full stop's middle lies 1.4 pt past the word, outside the margin: it stays, and pdftotext
    # reads "." alone where the input read "QX7SECRET.". mupdf's redaction of the same box takes it out, so
    # the only "." of its output is the one further on.
    ("a full stop kept after the match", "QX7SECRET",
     "BT /F1 10 Tf 72 700 Td (Call QX7SECRET. Then stop .) Tj ET", 1, 1),
    ("the middle of a TJ array", "QX7SECRET",
     "BT /F1 10 Tf 72 700 Td [(code ) -20 (ab) 10 (QX7) -5 (SEC) (RET) 30 (cd) ( end)] TJ ET", 1, 1),
    ("text turned a quarter", "QX7SECRET", "BT /F1 10 Tf 0 1 -1 0 300 400 Tm (see QX7SECRET, ok) Tj ET", 1, 1),
    ("text turned a quarter right", "QX7SECRET", "BT /F1 10 Tf 0 -1 1 0 300 600 Tm (see QX7SECRET; ok) Tj ET", 1, 1),
    ("text upside down", "QX7SECRET", "BT /F1 10 Tf -1 0 0 -1 400 300 Tm (see QX7SECRET; ok) Tj ET", 1, 1),
    ("text turned by the CTM", "QX7SECRET",
     "q 0 -1 1 0 100 500 cm BT /F1 9 Tf 0 0 Td (ab QX7SECRET!) Tj ET Q", 1, 1),
    # Broken over two turned lines: a box for each piece, the rest of both lines kept.
    ("turned text over two lines", "Jan QX7SECRET",
     "BT /F1 10 Tf 0 1 -1 0 100 100 Tm (keep Jan) Tj 0 -12 Td (QX7SECRET next line) Tj ET", 1, 2),
    # On a slant the box lies along the baseline, turned with it: the lines 14 pt on either side keep
    # every glyph, where an upright box over the word would reach the middles of both.
    ("text at 45 degrees between two lines", "QX7SECRET",
     "BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 200 300 Tm (see QX7SECRET ok) Tj 0 -14 Td "
     "(the line below holds nothing) Tj 0 28 Td (and the line above neither) Tj ET", 1, 1),
    ("text at 30 degrees over two lines", "Jan QX7SECRET",
     "BT /F1 10 Tf 0.8660254 0.5 -0.5 0.8660254 150 200 Tm (keep Jan) Tj 0 -12 Td (QX7SECRET next line) Tj ET",
     1, 2),
]


def lying_widths() -> list[tuple[str, bytes]]:
    """Fonts whose /Widths extraction and the area filter read differently, so that the filter's glyphs of
    the name drift out of the boxes found by extraction: (label, pdf)."""
    content = "BT /F1 10 Tf 72 700 Td (Call QX7SECRET now) Tj ET"
    # The X (code 88) given as a name: extraction reads half an em, the filter 1200 units.
    named = helvetica_widths()
    named[88 - 32] = "/X"
    # Codes past the array's end (S, T, X and beyond) take the descriptor's /MissingWidth of 1500 units,
    # which extraction once did not read (it took half an em).
    short = helvetica_widths()[: 83 - 32]
    return [
        ("a name among the widths", page_pdf(content, font(named))),
        ("codes past the widths with a missing width",
         page_pdf(content, font(short, {"MissingWidth": 1500}))),
    ]
