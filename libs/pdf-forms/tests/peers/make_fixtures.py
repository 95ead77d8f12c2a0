#!/usr/bin/python3
"""Writes the AcroForm fixtures of the forms tests into OUTDIR with pikepdf.

  make_fixtures.py OUTDIR

forms-tree.pdf    nested names a.b.c, widgets as kids, a field merged with its
                  widget, /Opt pairs, /Opt and /Kids stored by reference, a kid
                  without /T, a duplicate name, check boxes with /AP /N keys
                  Off and Ja, a radio group, combo and list boxes
forms-cycle.pdf   a /Kids array that names the field's own parent
forms-deep.pdf    101 nested levels, the last one a text field
forms-rotated.pdf tall, narrow text fields with /MK /R 90 and 270
"""
import sys
from pathlib import Path

import pikepdf
from pikepdf import Array, Dictionary, Name, String

OFF = b"q 0 0 1 RG 0.5 0.5 9 9 re s Q"
ON = b"q 0 0 1 RG 0.5 0.5 9 9 re s 0 g 2 2 6 6 re f Q"


def new_pdf():
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    return pdf


def stream(pdf, data, w=10, h=10):
    s = pikepdf.Stream(pdf, data)
    s.Type = Name.XObject
    s.Subtype = Name.Form
    s.BBox = Array([0, 0, w, h])
    return s


class Form:
    def __init__(self, pdf):
        self.pdf = pdf
        self.page = pdf.pages[0]
        self.page.obj.Annots = pdf.make_indirect(Array())
        self.fields = Array()

    def ind(self, d):
        return self.pdf.make_indirect(d)

    def widget(self, rect, parent=None, **entries):
        d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect), P=self.page.obj, F=4, **entries)
        if parent is not None:
            d.Parent = parent
        w = self.ind(d)
        self.page.obj.Annots.append(w)
        return w

    def root(self, field):
        self.fields.append(field)
        return field

    def finish(self, **entries):
        self.pdf.Root.AcroForm = self.ind(
            Dictionary(Fields=self.fields, DA=String("/Helv 0 Tf 0 g"), DR=Dictionary(), **entries))


def checkbox_ap(pdf, on_name):
    return Dictionary(N=Dictionary({"/Off": stream(pdf, OFF), "/" + on_name: stream(pdf, ON)}))


def tree(out):
    pdf = new_pdf()
    f = Form(pdf)
    # a.b.c, with c's two widgets as kids.
    a = f.ind(Dictionary(T=String("a"), FT=Name.Tx, DA=String("/Helv 10 Tf 0 g")))
    b = f.ind(Dictionary(T=String("b"), Parent=a))
    c = f.ind(Dictionary(T=String("c"), Parent=b, V=String("nested")))
    c.Kids = Array([f.widget([50, 700, 250, 720], c), f.widget([50, 670, 250, 690], c)])
    b.Kids = Array([c])
    a.Kids = Array([b])
    f.root(a)
    # A field merged with its widget.
    f.root(f.widget([300, 700, 500, 720], None, T=String("merged"), FT=Name.Tx, V=String("one"),
                    DA=String("/Cour 11 Tf 0 0 1 rg"), Q=1, MaxLen=8))
    # A list box with export/display pairs, and a combo box whose /Opt is a reference.
    f.root(f.widget([50, 560, 200, 640], None, T=String("list"), FT=Name.Ch, Ff=0x200000,
                    Opt=Array([Array([String("a"), String("Apple")]), Array([String("b"), String("Banana")]),
                               String("c")]),
                    V=Array([String("a"), String("c")]), DA=String("/Helv 10 Tf 0 g")))
    opts = f.ind(Array([Array([String("1"), String("One")]), Array([String("2"), String("Two")])]))
    f.root(f.widget([300, 620, 450, 640], None, T=String("combo"), FT=Name.Ch, Ff=0x20000, Opt=opts,
                    V=String("2"), DA=String("/Helv 10 Tf 0 g")))
    # /Kids by reference, with two named kids.
    g = f.ind(Dictionary(T=String("grp"), FT=Name.Tx))
    g.Kids = f.ind(Array([f.widget([50, 500, 200, 520], g, T=String("x"), V=String("gx")),
                          f.widget([300, 500, 450, 520], g, T=String("y"), V=String("gy"))]))
    f.root(g)
    # A duplicate name: two roots called dup.
    f.root(f.widget([50, 460, 200, 480], None, T=String("dup"), FT=Name.Tx, V=String("first")))
    f.root(f.widget([300, 460, 450, 480], None, T=String("dup"), FT=Name.Tx, V=String("second")))
    # Check boxes: on state Ja; two widgets, the second without an on state.
    f.root(f.widget([50, 420, 60, 430], None, T=String("ja"), FT=Name.Btn, V=Name.Ja, AS=Name.Ja,
                    AP=checkbox_ap(pdf, "Ja")))
    box = f.ind(Dictionary(T=String("pair"), FT=Name.Btn, V=Name.Off))
    box.Kids = Array([f.widget([100, 420, 110, 430], box, AS=Name.Off, AP=checkbox_ap(pdf, "Ja")),
                      f.widget([150, 420, 160, 430], box, AS=Name.Off,
                               AP=Dictionary(N=Dictionary({"/Off": stream(pdf, OFF)})))])
    f.root(box)
    # A radio group of three.
    radio = f.ind(Dictionary(T=String("radio"), FT=Name.Btn, Ff=0xC000, V=Name.B))
    radio.Kids = Array([f.widget([50 + 40 * i, 380, 60 + 40 * i, 390], radio, AS=Name(s if s == "/B" else "/Off"),
                                 AP=checkbox_ap(pdf, s[1:])) for i, s in enumerate(["/A", "/B", "/C"])])
    f.root(radio)
    f.finish()
    pdf.save(out / "forms-tree.pdf")


def cycle(out):
    pdf = new_pdf()
    f = Form(pdf)
    p = f.ind(Dictionary(T=String("loop"), FT=Name.Tx))
    kid = f.widget([50, 700, 250, 720], p, T=String("kid"), V=String("k"))
    p.Kids = Array([kid])
    kid.Kids = Array([p])  # back to the parent
    f.root(p)
    f.root(f.widget([50, 650, 250, 670], None, T=String("after"), FT=Name.Tx, V=String("a")))
    f.finish()
    pdf.save(out / "forms-cycle.pdf")


def deep(out):
    pdf = new_pdf()
    f = Form(pdf)
    nodes = [f.ind(Dictionary(T=String(f"n{i}"))) for i in range(101)]
    nodes[0].FT = Name.Tx
    for i in range(100):
        nodes[i].Kids = Array([nodes[i + 1]])
        nodes[i + 1].Parent = nodes[i]
    # The 100th level (n99) is read; n100 below it is not.
    f.root(nodes[0])
    f.finish()
    pdf.save(out / "forms-deep.pdf")


def rotated(out):
    pdf = new_pdf()
    f = Form(pdf)
    for i, (name, r) in enumerate([("up", 90), ("down", 270)]):
        f.root(f.widget([100 + 100 * i, 300, 124 + 100 * i, 600], None, T=String(name), FT=Name.Tx,
                        DA=String("/Helv 12 Tf 0 g"), MK=Dictionary(R=r)))
    f.finish()
    pdf.save(out / "forms-rotated.pdf")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for make in (tree, cycle, deep, rotated):
        make(out)


if __name__ == "__main__":
    main()
