#!/usr/bin/python3
"""Writes a PDF of PAGES pages (default 40) of Japanese text in two Type 0 fonts
that are not embedded (Ryumin-Light and GothicBBB-Medium, UniJIS-UCS2-H), as
pLaTeX documents often are: the case where text extraction falls back to the
system CJK font on every page.   cjk_fallback_pdf.py OUT.pdf [PAGES]
"""
import sys

import pikepdf

pages = int(sys.argv[2]) if len(sys.argv) > 2 else 40
pdf = pikepdf.new()
def cidfont(name):
    desc = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + name), Flags=4,
        FontBBox=[0,-120,1000,880], ItalicAngle=0, Ascent=880, Descent=-120, CapHeight=700, StemV=80))
    desc_font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0, BaseFont=pikepdf.Name("/" + name),
        CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Japan1"), Supplement=2),
        FontDescriptor=desc, DW=1000)
    return pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/" + name + "-UniJIS-UCS2-H"),
        Encoding=pikepdf.Name("/UniJIS-UCS2-H"), DescendantFonts=[pdf.make_indirect(desc_font)]))
f1 = cidfont("Ryumin-Light"); f2 = cidfont("GothicBBB-Medium")
text = "日本語の文書です。これは試験のための文章で、漢字とかなが混ざっています。"
hexs = text.encode("utf-16-be").hex()
for p in range(pages):
    ops = []
    for line in range(40):
        font = "/F1" if line % 2 == 0 else "/F2"
        ops.append(f"BT {font} 10 Tf 50 {780 - line*18} Td <{hexs}> Tj ET")
    content = pdf.make_stream(("\n".join(ops)).encode())
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,595,842], Contents=content,
        Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=f1, F2=f2)))
    pdf.pages.append(pikepdf.Page(page))
pdf.save(sys.argv[1])
