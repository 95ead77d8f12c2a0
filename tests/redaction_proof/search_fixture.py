#!/usr/bin/python3
"""The twelve-page search-redaction fixture, made with Ghostscript.

    search_fixture.py OUT.pdf

Helvetica as a standard Type 1 font without /Widths (Ghostscript writes none
for a font it does not embed) and Liberation Sans as an embedded subset
TrueType font with a ToUnicode map, carrying the name "Jan QX7SECRET" plain,
split over two shows of one line, broken over two lines, drawn with no space
glyph between the two words, inside a form XObject and in a FreeText
appearance, and beside the pages in an outline title, /Info, the XMP packet
Ghostscript writes from it, and a comment.

NAME_ON_PAGES is how many times the page content (forms included, annotation
appearances not) shows the name, NAME_IN_APPEARANCES how many times the
comments' appearances draw it (search redaction reads those too, as every
reader that draws the comment shows them); LINE_PIECES how many line pieces
all those occurrences have (two occurrences are broken over two lines).
"""

from __future__ import annotations

import shutil
import subprocess
import sys
from pathlib import Path

NAME = "Jan QX7SECRET"
TOKEN = "QX7SECRET"
NAME_ON_PAGES = 13
NAME_IN_APPEARANCES = 1
LINE_PIECES = 16
LIBERATION = Path("/usr/share/fonts/truetype/liberation2")

PROGRAM = r"""%!PS
<< /NeverEmbed [/Helvetica] >> setdistillerparams
[ /Title (Jan QX7SECRET report) /Author (Jan QX7SECRET) /Subject (about Jan QX7SECRET) /DOCINFO pdfmark
[ /Title (Chapter on Jan QX7SECRET) /Page 1 /View [/XYZ 0 792 0] /OUT pdfmark
/H { /Helvetica findfont exch scalefont setfont } def
/L { /LiberationSans findfont exch scalefont setfont } def
% 1 plain
12 H 72 700 moveto (Dear Jan QX7SECRET, thank you.) show 72 680 moveto (More words here.) show showpage
% 2 split over two shows of one line
12 H 72 700 moveto (Reported by Jan QX7) show (SECRET today) show showpage
% 3 broken over two lines
12 H 72 700 moveto (The contract names Jan) show 72 685 moveto (QX7SECRET as the owner.) show showpage
% 4 no space glyph between the words
12 H 72 700 moveto (Mr) show 3.3 0 rmoveto (Jan) show 3.3 0 rmoveto (QX7SECRET) show 3.3 0 rmoveto (signs.) show showpage
% 5 inside a form XObject
[ /_objdef {nameform} /BBox [0 0 400 40] /BP pdfmark
  12 H 0 10 moveto (inside Jan QX7SECRET form) show
[ /EP pdfmark
12 H 72 700 moveto (A form follows.) show
gsave 72 600 translate [ {nameform} /SP pdfmark grestore showpage
% 6 a FreeText note whose appearance draws the name
[ /_objdef {ftap} /BBox [0 0 300 30] /BP pdfmark
  10 H 2 10 moveto (Jan QX7SECRET said so) show
[ /EP pdfmark
12 H 72 700 moveto (See the note below.) show
[ /Rect [72 500 372 530] /Subtype /FreeText /Contents (Jan QX7SECRET said so) /DA (/Helv 10 Tf 0 g) /AP << /N {ftap} >> /ANN pdfmark
showpage
% 7 TrueType plain
12 L 72 700 moveto (Signed: Jan QX7SECRET, Amsterdam) show showpage
% 8 TrueType over two lines
12 L 72 700 moveto (Owner of record is Jan) show 72 685 moveto (QX7SECRET until May.) show showpage
% 9 TrueType without a space glyph
12 L 72 700 moveto (Dr) show 3.3 0 rmoveto (Jan) show 3.3 0 rmoveto (QX7SECRET) show 3.3 0 rmoveto (agrees.) show showpage
% 10 TrueType split over two shows
12 L 72 700 moveto (Witness Jan QX7) show (SECRET here) show showpage
% 11 twice on a line and a comment quoting the name
12 H 72 700 moveto (Jan QX7SECRET met Jan QX7SECRET again.) show
[ /Rect [72 600 92 620] /Subtype /Text /Contents (ask Jan QX7SECRET) /ANN pdfmark
showpage
% 12 both fonts
12 H 72 700 moveto (Copy to Jan QX7SECRET.) show 12 L 72 650 moveto (Also Jan QX7SECRET.) show showpage
"""


# Two lines of Liberation Serif 12 pt set 13.3 pt apart, as a LibreOffice export of Times New Roman sets
# them: the font's ascent and descent are nearly the whole line pitch. "Gutenprint" on the lower line sits
# under "development" on the upper one.
CLOSE_LINES_ABOVE = "Many vendors separate packages into runtime and development packages. The"
CLOSE_LINES_BELOW = "development packages are needed in order to compile Gutenprint. In some cases"
CLOSE_LINES = f"""%!PS
/LiberationSerif findfont 12 scalefont setfont
72 700 moveto ({CLOSE_LINES_ABOVE}) show
72 686.7 moveto ({CLOSE_LINES_BELOW}) show
showpage
"""


def missing() -> str | None:
    """What is needed and not installed, or None."""
    if not shutil.which("gs"):
        return "ghostscript is not installed"
    if not (LIBERATION / "LiberationSans-Regular.ttf").exists():
        return f"no Liberation Sans in {LIBERATION}"
    return None


def make(out: Path, program_text: str = PROGRAM) -> Path:
    program = out.with_suffix(".ps")
    program.write_text(program_text)
    subprocess.run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", f"-sFONTPATH={LIBERATION}",
                    "-o", str(out), str(program)], check=True, capture_output=True)
    return out


if __name__ == "__main__":
    make(Path(sys.argv[1]))
