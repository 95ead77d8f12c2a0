#!/usr/bin/python3
"""Writes seeded Flat ODT documents with known structure, and their ground truth.

Each document NAME gets NAME.fodt (LibreOffice converts it to PDF) and
NAME.json: the ordered elements the document holds (headings, paragraphs, list
items, tables as grids with spans, captions, footnotes, figures, code) plus the
running header and footer it prints. Pages are not known here; build.sh adds
them after conversion and writes the Markdown the scorer compares.

Standard library only, so the set can be rebuilt anywhere Debian's python3 is.
"""
import argparse
import base64
import json
import os
import random
import struct
import zlib
from xml.sax.saxutils import escape

CLASSES = ["prose", "lists", "tables", "columns", "figures"]
# Documents of this class come after the others (count / 8 of them in a full
# set), from seeds of their own, so the documents of the five classes above
# stay as they were before the class existed.
LAYOUT_CLASS = "layouts"

WORDS = (
    "the of and to in is that for it as was with be by on not he this are or his from at which but have an "
    "they you were her she there been one all we their has would when if will more no out so said what up its "
    "about into than them can only other new some could time these two may then do first any my now such like "
    "our over man me even most made after also did many before must through back years where much your way well "
    "down should because each just those people how too little state good very make world still own see men "
    "work long get here between both life being under never day same another know while last might us great old "
    "year off come since against go came right used take three himself few house use during without again place "
    "around however home small found thought went say part once general high upon school every does got united left "
    "number course war until always away something fact though water less public put think almost hand enough far "
    "took head yet government system better set told nothing night end why called didn find going look asked later "
    "knew point next program city business give group toward young days let room president side social given "
    "present several order national possible rather second face per among form important often things looked early "
    "white case john become large big need four within felt along children saw best church ever least power development "
    "light thing seemed family interest want members mind country area others done turned although open problem "
    "sense service certain kind began thus behind report figure measure sample result method model value series"
).split()

FONTS = {
    "Liberation Serif": ("'Liberation Serif'", "roman"),
    "Liberation Sans": ("'Liberation Sans'", "swiss"),
    "DejaVu Serif": ("'DejaVu Serif'", "roman"),
    "DejaVu Sans": ("'DejaVu Sans'", "swiss"),
}
MONO = "Liberation Mono"
# The typewriter faces of the varied training documents (fonts-liberation2, fonts-dejavu-core).
MONO_FONTS = ["Liberation Mono", "DejaVu Sans Mono"]

PAGE_SIZES = {"A4": ("21cm", "29.7cm"), "Letter": ("8.5in", "11in")}

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"'
)

ROMAN = [(1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"), (90, "xc"),
         (50, "l"), (40, "xl"), (10, "x"), (9, "ix"), (5, "v"), (4, "iv"), (1, "i")]


def roman(n):
    out = ""
    for value, letters in ROMAN:
        while n >= value:
            out += letters
            n -= value
    return out


def png_bytes(rng, width=96, height=64):
    """A small RGB PNG with a few coloured bars, so every figure differs."""
    colours = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(4)]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(colours[(x * 4 // width + y * 2 // height) % 4])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


class Doc:
    """Collects the body XML, the automatic styles and the ground-truth elements of one document."""

    def __init__(self, rng, name, cls):
        self.rng = rng
        self.name = name
        self.cls = cls
        self.body = []
        self.auto_styles = []
        self.elements = []
        self.counters = {"table": 0, "figure": 0, "note": 0, "style": 0, "list": 0, "section": 0}
        self.font = rng.choice(list(FONTS))
        self.heading_font = rng.choice(list(FONTS))
        self.page = rng.choice(list(PAGE_SIZES))
        self.justified = rng.random() < 0.5
        self.header_text = None
        self.footer_kind = None
        self.fonts = FONTS
        self.body_sizes = [10, 10.5, 11, 12]
        self.vary = None

    def set_variations(self, vrng):
        """Training documents only (--vary): plain text at other left edges
        and page margins, and text that is no heading in other faces and
        sizes, so the learned stages do not learn one margin and one body
        face. Every choice comes from vrng, a stream of the document's own;
        the document's other draws stay where they were."""
        self.vary = vrng
        self.margin_left = round(vrng.uniform(1.2, 3.0), 1)
        # At least 16 cm of text width on A4, as the tables are that wide.
        self.margin_right = round(vrng.uniform(1.2, 5.0 - self.margin_left), 1)
        # Bodies indented from the headings, as manuals set text under their labels.
        self.body_indent = round(vrng.uniform(0.5, 2.0), 2) if vrng.random() < 0.25 else 0.0
        # Lists follow an indented body most of the time, not always.
        self.list_shift = self.body_indent if vrng.random() < 0.7 else 0.0
        self.list_step = vrng.choice([0.4, 0.5, 0.6, 0.8, 1.0, 1.27])
        self.list_tab = vrng.choice([0.4, 0.5, 0.6, 0.8])
        if vrng.random() < 0.4:
            # Headings in the body's own face, told apart by size and weight alone.
            self.heading_font = self.font
        self.mono = vrng.choice(MONO_FONTS)
        self.mono_size = vrng.choice(["75%", "80%", "85%", "90%", "100%"])
        self.quote_style = self.varied_style(
            f'<style:paragraph-properties fo:margin-left="{vrng.uniform(0.8, 1.6):.2f}cm" '
            f'fo:margin-right="{vrng.uniform(0.5, 1.6):.2f}cm"/>'
            + vrng.choice(['', '<style:text-properties fo:font-style="italic"/>',
                           '<style:text-properties fo:font-size="90%"/>']))
        small_face = vrng.choice([None] + list(FONTS))
        face = f' style:font-name="{small_face}"' if small_face else ""
        self.small_style = self.varied_style(
            f'<style:text-properties fo:font-size="{vrng.choice(["70%", "75%", "80%", "85%"])}"{face}/>')
        self.mono_para_style = self.varied_style(
            f'<style:text-properties style:font-name="{self.mono}" fo:font-size="{self.mono_size}"/>')

    def varied_style(self, props, parent="Text_20_body"):
        """A paragraph style of the variations, named apart from the
        document's automatic styles so their numbering stays as it was."""
        self.counters["vstyle"] = self.counters.get("vstyle", 0) + 1
        name = f"V{self.counters['vstyle']}"
        self.auto_styles.append(f'<style:style style:name="{name}" style:family="paragraph" '
                                f'style:parent-style-name="{parent}">{props}</style:style>')
        return name

    def more_styles(self, body_size):
        """Styles a kind of document adds to the common ones (none here)."""
        return ""

    # -- text -------------------------------------------------------------
    def words(self, n):
        return [self.rng.choice(WORDS) for _ in range(n)]

    def sentence(self, lo=6, hi=16):
        w = self.words(self.rng.randint(lo, hi))
        w[0] = w[0].capitalize()
        return " ".join(w) + "."

    def prose(self, lines):
        # About twelve words make one line of body text at the sizes used here.
        target = max(1, lines) * 12
        out = []
        count = 0
        while count < target:
            s = self.sentence()
            out.append(s)
            count += len(s.split())
        return " ".join(out)

    def title(self, lo=2, hi=6):
        w = self.words(self.rng.randint(lo, hi))
        return " ".join(x.capitalize() if i == 0 or len(x) > 3 else x for i, x in enumerate(w))

    def new_style(self, family, props, parent=None):
        self.counters["style"] += 1
        name = f"A{self.counters['style']}"
        parent_attr = f' style:parent-style-name="{parent}"' if parent else ""
        self.auto_styles.append(f'<style:style style:name="{name}" style:family="{family}"{parent_attr}>{props}</style:style>')
        return name

    def add(self, element_type, **fields):
        el = {"id": len(self.elements), "type": element_type}
        el.update(fields)
        self.elements.append(el)
        return el

    # -- blocks -----------------------------------------------------------
    def heading(self, level, numbered=None, wrap=False, subtitle=False):
        text = self.title(9, 16) if wrap else self.title()
        if numbered:
            text = f"{numbered} {text}"
        el = self.add("heading", level=level, text=text)
        # A bookmark prints nothing; a contents entry refers to it for the page number.
        self.body.append(f'<text:h text:style-name="Heading_20_{level}" text:outline-level="{level}">'
                         f'<text:bookmark text:name="h{el["id"]}"/>{escape(text)}</text:h>')
        if subtitle:
            sub = self.title(3, 7)
            self.body.append(f'<text:p text:style-name="Subtitle_20_line">{escape(sub)}</text:p>')
            self.add("paragraph", text=sub)

    def paragraph(self, lines=None, style=None, note=False, text=None):
        if text is None:
            text = self.prose(lines if lines is not None else self.rng.randint(1, 12))
        plain = style is None and not note
        if plain and self.vary is not None:
            r = self.vary.random()
            if r < 0.08:
                style = self.quote_style
            elif r < 0.13:
                style = self.small_style
            elif r < 0.19:
                style = self.varied_style(f'<style:paragraph-properties fo:margin-left="{self.vary.uniform(0.4, 3.0):.2f}cm"/>')
        style = style or ("Body_20_justified" if self.justified else "Text_20_body")
        xml = escape(text)
        gt_text = text
        if note:
            # A footnote hangs on the end of the paragraph's first sentence.
            self.counters["note"] += 1
            n = self.counters["note"]
            cut = text.find(".") + 1 or len(text)
            note_text = self.sentence(8, 20)
            xml = (escape(text[:cut]) + f'<text:note text:id="ftn{n}" text:note-class="footnote">'
                   f'<text:note-citation>{n}</text:note-citation><text:note-body>'
                   f'<text:p text:style-name="Footnote">{escape(note_text)}</text:p></text:note-body></text:note>'
                   + escape(text[cut:]))
            gt_text = text[:cut] + str(n) + text[cut:]
        self.body.append(f'<text:p text:style-name="{style}">{xml}</text:p>')
        self.add("paragraph", text=gt_text)
        if note:
            # The footnote area prints the number set against the note's first
            # word ("1Sense"), as the citation in the paragraph is set against
            # the sentence it ends; the truth is what the page prints.
            self.add("footnote", text=f"{n}{note_text}", number=n)
        if plain and self.vary is not None and self.vary.random() < 0.14:
            self.varied_piece()

    def varied_piece(self):
        """After a plain paragraph of a varied document: code in a typewriter
        face (some with line numbers, some one line), or entries of a term
        and its description at other left edges (definition lists, option
        names set in the typewriter face). None of it is a heading or a list."""
        v = self.vary
        kind = v.choice(["code", "code", "numbered_code", "one_line", "terms", "options"])
        if kind in ("code", "numbered_code", "one_line"):
            count = 1 if kind == "one_line" else v.randint(2, 8)
            lines = []
            for _ in range(count):
                indent = "    " * v.randint(0, 2) if count > 1 else ""
                w = self.words(v.randint(2, 5))
                form = v.choice(["call", "assign", "command"])
                if form == "call":
                    lines.append(f"{indent}{w[0]}_{w[1]}({', '.join(w[2:])});")
                elif form == "assign":
                    lines.append(f"{indent}{w[0]} = {w[1]}[{v.randint(0, 99)}] + {'.'.join(w[2:]) or w[0]}")
                else:
                    lines.append(f"{indent}\\{w[0]}{{{' '.join(w[1:])}}}")
            if kind == "numbered_code":
                first = v.choice([1, 1, v.randint(2, 300)])
                width = len(str(first + count - 1))
                lines = [f"{first + k:>{width}} {line}" for k, line in enumerate(lines)]
            shaded = ' fo:background-color="#f2f2f2"' if v.random() < 0.4 else ""
            left = f' fo:margin-left="{v.uniform(0.0, 1.5):.2f}cm"' if v.random() < 0.5 else ""
            style = self.varied_style(
                f'<style:paragraph-properties fo:margin-top="0.15cm" fo:margin-bottom="0.25cm"{shaded}{left}/>'
                f'<style:text-properties style:font-name="{self.mono}" fo:font-size="{self.mono_size}"/>',
                parent="Standard")
            xml = "<text:line-break/>".join(
                (f'<text:s text:c="{len(l) - len(l.lstrip())}"/>' if l.startswith(" ") else "") + escape(l.lstrip())
                for l in lines)
            self.body.append(f'<text:p text:style-name="{style}">{xml}</text:p>')
            self.add("code", lines=lines, text="\n".join(lines))
            return
        if kind == "options" and v.random() < 0.5:
            self.option_entries()
            return
        # A term on its own line, its description indented under it.
        face = ('<style:text-properties style:font-name="{}" fo:font-size="{}"/>'.format(self.mono, self.mono_size)
                if kind == "options" else
                v.choice(['<style:text-properties fo:font-weight="bold"/>', '<style:text-properties fo:font-style="italic"/>',
                          '<style:text-properties style:font-name="{}" fo:font-size="{}"/>'.format(self.mono, self.mono_size), '']))
        term_left = v.choice([0.0, 0.0, 0.5, 1.0])
        term_style = self.varied_style(f'<style:paragraph-properties fo:margin-left="{term_left:.2f}cm" fo:margin-top="0.15cm" '
                                       f'fo:margin-bottom="0.05cm" fo:keep-with-next="always"/>' + face)
        desc_style = self.varied_style(f'<style:paragraph-properties fo:margin-left="{term_left + v.uniform(0.5, 2.5):.2f}cm"/>')
        for _ in range(v.randint(2, 4)):
            w = self.words(v.randint(1, 3))
            if kind == "options":
                term = "/" + "/".join(w) if v.random() < 0.5 else "--" + "-".join(w) + v.choice(["", "=" + w[0].upper()])
            else:
                term = " ".join(w).capitalize()
            self.body.append(f'<text:p text:style-name="{term_style}">{escape(term)}</text:p>')
            self.add("paragraph", text=term)
            desc = self.prose(v.randint(1, 4))
            self.body.append(f'<text:p text:style-name="{desc_style}">{escape(desc)}</text:p>')
            self.add("paragraph", text=desc)

    def option_entries(self):
        """Entries of a key reference as manuals of TeX packages set them: the
        key's path in the typewriter face, its value in angle brackets, on the
        same line at the right margin "(no default, initially 1)", the
        description indented under it in one or two paragraphs. Paragraphs
        in the truth, never headings."""
        v = self.vary
        page_width = 21.0 if self.page == "A4" else 21.59
        text_width = page_width - self.margin_left - self.margin_right - self.body_indent
        key_left = v.choice([0.0, 0.0, 0.3, 0.6])
        desc_left = key_left + v.uniform(0.6, 1.6)
        tab = text_width - key_left - 0.05
        key_style = self.varied_style(
            f'<style:paragraph-properties fo:margin-left="{key_left:.2f}cm" fo:margin-top="{v.uniform(0.1, 0.3):.2f}cm" '
            f'fo:margin-bottom="0.05cm" fo:keep-with-next="always"><style:tab-stops>'
            f'<style:tab-stop style:position="{tab:.2f}cm" style:type="right"/></style:tab-stops>'
            f'</style:paragraph-properties>')
        mono = self.varied_span_style(f'style:font-name="{self.mono}" fo:font-size="{self.mono_size}"')
        italic = self.varied_span_style('fo:font-style="italic"')
        desc_style = self.varied_style(f'<style:paragraph-properties fo:margin-left="{desc_left:.2f}cm" '
                                       f'fo:margin-bottom="0.1cm"/>')
        root = v.choice(["tikz", "pgf", "pgfplots", "tikz/graphs", "pgf/decoration", "tcb"])
        for _ in range(v.randint(2, 4)):
            path = "/" + root + "/" + " ".join(v.choice(WORDS) for _ in range(v.randint(1, 2)))
            value = v.choice(["", "", "=\u27e8" + v.choice(WORDS) + "\u27e9",
                              "=\u27e8" + v.choice(WORDS) + " " + v.choice(WORDS) + "\u27e9"])
            note = v.choice(["(no default)", "(no value)", f"(default {v.randint(0, 9)})",
                             f"(no default, initially {v.choice(['true', 'false', str(v.randint(1, 9)), v.choice(WORDS)])})",
                             "(style, no value)", ""])
            xml = f'<text:span text:style-name="{mono}">{escape(path)}</text:span>'
            text = path
            if value:
                xml += f'<text:span text:style-name="{mono}">=</text:span><text:span text:style-name="{italic}">{escape(value[1:])}</text:span>'
                text += value
            if note:
                xml += f'<text:tab/>{escape(note)}'
                text += " " + note
            self.body.append(f'<text:p text:style-name="{key_style}">{xml}</text:p>')
            self.add("paragraph", text=text)
            for _ in range(v.choice([1, 1, 2])):
                desc = self.prose(v.randint(1, 4))
                self.body.append(f'<text:p text:style-name="{desc_style}">{escape(desc)}</text:p>')
                self.add("paragraph", text=desc)

    def varied_span_style(self, props):
        self.counters["vstyle"] = self.counters.get("vstyle", 0) + 1
        name = f"V{self.counters['vstyle']}"
        self.auto_styles.append(f'<style:style style:name="{name}" style:family="text"><style:text-properties {props}/></style:style>')
        return name

    def steps(self):
        for i in range(1, self.rng.randint(3, 5) + 1):
            text = f"Step {i}. " + self.sentence(6, 14)
            self.body.append(f'<text:p text:style-name="Step_20_paragraph">{escape(text)}</text:p>')
            self.add("paragraph", text=text)

    def code(self):
        lines = []
        for _ in range(self.rng.randint(2, 6)):
            indent = "    " * self.rng.randint(0, 2)
            w = self.words(self.rng.randint(2, 5))
            lines.append(f"{indent}{w[0]}_{w[1]}({', '.join(w[2:])});")
        xml = "<text:line-break/>".join(
            (f'<text:s text:c="{len(l) - len(l.lstrip())}"/>' if l.startswith(" ") else "") + escape(l.lstrip())
            for l in lines)
        self.body.append(f'<text:p text:style-name="Code">{xml}</text:p>')
        self.add("code", lines=lines, text="\n".join(lines))

    LIST_STYLES = ["num", "alpha", "roman", "bullet", "dash"]

    def list_style(self, kind):
        self.counters["list"] += 1
        name = f"L{self.counters['list']}"
        levels = []
        for lvl in range(1, 4):
            k = kind if lvl == 1 else self.rng.choice(self.LIST_STYLES)
            indent = 0.6 * lvl
            tab = 0.6
            if self.vary is not None:
                # A marker wider than its tab glues to the item's first word
                # ("(ii)Point"): numbers get 0.6 cm at least, "(iii)" 0.8 cm.
                tab = max(self.list_tab, {"num": 0.6, "alpha": 0.6, "roman": 0.8}.get(k, 0.0))
                indent = self.list_shift + self.list_step * (lvl - 1) + max(self.list_step, tab) - 0.3
            align = (f'<style:list-level-properties text:list-level-position-and-space-mode="label-alignment">'
                     f'<style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="{indent + 0.3:.2f}cm" '
                     f'fo:text-indent="-{tab:.1f}cm" fo:margin-left="{indent + 0.3:.2f}cm"/></style:list-level-properties>')
            if k in ("bullet", "dash"):
                char = "•" if k == "bullet" else "–"
                levels.append(f'<text:list-level-style-bullet text:level="{lvl}" text:bullet-char="{char}">{align}</text:list-level-style-bullet>')
            else:
                fmt, prefix, suffix = {"num": ("1", "", "."), "alpha": ("a", "", ")"), "roman": ("i", "(", ")")}[k]
                pre = f' style:num-prefix="{prefix}"' if prefix else ""
                levels.append(f'<text:list-level-style-number text:level="{lvl}" style:num-format="{fmt}"{pre} style:num-suffix="{suffix}">{align}</text:list-level-style-number>')
        self.auto_styles.append(f'<text:list-style style:name="{name}">{"".join(levels)}</text:list-style>')
        return name, [kind] + [None, None]

    def list_(self, depth=None):
        kind = self.rng.choice(self.LIST_STYLES)
        name, _ = self.list_style(kind)
        # The kinds of the deeper levels are in the style; read them back from it.
        style_xml = self.auto_styles[-1]
        kinds = []
        for lvl in range(1, 4):
            part = style_xml.split(f'text:level="{lvl}"')[0].rsplit("<", 1)[1]
            kinds.append("bullet" if part.startswith("text:list-level-style-bullet") else "ordered")
        max_depth = depth if depth is not None else self.rng.choice([1, 1, 2, 3])
        xml = [f'<text:list text:style-name="{name}">']

        def items(level, count):
            out = []
            for i in range(1, count + 1):
                text = self.sentence(3, 18)
                self.add("list_item", level=level, ordinal=i if kinds[level] == "ordered" else None, text=text)
                out.append(f'<text:list-item><text:p text:style-name="List_20_body">{escape(text)}</text:p>')
                if level + 1 < max_depth and self.rng.random() < 0.4:
                    out.append("<text:list>")
                    out.extend(items(level + 1, self.rng.randint(2, 3)))
                    out.append("</text:list>")
                out.append("</text:list-item>")
            return out

        xml.extend(items(0, self.rng.randint(2, 6)))
        xml.append("</text:list>")
        self.body.append("".join(xml))

    def caption(self, text, xml=None, keep=False, **fields):
        """keep: the caption stands above its object and, in a varied
        document, stays on the object's page."""
        style = "Caption"
        if keep and self.vary is not None:
            style = self.varied_style('<style:paragraph-properties fo:keep-with-next="always"/>', parent="Caption")
        self.body.append(f'<text:p text:style-name="{style}">{xml if xml is not None else escape(text)}</text:p>')
        self.add("caption", text=text, **fields)

    def table(self, rows=None, cols=None, long=False, caption=None, above=None):
        """caption: None for "Table N: title", else (text, xml or None, extra truth fields);
        above overrides the drawn place of the caption (the draw is still made)."""
        rng = self.rng
        self.counters["table"] += 1
        n = self.counters["table"]
        cols = cols or rng.randint(3, 6)
        rows = rows or (rng.randint(45, 70) if long else rng.randint(3, 10))
        header_rows = 1 if long else rng.choice([1, 1, 1, 2])
        bordered = rng.random() < 0.6
        currency = cols >= 4 and rng.random() < 0.3
        leaders = (not currency) and rng.random() < 0.25
        caption_above = rng.random() < 0.5
        if above is not None:
            caption_above = above
        caption = caption or (f"Table {n}: {self.title(3, 7)}", None, {})
        if caption_above:
            self.caption(caption[0], caption[1], keep=True, **caption[2])

        border = 'fo:border="0.5pt solid #000000"' if bordered else 'fo:border="none"'
        cell_style = self.new_style("table-cell", f'<style:table-cell-properties fo:padding="0.08cm" {border}/>')
        keep = ' fo:keep-with-next="always"' if self.vary is not None and not caption_above and not long else ""
        table_style = self.new_style("table", f'<style:table-properties style:width="16cm" table:align="margins"{keep}/>')
        # Cells: a grid of dicts; covered positions are None.
        grid = [[None] * cols for _ in range(rows + header_rows)]
        cells = []
        total_rows = rows + header_rows

        def place(r, c, text, header=False, rs=1, cs=1, align=None):
            cell = {"row": r, "col": c, "rowspan": rs, "colspan": cs, "header": header, "text": text, "align": align}
            cells.append(cell)
            for rr in range(r, r + rs):
                for cc in range(c, c + cs):
                    grid[rr][cc] = cell if (rr, cc) == (r, c) else "covered"

        # Header rows: with two header rows the first groups the columns in pairs.
        if header_rows == 2:
            place(0, 0, "", header=True, rs=2)
            c = 1
            while c < cols:
                cs = 2 if c + 1 < cols and rng.random() < 0.7 else 1
                place(0, c, self.title(1, 2), header=True, cs=cs)
                c += cs
            for c in range(1, cols):
                place(1, c, str(2015 + c) if rng.random() < 0.5 else self.title(1, 2), header=True)
        else:
            for c in range(cols):
                place(0, c, self.title(1, 3), header=True)
        money_col = 1 if currency else None
        for r in range(header_rows, total_rows):
            c = 0
            while c < cols:
                if grid[r][c] is not None:
                    c += 1
                    continue
                if c == 0:
                    label = self.title(1, 3)
                    rs = 1
                    if not long and r + 1 < total_rows and rng.random() < 0.12:
                        rs = 2
                    place(r, 0, label, rs=rs, align="leader" if leaders else None)
                elif currency and c == money_col:
                    place(r, c, "$")
                else:
                    if rng.random() < 0.08 and c + 1 < cols and grid[r][c + 1] is None and not (currency and c + 1 == money_col):
                        place(r, c, self.title(1, 2), cs=2)
                        c += 2
                        continue
                    if rng.random() < 0.7:
                        value = f"{rng.randint(0, 99999):,}" if rng.random() < 0.6 else f"{rng.uniform(0, 100):.1f}"
                        place(r, c, value, align="end")
                    else:
                        place(r, c, self.title(1, 2))
                c += 1

        def cell_xml(cell):
            attrs = f' table:style-name="{cell_style}" office:value-type="string"'
            if cell["colspan"] > 1:
                attrs += f' table:number-columns-spanned="{cell["colspan"]}"'
            if cell["rowspan"] > 1:
                attrs += f' table:number-rows-spanned="{cell["rowspan"]}"'
            pstyle = "Table_20_Heading" if cell["header"] else "Table_20_Contents"
            text = escape(cell["text"])
            if cell["align"] == "end":
                pstyle = "Table_20_Figure"
            elif cell["align"] == "leader":
                pstyle = "Table_20_Leader"
                text += "<text:tab/>"
            return f'<table:table-cell{attrs}><text:p text:style-name="{pstyle}">{text}</text:p></table:table-cell>'

        xml = [f'<table:table table:name="Table{n}" table:style-name="{table_style}">',
               f'<table:table-column table:number-columns-repeated="{cols}"/>']
        for r in range(total_rows):
            if r == 0:
                xml.append("<table:table-header-rows>")
            xml.append("<table:table-row>")
            for c in range(cols):
                g = grid[r][c]
                xml.append("<table:covered-table-cell/>" if g == "covered" else cell_xml(g))
            xml.append("</table:table-row>")
            if r == header_rows - 1:
                xml.append("</table:table-header-rows>")
        xml.append("</table:table>")
        self.body.append("".join(xml))
        self.add("table", rows=total_rows, cols=cols, header_rows=header_rows,
                 cells=[{k: v for k, v in c.items() if k != "align"} for c in cells])
        if not caption_above:
            self.caption(caption[0], caption[1], **caption[2])

    def figure(self, max_width=12.0, caption=None, above=False, drawing=None):
        """caption: a callable of the figure's number giving (text, xml or None,
        extra truth fields), else "Figure N: title" below; drawing forces the
        kind ("image" or "drawing") after the draw that would choose it."""
        rng = self.rng
        self.counters["figure"] += 1
        n = self.counters["figure"]
        width, height = rng.uniform(5, 12), rng.uniform(3, 6)
        width = min(width, max_width)
        as_image = rng.random() < 0.5
        if drawing is not None:
            as_image = drawing == "image"
        if caption is not None and above:
            text, xml, fields = caption(n)
            self.caption(text, xml, keep=True, **fields)
        if as_image:
            data = base64.b64encode(png_bytes(rng)).decode()
            inner = (f'<draw:frame draw:name="Image{n}" text:anchor-type="as-char" svg:width="{width:.2f}cm" svg:height="{height:.2f}cm">'
                     f'<draw:image><office:binary-data>{data}</office:binary-data></draw:image></draw:frame>')
            kind = "image"
        else:
            labelled = self.vary is not None and self.vary.random() < 0.6
            # A drawing with labels stands at a left offset of its own, so its
            # labels can be placed over it.
            left = round(self.vary.uniform(0.0, max(0.0, 15.0 - width)), 2) if labelled else 0.0
            position = (f'style:horizontal-pos="from-left" style:horizontal-rel="paragraph"' if labelled else
                        'style:horizontal-pos="center" style:horizontal-rel="paragraph"')
            gstyle = self.new_style("graphic", '<style:graphic-properties draw:stroke="solid" svg:stroke-color="#1f4e79" draw:fill="solid" draw:fill-color="#c5d9f1" style:wrap="none" style:vertical-pos="top" style:vertical-rel="paragraph" ' + position + '/>')
            x0, x1 = (f"{left:.2f}", f"{left + 0.5:.2f}") if labelled else ("0", "0.5")
            shapes = [f'<draw:rect draw:style-name="{gstyle}" text:anchor-type="paragraph" svg:x="{x0}cm" svg:y="0cm" svg:width="{width:.2f}cm" svg:height="{height:.2f}cm"/>']
            shapes.append(f'<draw:line draw:style-name="{gstyle}" text:anchor-type="paragraph" svg:x1="{x1}cm" svg:y1="{height - 0.5:.2f}cm" svg:x2="{left + width - 0.5:.2f}cm" svg:y2="0.5cm"/>')
            if labelled:
                shapes.extend(self.drawing_labels(left, width, height))
            inner = "".join(shapes)
            kind = "drawing"
        space = self.new_style("paragraph", f'<style:paragraph-properties fo:text-align="center" fo:margin-bottom="0.2cm" style:min-row-height="0cm"/>', parent="Standard")
        if kind == "drawing" and self.vary is None:
            # A paragraph anchor does not reserve room: an empty paragraph of the drawing's height does.
            # (It does: with wrap none the paragraph's line goes under the drawing, so this leaves an
            # empty band as tall as the drawing between it and its caption. Kept as it is for the
            # held-apart sets, whose documents stay as they are.)
            space = self.new_style("paragraph", f'<style:paragraph-properties fo:line-height="{height + 0.3:.2f}cm"/>', parent="Standard")
        elif kind == "drawing":
            # Wrap none already puts the paragraph's one line under the drawing: the caption follows it.
            space = self.new_style("paragraph", '<style:paragraph-properties fo:margin-bottom="0.1cm"/>', parent="Standard")
        if self.vary is not None and not (caption is not None and above):
            # A caption under its figure stays on the figure's page.
            space = self.varied_style('<style:paragraph-properties fo:keep-with-next="always"/>', parent=space)
        self.body.append(f'<text:p text:style-name="{space}">{inner}</text:p>')
        self.add("figure", drawing=kind, width_cm=round(width, 2), height_cm=round(height, 2))
        if caption is None:
            self.caption(f"Figure {n}: {self.title(3, 8)}")
        elif not above:
            text, xml, fields = caption(n)
            self.caption(text, xml, **fields)

    def drawing_labels(self, left, width, height):
        """Text set inside a drawing, as pictures of manuals carry it: node
        names, single letters, numbers and units, a row of axis numbers. The
        truth keeps none of it (it is part of the figure, never a heading,
        a paragraph or a list item). Drawn from the variations' stream alone."""
        v = self.vary
        frame = self.new_style("graphic", '<style:graphic-properties draw:stroke="none" draw:fill="none" fo:border="none" '
                               'fo:padding="0cm" style:wrap="none" style:run-through="foreground" '
                               'style:vertical-pos="from-top" style:vertical-rel="paragraph" '
                               'style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/>')
        face = v.choice(["", "", f' style:font-name="{v.choice(list(FONTS))}"'])
        weight = ' fo:font-weight="bold"' if v.random() < 0.2 else ""
        size = v.choice(["60%", "70%", "80%", "90%", "100%", "100%", "110%", "120%"])
        style = self.varied_style(f'<style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0cm"/>'
                                  f'<style:text-properties fo:font-size="{size}"{face}{weight}/>', parent="Standard")

        def number():
            return v.choice([str(v.randint(0, 20)), f"{v.uniform(0, 1):.1f}", f"\u2212{v.randint(1, 9)}",
                             str(v.randint(100, 999)), f"{v.randint(1, 20)}mm", f"{v.randint(0, 5)}cm",
                             f"({v.randint(0, 4)},{v.randint(0, 4)})", f"{v.randint(1, 9)}0%"])

        def name():
            w = v.choice(WORDS)
            return v.choice([w.capitalize(), w, f"{w.capitalize()} {v.randint(1, 12)}", v.choice("abcdefxyzABCDPQ"),
                             f"{v.choice(WORDS).capitalize()} {w}", f"({v.choice('abcd')})"])

        labels = []
        for _ in range(v.randint(1, 6)):
            text = number() if v.random() < 0.5 else name()
            labels.append((text, left + v.uniform(-0.5, max(0.0, width - 1.0)), v.uniform(0.0, max(0.0, height - 0.6))))
        if v.random() < 0.4:
            # Numbers along an axis, under the drawing's foot or at its left side.
            count = v.randint(3, 7)
            start, step = v.choice([(0, 1), (0, 5), (-2, 1), (0, 10), (1, 1), (0, 0.5), (0, 0.2)])
            values = [start + k * step for k in range(count)]
            text_of = (lambda x: f"{x:.1f}") if isinstance(step, float) else (lambda x: str(x).replace("-", "\u2212"))
            if v.random() < 0.6:
                for k, x in enumerate(values):
                    labels.append((text_of(x), left + 0.2 + k * (width - 0.6) / max(1, count - 1), height - 0.55))
            else:
                for k, x in enumerate(values):
                    labels.append((text_of(x), left + 0.1, height - 0.6 - k * (height - 0.8) / max(1, count - 1)))
        out = []
        for text, x, y in labels:
            w = 0.4 + 0.35 * len(text)
            out.append(f'<draw:frame draw:style-name="{frame}" text:anchor-type="paragraph" svg:x="{max(0.0, x):.2f}cm" '
                       f'svg:y="{y:.2f}cm" svg:width="{w:.2f}cm" svg:height="0.55cm" draw:z-index="3"><draw:text-box>'
                       f'<text:p text:style-name="{style}">{escape(text)}</text:p></draw:text-box></draw:frame>')
        return out

    def box(self, lines):
        """A paragraph set in a ruled, shaded box (a side box in a column)."""
        style = self.new_style("paragraph", '<style:paragraph-properties fo:border="0.5pt solid #000000" '
                               'fo:padding="0.15cm" fo:background-color="#e8e8e8" fo:margin-top="0.2cm" '
                               'fo:margin-bottom="0.2cm"/>', parent="Text_20_body")
        self.paragraph(lines=lines, style=style)

    def section(self, count, fill, balance=True, gap="0.6cm"):
        self.counters["section"] += 1
        n = self.counters["section"]
        dont = "false" if balance else "true"
        style = self.new_style("section", f'<style:section-properties text:dont-balance-text-columns="{dont}"><style:columns fo:column-count="{count}" fo:column-gap="{gap}"/></style:section-properties>')
        start = len(self.body)
        start_el = len(self.elements)
        fill()
        inner = "".join(self.body[start:])
        del self.body[start:]
        self.body.append(f'<text:section text:style-name="{style}" text:name="Section{n}">{inner}</text:section>')
        for el in self.elements[start_el:]:
            el["columns"] = count

    def contents(self):
        """A table of contents after the title: one entry per section heading, the
        title and, behind a dotted leader to a right tab at the text's right
        edge, the page LibreOffice prints the heading on (a page reference to
        the heading's bookmark, so the number is the real one). Entries go in
        after the title (and its subtitle) once the body is written."""
        headings = [el for el in self.elements if el["type"] == "heading" and el["level"] > 1]
        if not headings:
            return
        at_body = 1
        at_el = 1
        if len(self.elements) > 1 and self.elements[1]["type"] == "paragraph" and self.elements[0]["type"] == "heading":
            at_body, at_el = 2, 2  # the title's subtitle stays with it
        width = {"A4": 17.0, "Letter": 17.59}[self.page]
        if self.vary is not None:
            width -= self.margin_left + self.margin_right - 4.0
        xml = ['<text:h text:style-name="Heading_20_2" text:outline-level="2">Contents</text:h>']
        entries = [{"id": -1, "type": "heading", "level": 2, "text": "Contents"}]
        for h in headings:
            level = h["level"] - 1
            indent = 0.6 * (level - 1)
            style = self.new_style("paragraph",
                                   f'<style:paragraph-properties fo:margin-left="{indent:.1f}cm" fo:margin-bottom="0.1cm">'
                                   f'<style:tab-stops><style:tab-stop style:position="{width - indent:.2f}cm" style:type="right" '
                                   f'style:leader-style="dotted" style:leader-text="."/></style:tab-stops></style:paragraph-properties>',
                                   parent="Standard")
            xml.append(f'<text:p text:style-name="{style}">{escape(h["text"])}<text:tab/>'
                       f'<text:bookmark-ref text:reference-format="page" text:ref-name="h{h["id"]}">1</text:bookmark-ref></text:p>')
            entries.append({"id": -1, "type": "contents_entry", "level": level, "title": h["text"]})
        self.body[at_body:at_body] = ["".join(xml)]
        self.elements[at_el:at_el] = entries
        for i, el in enumerate(self.elements):
            el["id"] = i
        for el, h in zip(entries[1:], headings):
            el["heading"] = h["id"]

    # -- document ---------------------------------------------------------
    def fodt(self):
        font, hfont = self.fonts[self.font][0], self.fonts[self.heading_font][0]
        width, height = PAGE_SIZES[self.page]
        faces = "".join(f'<style:font-face style:name="{n}" svg:font-family="{f}" style:font-family-generic="{g}"/>'
                        for n, (f, g) in list(self.fonts.items()) + [(MONO, ("'Liberation Mono'", "modern"))])
        if self.vary is not None:
            faces += "".join(f'<style:font-face style:name="{n}" svg:font-family="\'{n}\'" style:font-family-generic="modern"/>'
                             for n in MONO_FONTS if n != MONO)
        rng = self.rng
        heading_styles = []
        sizes = {1: rng.choice([18, 20, 22]), 2: rng.choice([14, 15, 16]), 3: rng.choice([12, 12.5, 13])}
        for lvl in (1, 2, 3):
            weight = "bold" if lvl < 3 or rng.random() < 0.7 else "normal"
            italic = ' fo:font-style="italic"' if lvl == 3 and weight == "normal" else ""
            heading_styles.append(
                f'<style:style style:name="Heading_20_{lvl}" style:display-name="Heading {lvl}" style:family="paragraph" '
                f'style:parent-style-name="Heading" style:next-style-name="Text_20_body" style:default-outline-level="{lvl}" style:class="text">'
                f'<style:paragraph-properties fo:margin-top="{0.5 - lvl * 0.1:.2f}cm" fo:margin-bottom="0.2cm" fo:keep-with-next="always"/>'
                f'<style:text-properties style:font-name="{self.heading_font}" fo:font-size="{sizes[lvl]}pt" fo:font-weight="{weight}"{italic}/></style:style>')
        body_size = rng.choice(self.body_sizes)
        line_height = ' fo:line-height="200%"' if rng.random() < 0.15 else ""
        body_indent = ""
        margins = ' fo:margin-left="2cm" fo:margin-right="2cm"'
        if self.vary is not None:
            body_indent = f' fo:margin-left="{self.body_indent:.2f}cm"' if self.body_indent else ""
            margins = f' fo:margin-left="{self.margin_left:.1f}cm" fo:margin-right="{self.margin_right:.1f}cm"'
        styles = f"""
<style:default-style style:family="paragraph"><style:paragraph-properties style:tab-stop-distance="1.25cm"/>
<style:text-properties style:font-name="{self.font}" fo:font-size="{body_size}pt" fo:language="en" fo:country="US"/></style:default-style>
<style:style style:name="Standard" style:family="paragraph" style:class="text"/>
<style:style style:name="Heading" style:family="paragraph" style:parent-style-name="Standard" style:next-style-name="Text_20_body" style:class="text"/>
<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" style:parent-style-name="Standard" style:class="text">
<style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.25cm"{line_height}{body_indent}/></style:style>
<style:style style:name="Body_20_justified" style:family="paragraph" style:parent-style-name="Text_20_body">
<style:paragraph-properties fo:text-align="justify"/></style:style>
<style:style style:name="Subtitle_20_line" style:family="paragraph" style:parent-style-name="Standard">
<style:paragraph-properties fo:margin-bottom="0.3cm"/><style:text-properties fo:font-size="{body_size - 1}pt" fo:font-style="italic"/></style:style>
<style:style style:name="Step_20_paragraph" style:family="paragraph" style:parent-style-name="Standard">
<style:paragraph-properties fo:margin-top="0.35cm" fo:margin-bottom="0.35cm"/></style:style>
<style:style style:name="List_20_body" style:family="paragraph" style:parent-style-name="Standard">
<style:paragraph-properties fo:margin-bottom="0.1cm"/></style:style>
<style:style style:name="Code" style:family="paragraph" style:parent-style-name="Standard">
<style:paragraph-properties fo:margin-top="0.2cm" fo:margin-bottom="0.3cm" fo:background-color="#f2f2f2"/>
<style:text-properties style:font-name="{MONO}" fo:font-size="{body_size - 1}pt"/></style:style>
<style:style style:name="Caption" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
<style:paragraph-properties fo:margin-top="0.2cm" fo:margin-bottom="0.3cm"/><style:text-properties fo:font-size="{body_size - 1}pt" fo:font-style="italic"/></style:style>
<style:style style:name="Footnote" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
<style:text-properties fo:font-size="{body_size - 2}pt"/></style:style>
<style:style style:name="Table_20_Contents" style:display-name="Table Contents" style:family="paragraph" style:parent-style-name="Standard"/>
<style:style style:name="Table_20_Heading" style:display-name="Table Heading" style:family="paragraph" style:parent-style-name="Table_20_Contents">
<style:paragraph-properties fo:text-align="center"/><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="Table_20_Figure" style:family="paragraph" style:parent-style-name="Table_20_Contents">
<style:paragraph-properties fo:text-align="end"/></style:style>
<style:style style:name="Table_20_Leader" style:family="paragraph" style:parent-style-name="Table_20_Contents">
<style:paragraph-properties><style:tab-stops><style:tab-stop style:position="3.2cm" style:type="right" style:leader-style="dotted" style:leader-text="."/></style:tab-stops></style:paragraph-properties></style:style>
<style:style style:name="Header" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
<style:paragraph-properties fo:text-align="center"/><style:text-properties fo:font-size="{body_size - 1}pt"/></style:style>
<style:style style:name="Footer" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
<style:paragraph-properties fo:text-align="center"/><style:text-properties fo:font-size="{body_size - 1}pt"/></style:style>
{''.join(heading_styles)}{self.more_styles(body_size)}"""
        num_format = "i" if self.footer_kind == "roman" else "1"
        layout = (f'<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="{width}" fo:page-height="{height}" '
                  f'style:num-format="{num_format}" fo:margin-top="1.5cm" fo:margin-bottom="1.5cm"{margins}/>'
                  '<style:header-style><style:header-footer-properties fo:min-height="0cm" fo:margin-bottom="0.4cm"/></style:header-style>'
                  '<style:footer-style><style:header-footer-properties fo:min-height="0cm" fo:margin-top="0.4cm"/></style:footer-style>'
                  '</style:page-layout>')
        header = footer = ""
        if self.header_text:
            header = f'<style:header><text:p text:style-name="Header">{escape(self.header_text)}</text:p></style:header>'
        if self.footer_kind:
            field = f'<text:page-number style:num-format="{num_format}" text:select-page="current">1</text:page-number>'
            label = "Page " if self.footer_kind == "page" else ""
            footer = f'<style:footer><text:p text:style-name="Footer">{label}{field}</text:p></style:footer>'
        return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>{faces}</office:font-face-decls>
<office:styles>{styles}</office:styles>
<office:automatic-styles>{layout}{''.join(self.auto_styles)}</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">{header}{footer}</style:master-page></office:master-styles>
<office:body><office:text>{''.join(self.body)}</office:text></office:body>
</office:document>
"""

    def truth(self):
        return {"name": self.name, "class": self.cls, "page_size": self.page, "font": self.font,
                "header": self.header_text, "footer": self.footer_kind, "elements": self.elements}


def section_numbers(rng):
    """Numbering of headings ("2.1 Results") is on for some documents only."""
    return rng.random() < 0.5


def build(rng, name, cls, small, contents=False, vary=None):
    d = Doc(rng, name, cls)
    if vary is not None:
        d.set_variations(vary)
    if rng.random() < 0.7:
        d.header_text = d.title(2, 5)
    d.footer_kind = rng.choice([None, "page", "page", "plain", "roman"])
    numbered = section_numbers(rng)
    sections = rng.randint(1, 2) if small else rng.randint(3, 5)
    h1 = 0
    d.heading(1, numbered=None, wrap=rng.random() < 0.2, subtitle=rng.random() < 0.4)

    def body_piece():
        r = rng.random()
        if cls == "prose":
            if r < 0.1:
                d.steps()
            elif r < 0.2:
                d.code()
            else:
                d.paragraph(note=rng.random() < 0.15)
        elif cls == "lists":
            if r < 0.5:
                d.list_()
            else:
                d.paragraph(lines=rng.randint(1, 5))
        elif cls == "tables":
            if r < 0.45:
                d.table()
            else:
                d.paragraph(lines=rng.randint(1, 6))
        elif cls == "columns":
            if r < 0.6:
                count = rng.choice([2, 2, 3])

                def fill():
                    for _ in range(rng.randint(2, 5)):
                        d.paragraph(lines=rng.randint(2, 10), note=rng.random() < 0.1)
                    if rng.random() < 0.3:
                        d.heading(3)
                        d.paragraph(lines=rng.randint(2, 6))
                d.section(count, fill)
            else:
                d.paragraph(lines=rng.randint(1, 6))
        else:  # figures
            if r < 0.4:
                d.figure()
            else:
                d.paragraph(lines=rng.randint(1, 8))

    for s in range(sections):
        h1 += 1
        d.heading(2, numbered=f"{h1}" if numbered else None, wrap=rng.random() < 0.15, subtitle=rng.random() < 0.15)
        for _ in range(rng.randint(1, 2) if small else rng.randint(2, 4)):
            body_piece()
        for sub in range(0 if small else rng.randint(0, 2)):
            d.heading(3, numbered=f"{h1}.{sub + 1}" if numbered else None, wrap=rng.random() < 0.1)
            for _ in range(rng.randint(1, 3)):
                body_piece()
    if cls == "tables" and not small and rng.random() < 0.35:
        d.heading(2, numbered=f"{h1 + 1}" if numbered else None)
        d.paragraph(lines=2)
        d.table(long=True)
    if contents:
        d.contents()
    return d


def build_layouts(rng, name, vary=None):
    """Pages set in columns with what breaks a naive reading order: figures and
    captions inside one column and across both, a side box, full-width
    headings between column sections, three columns of unequal length,
    justified and ragged columns, a table inside a column, a narrow gutter."""
    d = Doc(rng, name, LAYOUT_CLASS)
    if vary is not None:
        d.set_variations(vary)
    if rng.random() < 0.7:
        d.header_text = d.title(2, 5)
    d.footer_kind = rng.choice([None, "page", "plain"])
    d.heading(1)
    kinds = ["figure_in_column", "figure_across", "side_box", "heading_between", "three_unequal",
             "table_in_column", "narrow_gutter"]
    rng.shuffle(kinds)
    for h, kind in enumerate(kinds[:rng.randint(3, 5)]):
        d.heading(2, numbered=f"{h + 1}" if rng.random() < 0.5 else None)
        style = rng.choice(["Body_20_justified", "Text_20_body"])

        def paras(n, lo=3, hi=9):
            for _ in range(n):
                d.paragraph(lines=rng.randint(lo, hi), style=style)

        if kind == "figure_in_column":
            def fill():
                paras(rng.randint(1, 3))
                d.figure(max_width=7.0)
                paras(rng.randint(1, 3))
            d.section(2, fill)
        elif kind == "figure_across":
            d.section(2, lambda: paras(rng.randint(2, 3)))
            d.figure()
            d.section(2, lambda: paras(rng.randint(2, 3)))
        elif kind == "side_box":
            def fill():
                paras(rng.randint(1, 2))
                d.box(rng.randint(2, 5))
                paras(rng.randint(1, 3))
            d.section(2, fill)
        elif kind == "heading_between":
            d.section(2, lambda: paras(rng.randint(2, 3)))
            d.heading(3)
            d.section(rng.choice([2, 3]), lambda: paras(rng.randint(2, 4)))
        elif kind == "three_unequal":
            d.section(3, lambda: paras(rng.randint(3, 6), 4, 12), balance=False)
        elif kind == "table_in_column":
            def fill():
                paras(rng.randint(1, 2))
                d.table(cols=rng.randint(2, 3), rows=rng.randint(3, 6))
                paras(rng.randint(1, 3))
            d.section(2, fill)
        else:  # narrow_gutter: a gutter under one em, as page-layout programs set
            d.section(2, lambda: paras(rng.randint(3, 5)), gap="0.3cm")
    return d


# -- kinds for the learned stages ------------------------------------------
# Four classes of documents, none in the standard set unless asked for
# (--learned N: N documents of each class after the layouts). Each document
# is drawn from a stream of its own ("SEED:CLASS:j") and holds every kind of
# its class once, in a drawn order, so a set of N documents per class holds
# each kind N times; elements of a kind carry it in "kinds".
LEARNED_CLASSES = {
    "table_kinds": ["wrapped_labels", "section_rows", "source_note", "stats_stack", "key_value",
                    "stacked_periods", "side_by_side", "ruled_merged", "twin_figures"],
    "list_kinds": ["hanging", "marker_tab", "nested5", "multi_paragraph", "false_list"],
    "heading_kinds": ["numbered_deep", "all_caps", "bold_body", "table_row"],
    "caption_kinds": ["figure_colon", "fig_abbrev", "table_roman", "table_dash", "false_caption"],
}

# Other families Debian ships for LibreOffice here: the condensed DejaVu faces
# (fonts-dejavu-extra) and, when fonts-noto-core is installed, Noto Sans and Serif.
EXTRA_FONTS = {
    "DejaVu Sans Condensed": ("'DejaVu Sans Condensed'", "swiss"),
    "DejaVu Serif Condensed": ("'DejaVu Serif Condensed'", "roman"),
}
NOTO_FONTS = {
    "Noto Sans": ("'Noto Sans'", "swiss", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
    "Noto Serif": ("'Noto Serif'", "roman", "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf"),
}


def learned_fonts():
    fonts = dict(FONTS)
    fonts.update(EXTRA_FONTS)
    fonts.update({n: (f, g) for n, (f, g, path) in NOTO_FONTS.items() if os.path.exists(path)})
    return fonts


FIRST_NAMES = "A. Smith|J. Miller|R. K. Jones|M. Brown|T. Davis|S. Wilson|E. Moore|L. Taylor".split("|")


class LearnedDoc(Doc):
    """A document of one of the learned-stage classes: any of the fonts, body
    sizes from 9 to 12 pt, and the styles its kinds need."""

    def __init__(self, rng, name, cls):
        super().__init__(rng, name, cls)
        self.fonts = learned_fonts()
        self.font = rng.choice(list(self.fonts))
        self.heading_font = rng.choice(list(self.fonts))
        self.body_sizes = [9, 9.5, 10, 10.5, 11, 11.5, 12]

    def more_styles(self, body_size):
        return (f'<style:style style:name="Heading_20_4" style:display-name="Heading 4" style:family="paragraph" '
                f'style:parent-style-name="Heading" style:next-style-name="Text_20_body" style:default-outline-level="4" style:class="text">'
                f'<style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.15cm" fo:keep-with-next="always"/>'
                f'<style:text-properties style:font-name="{self.heading_font}" fo:font-size="{body_size + 0.5}pt" fo:font-weight="bold" fo:font-style="italic"/></style:style>'
                # A heading at body size in bold, in the body's font: told apart from a bold sentence only by its place.
                f'<style:style style:name="Heading_20_bold" style:family="paragraph" style:parent-style-name="Standard" style:class="text">'
                f'<style:paragraph-properties fo:margin-top="0.25cm" fo:margin-bottom="0.1cm" fo:keep-with-next="always"/>'
                f'<style:text-properties fo:font-weight="bold"/></style:style>'
                '<style:style style:name="Table_20_Section" style:family="paragraph" style:parent-style-name="Table_20_Contents">'
                '<style:text-properties fo:font-weight="bold"/></style:style>'
                '<style:style style:name="Table_20_Twin" style:family="paragraph" style:parent-style-name="Table_20_Contents">'
                '<style:paragraph-properties><style:tab-stops><style:tab-stop style:position="1.5cm" style:type="right"/>'
                '<style:tab-stop style:position="3.1cm" style:type="right"/></style:tab-stops></style:paragraph-properties></style:style>'
                f'<style:style style:name="Table_20_Note" style:family="paragraph" style:parent-style-name="Standard">'
                f'<style:paragraph-properties fo:margin-top="0.1cm" fo:margin-bottom="0.3cm"/><style:text-properties fo:font-size="{body_size - 1.5}pt"/></style:style>'
                '<style:style style:name="KV_20_Title" style:family="paragraph" style:parent-style-name="Standard">'
                '<style:paragraph-properties fo:margin-top="0.15cm" fo:margin-bottom="0.05cm"/><style:text-properties fo:font-weight="bold"/></style:style>'
                '<style:style style:name="List_20_Marker" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>')

    def figure_value(self):
        rng = self.rng
        return f"{rng.randint(0, 99999):,}" if rng.random() < 0.6 else f"{rng.uniform(0, 100):.1f}"

    # -- tables -------------------------------------------------------------
    def grid_table(self, cells, rows, cols, header_rows, kinds, border=False, widths=None, break_before=False,
                   margin_top=None):
        """Writes one Writer table from its cells (dicts with row, col, rowspan,
        colspan, header, text and optionally xml and pstyle) and its truth."""
        self.counters["table"] += 1
        n = self.counters["table"]
        rule = 'fo:border="0.5pt solid #000000"' if border else 'fo:border="none"'
        cell_style = self.new_style("table-cell", f'<style:table-cell-properties fo:padding="0.08cm" {rule}/>')
        widths = widths or [16.0 / cols] * cols
        extra = ' fo:break-before="column"' if break_before else ""
        if margin_top is not None:
            extra += f' fo:margin-top="{margin_top}" fo:margin-bottom="0cm"'
        table_style = self.new_style("table", f'<style:table-properties style:width="{sum(widths):.2f}cm" table:align="left"{extra}/>')
        col_styles = [self.new_style("table-column", f'<style:table-column-properties style:column-width="{w:.2f}cm"/>') for w in widths]
        grid = [[None] * cols for _ in range(rows)]
        for cell in cells:
            for rr in range(cell["row"], cell["row"] + cell["rowspan"]):
                for cc in range(cell["col"], cell["col"] + cell["colspan"]):
                    grid[rr][cc] = cell if (rr, cc) == (cell["row"], cell["col"]) else "covered"
        xml = [f'<table:table table:name="Table{n}" table:style-name="{table_style}">']
        xml.extend(f'<table:table-column table:style-name="{c}"/>' for c in col_styles)
        for r in range(rows):
            if r == 0 and header_rows:
                xml.append("<table:table-header-rows>")
            xml.append("<table:table-row>")
            for c in range(cols):
                g = grid[r][c]
                if g == "covered":
                    xml.append("<table:covered-table-cell/>")
                    continue
                if g is None:
                    g = {"row": r, "col": c, "rowspan": 1, "colspan": 1, "header": r < header_rows, "text": ""}
                    cells.append(g)
                attrs = f' table:style-name="{cell_style}" office:value-type="string"'
                if g["colspan"] > 1:
                    attrs += f' table:number-columns-spanned="{g["colspan"]}"'
                if g["rowspan"] > 1:
                    attrs += f' table:number-rows-spanned="{g["rowspan"]}"'
                inner = g.get("xml")
                if inner is None:
                    pstyle = g.get("pstyle") or ("Table_20_Heading" if g["header"] else "Table_20_Contents")
                    inner = f'<text:p text:style-name="{pstyle}">{escape(g["text"])}</text:p>'
                xml.append(f"<table:table-cell{attrs}>{inner}</table:table-cell>")
            xml.append("</table:table-row>")
            if header_rows and r == header_rows - 1:
                xml.append("</table:table-header-rows>")
        xml.append("</table:table>")
        self.body.append("".join(xml))
        cells.sort(key=lambda c: (c["row"], c["col"]))
        keep = ("row", "col", "rowspan", "colspan", "header", "text")
        return self.add("table", rows=rows, cols=cols, header_rows=header_rows, kinds=kinds,
                        cells=[{k: c[k] for k in keep} for c in cells])

    @staticmethod
    def cell(r, c, text, header=False, rs=1, cs=1, **more):
        d = {"row": r, "col": c, "rowspan": rs, "colspan": cs, "header": header, "text": text}
        d.update(more)
        return d

    def figure_rows(self, first_row, count, cols, label=None):
        out = []
        for r in range(first_row, first_row + count):
            out.append(self.cell(r, 0, label() if label else self.title(1, 3)))
            for c in range(1, cols):
                out.append(self.cell(r, c, self.figure_value(), pstyle="Table_20_Figure"))
        return out

    def header_row(self, cols, first=""):
        return [self.cell(0, 0, first, header=True)] + [self.cell(0, c, self.title(1, 2), header=True) for c in range(1, cols)]

    def kind_wrapped_labels(self):
        rng = self.rng
        cols = rng.randint(3, 5)
        rows = rng.randint(4, 7)
        cells = self.header_row(cols) + self.figure_rows(1, rows, cols, label=lambda: self.title(6, 12))
        self.grid_table(cells, rows + 1, cols, 1, ["wrapped_labels"], widths=[3.6] + [2.6] * (cols - 1))

    def kind_section_rows(self):
        rng = self.rng
        cols = rng.randint(3, 5)
        cells = self.header_row(cols)
        r = 1
        for _ in range(rng.randint(2, 3)):
            cells.append(self.cell(r, 0, self.title(1, 3), cs=cols, pstyle="Table_20_Section"))
            n = rng.randint(2, 4)
            cells += self.figure_rows(r + 1, n, cols)
            r += n + 1
        self.grid_table(cells, r, cols, 1, ["section_rows"], border=rng.random() < 0.3,
                        widths=[5.0] + [2.6] * (cols - 1))

    def kind_source_note(self):
        rng = self.rng
        cols = rng.randint(3, 5)
        rows = rng.randint(3, 6)
        cells = self.header_row(cols) + self.figure_rows(1, rows, cols)
        self.grid_table(cells, rows + 1, cols, 1, ["source_note"], border=rng.random() < 0.4,
                        widths=[4.5] + [2.6] * (cols - 1))
        text = rng.choice(["Source: ", "Note: "]) + self.sentence(6, 14)
        self.body.append(f'<text:p text:style-name="Table_20_Note">{escape(text)}</text:p>')
        self.add("paragraph", text=text, kinds=["source_note"])

    def kind_stats_stack(self):
        rng = self.rng
        cols = rng.randint(3, 5)
        rows = rng.randint(3, 6)
        cells = [self.cell(0, 0, "", header=True)] + [self.cell(0, c, f"({c})", header=True) for c in range(1, cols)]
        for r in range(1, rows + 1):
            cells.append(self.cell(r, 0, self.title(1, 3)))
            for c in range(1, cols):
                value, spread = f"{rng.uniform(-2, 2):.3f}", f"({rng.uniform(0, 0.5):.3f})"
                cells.append(self.cell(r, c, f"{value} {spread}", xml=f'<text:p text:style-name="Table_20_Figure">'
                                       f'{value}<text:line-break/>{spread}</text:p>'))
        r = rows + 1
        cells.append(self.cell(r, 0, "Observations"))
        cells += [self.cell(r, c, str(rng.randint(100, 9999)), pstyle="Table_20_Figure") for c in range(1, cols)]
        self.grid_table(cells, r + 1, cols, 1, ["stats_stack"], widths=[4.5] + [2.4] * (cols - 1))

    def kind_key_value(self):
        # Section titles between runs of key-value rows: each run is its own
        # table, the titles ordinary paragraphs, as the split gives them.
        rng = self.rng
        for _ in range(rng.randint(2, 3)):
            title = self.title(1, 3)
            self.body.append(f'<text:p text:style-name="KV_20_Title">{escape(title)}</text:p>')
            self.add("paragraph", text=title, kinds=["key_value_title"])
            cells = []
            for r in range(rng.randint(2, 5)):
                value = rng.choice([f"{rng.uniform(0, 1):.2f}", str(rng.randint(1, 500)), f"{rng.randint(1, 99)} %"])
                cells += [self.cell(r, 0, self.title(1, 2)), self.cell(r, 1, f"= {value}")]
            self.grid_table(cells, len(cells) // 2, 2, 0, ["key_value"], widths=[5.0, 3.0])

    def kind_stacked_periods(self):
        rng = self.rng
        cols = rng.choice([3, 4])
        widths = [7.0] + [2.8] * (cols - 1)
        year = rng.randint(2019, 2025)
        periods = rng.randint(2, 3)
        labels = [self.title(1, 4) for _ in range(rng.randint(3, 5))]
        for p in range(periods):
            years = [str(year - p - k) for k in range(cols - 1)]
            cells = [self.cell(0, 0, "", header=True)] + [self.cell(0, c, years[c - 1], header=True) for c in range(1, cols)]
            if p == 0 or rng.random() < 0.5:
                phrase = rng.choice(["Year ended December 31, ", "As of December 31, "])
                cells.append(self.cell(1, 0, phrase + " and ".join(years), cs=cols, pstyle="Table_20_Section"))
                first = 2
            else:
                first = 1
            cells += self.figure_rows(first, len(labels), cols, label=iter(labels).__next__)
            el = self.grid_table(cells, first + len(labels), cols, 1, ["stacked_periods"], widths=widths,
                                 margin_top="0cm" if p else None)
            el["stack"] = p

    def kind_side_by_side(self):
        # Two statements beside each other: a two-column section, the second
        # table breaking to the second column.
        rng = self.rng
        rows = rng.randint(3, 6)
        start = len(self.body)
        start_el = len(self.elements)
        for side in range(2):
            cells = [self.cell(0, 0, self.title(1, 2), header=True)] + [self.cell(0, c, str(2024 - c + 1), header=True) for c in (1, 2)]
            cells += self.figure_rows(1, rows, 3)
            self.grid_table(cells, rows + 1, 3, 1, ["side_by_side"], widths=[3.4, 2.0, 2.0], break_before=side == 1)
        inner = "".join(self.body[start:])
        del self.body[start:]
        self.counters["section"] += 1
        n = self.counters["section"]
        style = self.new_style("section", '<style:section-properties text:dont-balance-text-columns="true">'
                               '<style:columns fo:column-count="2" fo:column-gap="0.6cm"/></style:section-properties>')
        self.body.append(f'<text:section text:style-name="{style}" text:name="Section{n}">{inner}</text:section>')
        for el in self.elements[start_el:]:
            el["columns"] = 2

    def kind_ruled_merged(self):
        rng = self.rng
        cols = rng.randint(4, 5)
        rows = rng.randint(4, 6)
        cells = self.header_row(cols)
        for r in range(1, rows + 1):
            cells.append(self.cell(r, 0, self.title(1, 2)))
        merged_row = rng.randint(1, rows)
        merged_col = rng.randint(1, cols - 2)
        for r in range(1, rows + 1):
            c = 1
            while c < cols:
                if r == merged_row and c == merged_col:
                    cells.append(self.cell(r, c, self.title(1, 2), cs=2))
                    c += 2
                    continue
                cells.append(self.cell(r, c, self.figure_value(), pstyle="Table_20_Figure"))
                c += 1
        self.grid_table(cells, rows + 1, cols, 1, ["ruled_merged"], border=True)

    def kind_twin_figures(self):
        rng = self.rng
        rows = rng.randint(3, 6)
        cols = rng.randint(2, 3)
        cells = [self.cell(0, 0, "", header=True)]
        for c in range(1, cols):
            a, b = self.title(1, 1), self.title(1, 1)
            cells.append(self.cell(0, c, f"{a} {b}", header=True,
                                   xml=f'<text:p text:style-name="Table_20_Twin"><text:tab/>{escape(a)}<text:tab/>{escape(b)}</text:p>'))
        for r in range(1, rows + 1):
            cells.append(self.cell(r, 0, self.title(1, 3)))
            for c in range(1, cols):
                a, b = f"{rng.randint(0, 9999):,}", f"{rng.randint(0, 9999):,}"
                cells.append(self.cell(r, c, f"{a} {b}",
                                       xml=f'<text:p text:style-name="Table_20_Twin"><text:tab/>{a}<text:tab/>{b}</text:p>'))
        self.grid_table(cells, rows + 1, cols, 1, ["twin_figures"], widths=[4.5] + [3.4] * (cols - 1))

    # -- lists ------------------------------------------------------------
    def deep_list_style(self, levels, tab_cm=0.6, marker_span=False):
        self.counters["list"] += 1
        name = f"L{self.counters['list']}"
        out, kinds = [], []
        for lvl in range(1, levels + 1):
            indent = 0.6 * lvl
            if self.vary is not None:
                indent = self.list_shift + self.list_step * (lvl - 1) + max(self.list_step, 0.6)
            pos = indent + tab_cm - 0.3
            align = (f'<style:list-level-properties text:list-level-position-and-space-mode="label-alignment">'
                     f'<style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="{pos:.2f}cm" '
                     f'fo:text-indent="-{tab_cm:.2f}cm" fo:margin-left="{pos:.2f}cm"/></style:list-level-properties>')
            k = self.rng.choice(self.LIST_STYLES)
            span = ' text:style-name="List_20_Marker"' if marker_span else ""
            if k in ("bullet", "dash"):
                char = "•" if k == "bullet" else "–"
                out.append(f'<text:list-level-style-bullet text:level="{lvl}"{span} text:bullet-char="{char}">{align}</text:list-level-style-bullet>')
                kinds.append("bullet")
            else:
                fmt, prefix, suffix = {"num": ("1", "", "."), "alpha": ("a", "", ")"), "roman": ("i", "(", ")")}[k]
                pre = f' style:num-prefix="{prefix}"' if prefix else ""
                out.append(f'<text:list-level-style-number text:level="{lvl}"{span} style:num-format="{fmt}"{pre} style:num-suffix="{suffix}">{align}</text:list-level-style-number>')
                kinds.append("ordered")
        self.auto_styles.append(f'<text:list-style style:name="{name}">{"".join(out)}</text:list-style>')
        return name, kinds

    def kind_list(self, kind, levels=1, tab_cm=0.6, marker_span=False, words=(3, 18), paragraphs=1, count=(3, 5)):
        rng = self.rng
        name, kinds = self.deep_list_style(max(levels, 1), tab_cm, marker_span)

        def items(level):
            out = []
            for i in range(1, rng.randint(*count) + 1):
                texts = [self.prose(rng.randint(1, 2)) if p else self.sentence(*words) for p in range(paragraphs)]
                self.add("list_item", level=level, ordinal=i if kinds[level] == "ordered" else None,
                         text=" ".join(texts), kinds=[kind], paragraphs=paragraphs)
                out.append("<text:list-item>" + "".join(f'<text:p text:style-name="List_20_body">{escape(t)}</text:p>' for t in texts))
                # The nested kind goes down every level from the first item on.
                if level + 1 < levels and i == 1:
                    out.append("<text:list>")
                    out.extend(items(level + 1))
                    out.append("</text:list>")
                out.append("</text:list-item>")
            return out

        self.body.append(f'<text:list text:style-name="{name}">' + "".join(items(0)) + "</text:list>")

    def kind_false_list(self):
        # Ordinary paragraphs that open like a list item: no list.
        for _ in range(self.rng.randint(2, 3)):
            opener = self.rng.choice(["e.g. ", "E.g. "] + [n + " " for n in FIRST_NAMES])
            text = opener + self.sentence(8, 20).lower() + " " + self.sentence()
            self.body.append(f'<text:p text:style-name="Text_20_body">{escape(text)}</text:p>')
            self.add("paragraph", text=text, kinds=["false_list"])

    # -- headings ---------------------------------------------------------
    def kind_heading(self, level, text, kind, style=None):
        style = style or f"Heading_20_{level}"
        el = self.add("heading", level=level, text=text, kinds=[kind])
        self.body.append(f'<text:h text:style-name="{style}" text:outline-level="{level}">'
                         f'<text:bookmark text:name="h{el["id"]}"/>{escape(text)}</text:h>')

    def heading_in_table(self):
        rng = self.rng
        cols = rng.randint(3, 4)
        text = self.title(2, 5)
        rows = rng.randint(3, 5)
        # The heading is the table's first row (one cell across); the truth
        # holds it as a heading and the table from the row under it.
        self.counters["table"] += 1
        n = self.counters["table"]
        cell_style = self.new_style("table-cell", '<style:table-cell-properties fo:padding="0.08cm" fo:border="0.5pt solid #000000"/>')
        table_style = self.new_style("table", '<style:table-properties style:width="16cm" table:align="margins"/>')
        el = self.add("heading", level=3, text=text, kinds=["table_row"])
        head = (f'<table:table-row><table:table-cell table:style-name="{cell_style}" office:value-type="string" table:number-columns-spanned="{cols}">'
                f'<text:h text:style-name="Heading_20_3" text:outline-level="3"><text:bookmark text:name="h{el["id"]}"/>{escape(text)}</text:h>'
                f'</table:table-cell>' + "<table:covered-table-cell/>" * (cols - 1) + "</table:table-row>")
        cells = [self.cell(0, c, self.title(1, 2), header=True) for c in range(cols)] + self.figure_rows(1, rows, cols)
        xml = [f'<table:table table:name="Table{n}" table:style-name="{table_style}">',
               f'<table:table-column table:number-columns-repeated="{cols}"/>', head]
        for r in range(rows + 1):
            xml.append("<table:table-row>")
            for c in range(cols):
                g = next(x for x in cells if x["row"] == r and x["col"] == c)
                pstyle = g.get("pstyle") or ("Table_20_Heading" if g["header"] else "Table_20_Contents")
                xml.append(f'<table:table-cell table:style-name="{cell_style}" office:value-type="string">'
                           f'<text:p text:style-name="{pstyle}">{escape(g["text"])}</text:p></table:table-cell>')
            xml.append("</table:table-row>")
        xml.append("</table:table>")
        self.body.append("".join(xml))
        keep = ("row", "col", "rowspan", "colspan", "header", "text")
        self.add("table", rows=rows + 1, cols=cols, header_rows=1, kinds=["table_row"],
                 cells=[{k: c[k] for k in keep} for c in cells])


def build_learned(rng, name, cls, j=0, vary=None):
    """Document j of a learned-stage class."""
    d = LearnedDoc(rng, name, cls)
    if vary is not None:
        d.set_variations(vary)
    if rng.random() < 0.7:
        d.header_text = d.title(2, 5)
    d.footer_kind = rng.choice([None, "page", "page", "plain"])
    d.heading(1)
    kinds = list(LEARNED_CLASSES[cls])
    rng.shuffle(kinds)

    def paras(lo=1, hi=2):
        for _ in range(rng.randint(lo, hi)):
            d.paragraph(lines=rng.randint(1, 5))

    if cls == "heading_kinds":
        # Three numbered sections; each kind placed in one of them, the deep
        # numbering in every one.
        for s in range(1, 4):
            title = d.title()
            if s == 2 or (s == 3 and rng.random() < 0.5):
                d.kind_heading(2, f"{s} {title.upper()}", "all_caps")
            else:
                d.heading(2, numbered=f"{s}")
            paras()
            d.heading(3, numbered=f"{s}.1")
            paras()
            for m in range(1, rng.randint(2, 3) + 1):
                d.kind_heading(4, f"{s}.1.{m} {d.title()}", "numbered_deep")
                paras()
            if s == 1 or rng.random() < 0.4:
                d.kind_heading(3, d.title(2, 5), "bold_body", style="Heading_20_bold")
                paras()
            if s == 3:
                d.heading_in_table()
                paras()
        return d
    for h, kind in enumerate(kinds):
        d.heading(2, numbered=f"{h + 1}" if rng.random() < 0.5 else None)
        paras()
        if cls == "table_kinds":
            getattr(d, f"kind_{kind}")()
        elif cls == "list_kinds":
            if kind == "hanging":
                d.kind_list(kind, words=(25, 50))
            elif kind == "marker_tab":
                d.kind_list(kind, tab_cm=rng.choice([1.0, 1.2, 1.5]), marker_span=True)
            elif kind == "nested5":
                d.kind_list(kind, levels=5, count=(1, 2), words=(3, 10))
            elif kind == "multi_paragraph":
                d.kind_list(kind, paragraphs=2, count=(2, 4))
            else:
                d.kind_false_list()
        else:  # caption_kinds: every format once above and once below its object
            if kind == "false_caption":
                captioned(d, rng, kind, None, None)
            else:
                for above in (True, False):
                    # Images and drawings take turns by document and place, so
                    # each of the four pairs comes once per document.
                    target = ["image", "drawing"][(j + above + (kind == "fig_abbrev")) % 2]
                    captioned(d, rng, kind, above, target)
                    if above:
                        paras(1, 1)
        paras()
    return d


def captioned(d, rng, kind, above, target):
    """One caption of the kind above or below (above) its table, image or
    drawing (target, for the figure formats), or for false_caption a body
    sentence that opens like one."""
    title = d.title(3, 7)
    if kind == "false_caption":
        n = rng.randint(1, 9)
        text = f"{rng.choice(['Table', 'Figure'])} {n} {rng.choice(['shows', 'lists', 'gives'])} " + d.sentence(8, 18).lower()
        d.body.append(f'<text:p text:style-name="Text_20_body">{escape(text)}</text:p>')
        d.add("paragraph", text=text, kinds=["false_caption"])
        return
    if kind in ("figure_colon", "fig_abbrev"):
        fields = {"kinds": [kind, f"{target}_{'above' if above else 'below'}"]}

        def caption(n):
            label = f"Figure {n}:" if kind == "figure_colon" else f"Fig. {n}."
            return f"{label} {title}", None, fields
        d.figure(caption=caption, above=above, drawing=target)
        return
    n = d.counters["table"] + 1
    fields = {"kinds": [kind, f"table_{'above' if above else 'below'}"]}
    if kind == "table_roman":
        text = f"TABLE {roman(n).upper()} {title}"
        xml = f"TABLE {roman(n).upper()}<text:line-break/>{escape(title)}"
    else:
        text, xml = f"Table {n} – {title}", None
    d.table(caption=(text, xml, fields), above=above)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=160)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--small", action="store_true", help="short documents of at most three pages")
    ap.add_argument("--learned", type=int, default=0,
                    help="documents of each learned-stage class after the layouts (default none)")
    ap.add_argument("--layouts", type=int, default=None,
                    help=f"documents of the {LAYOUT_CLASS} class after the others (default count / 8, none with --small)")
    ap.add_argument("--vary", action="store_true",
                    help="training documents: other page margins and left edges, text in other faces and sizes "
                         "(refused for the held-apart seeds 1 and 2, whose documents stay as they are)")
    args = ap.parse_args()
    if args.vary and args.seed in (1, 2):
        ap.error(f"--vary: seed {args.seed} is held apart and keeps its documents")

    def varied(key):
        # A stream of the document's own, so the variations move no other draw.
        return random.Random(f"{args.seed}:{key}:vary") if args.vary else None

    os.makedirs(args.out, exist_ok=True)
    for i in range(args.count):
        cls = CLASSES[i % len(CLASSES)]
        name = f"{cls}-{i:03d}"
        rng = random.Random(f"{args.seed}:{i}")
        # Whether a document opens with a table of contents is drawn apart, so
        # the documents without one stay as they were before contents existed.
        contents = not args.small and random.Random(f"{args.seed}:{i}:contents").random() < 0.15
        d = build(rng, name, cls, args.small, contents, varied(i))
        with open(os.path.join(args.out, name + ".fodt"), "w", encoding="utf-8") as f:
            f.write(d.fodt())
        with open(os.path.join(args.out, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(d.truth(), f, indent=1, ensure_ascii=False)
    layouts = args.layouts if args.layouts is not None else (0 if args.small else args.count // 8)
    for j in range(layouts):
        name = f"{LAYOUT_CLASS}-{args.count + j:03d}"
        d = build_layouts(random.Random(f"{args.seed}:{LAYOUT_CLASS}:{j}"), name, varied(f"{LAYOUT_CLASS}:{j}"))
        with open(os.path.join(args.out, name + ".fodt"), "w", encoding="utf-8") as f:
            f.write(d.fodt())
        with open(os.path.join(args.out, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(d.truth(), f, indent=1, ensure_ascii=False)
    index = args.count + layouts
    for cls in LEARNED_CLASSES:
        for j in range(args.learned):
            name = f"{cls}-{index:03d}"
            index += 1
            d = build_learned(random.Random(f"{args.seed}:{cls}:{j}"), name, cls, j, varied(f"{cls}:{j}"))
            with open(os.path.join(args.out, name + ".fodt"), "w", encoding="utf-8") as f:
                f.write(d.fodt())
            with open(os.path.join(args.out, name + ".json"), "w", encoding="utf-8") as f:
                json.dump(d.truth(), f, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
