#!/usr/bin/python3
"""Side copies of a token, one fixture per place, made with pikepdf and pdfattach,
for `folivane-tool scrub` (the sidecar passes alone).

    scrub_places.py OUT_DIR

PLACES names each fixture after the place that holds the token. The page
text of every fixture is "Open words", so nothing of the token is on a page.
"""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

TOKEN = "QX7SECRET"
SIGNATURE_CONTENTS = bytes(range(1, 200)) * 4
SIGNATURE_BYTE_RANGE = [0, 100, 900, 40]


def page_content(extra: bytes = b"") -> bytes:
    return extra + b"BT /F1 12 Tf 72 700 Td (Open words) Tj ET\n"


def base(pikepdf, content: bytes = b"", properties: dict | None = None):
    pdf = pikepdf.new()
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica,
                                                Encoding=pikepdf.Name.WinAnsiEncoding))
    resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    if properties:
        resources.Properties = pikepdf.Dictionary(properties)
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792], Resources=resources,
                              Contents=pdf.make_stream(page_content(content)))
    pdf.pages.append(pikepdf.Page(page))
    return pdf


def annotation(pdf, pikepdf, **entries):
    annot = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Rect=[72, 500, 92, 520], **entries))
    pdf.pages[0].obj.Annots = pikepdf.Array([annot])
    return annot


def xmp(text: str, encoding: str) -> bytes:
    packet = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
              '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
              '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt>'
              f'<rdf:li xml:lang="x-default">{text}</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>'
              '</x:xmpmeta><?xpacket end="w"?>')
    return packet.encode(encoding)


def make(kind: str, out: Path, work: Path) -> Path:
    import pikepdf
    S = pikepdf.String
    tok = TOKEN
    if kind == "bdc-inline":
        pdf = base(pikepdf, b"/Span << /ActualText (" + tok.encode() + b") >> BDC EMC\n")
    elif kind == "bdc-properties":
        pdf = base(pikepdf, b"/Span /P1 BDC EMC\n", {"/P1": pikepdf.Dictionary(ActualText=S(tok))})
    else:
        pdf = base(pikepdf)
    root = pdf.Root
    if kind == "info-title":
        pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(Title=S(f"Report on {tok}")))
    elif kind in ("xmp-utf8", "xmp-utf16"):
        root.Metadata = pdf.make_stream(xmp(f"About {tok}", "utf-8" if kind == "xmp-utf8" else "utf-16"),
                                        Type=pikepdf.Name.Metadata, Subtype=pikepdf.Name.XML)
    elif kind == "outline":
        with pdf.open_outline() as outline:
            outline.root.append(pikepdf.OutlineItem(f"Chapter {tok}", 0))
    elif kind == "dests":
        root.Dests = pikepdf.Dictionary({f"/{tok}": pikepdf.Array([pdf.pages[0].obj, pikepdf.Name.Fit])})
    elif kind == "names-dests":
        root.Names = pikepdf.Dictionary(Dests=pikepdf.Dictionary(
            Names=pikepdf.Array([S(tok), pikepdf.Array([pdf.pages[0].obj, pikepdf.Name.Fit])])))
    elif kind == "js-stream":
        root.OpenAction = pikepdf.Dictionary(S=pikepdf.Name.JavaScript,
                                             JS=pdf.make_stream(f"app.alert('{tok}');".encode()))
    elif kind == "js-string":
        root.OpenAction = pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=S(f"app.alert('{tok}');"))
    elif kind == "struct-alt":
        tree = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.StructTreeRoot))
        elem = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.StructElem, S=pikepdf.Name.Figure, P=tree,
                                                    Alt=S(f"Photo of {tok}")))
        tree.K = pikepdf.Array([elem])
        root.StructTreeRoot = tree
    elif kind == "rc-string":
        annotation(pdf, pikepdf, Subtype=pikepdf.Name.Text, RC=S(f"<body><p>{tok}</p></body>"))
    elif kind == "rc-stream":
        annotation(pdf, pikepdf, Subtype=pikepdf.Name.Text,
                   RC=pdf.make_stream(f"<body><p>{tok}</p></body>".encode()))
    elif kind == "contents":
        annotation(pdf, pikepdf, Subtype=pikepdf.Name.Text, Contents=S(f"ask {tok}"))
    elif kind in ("field-v", "field-tu"):
        field = annotation(pdf, pikepdf, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Tx, T=S("name"),
                           **({"V": S(tok)} if kind == "field-v" else {"TU": S(f"Type {tok}")}))
        root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array([field]))
    elif kind == "sig-reason":
        sig = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Sig, Filter=pikepdf.Name("/Adobe.PPKLite"), SubFilter=pikepdf.Name("/adbe.pkcs7.detached"),
            Reason=S(f"approved by {tok}"), Contents=S(SIGNATURE_CONTENTS), ByteRange=SIGNATURE_BYTE_RANGE))
        field = annotation(pdf, pikepdf, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Sig, T=S("sig"), V=sig)
        root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array([field]), SigFlags=3)
    elif kind == "embedded-name":
        plain = work / f"{kind}-plain.pdf"
        pdf.save(plain)
        attached = work / f"{tok}.txt"
        attached.write_text("nothing to see\n")
        subprocess.run(["pdfattach", str(plain), str(attached), str(out)], check=True)
        return out
    elif kind == "embedded-content":
        plain = work / f"{kind}-plain.pdf"
        pdf.save(plain)
        attached = work / "notes.txt"
        attached.write_text(f"the owner is {tok}\n")
        subprocess.run(["pdfattach", str(plain), str(attached), str(out)], check=True)
        return out
    elif kind == "pdfdoc-title":
        # "QX7–SECRET" with the en dash as PDFDocEncoding's byte 0x85.
        pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(Title=S(b"ab QX7\x85SECRET cd")))
    elif not kind.startswith("bdc-"):
        raise ValueError(kind)
    pdf.save(out)
    return out


PLACES = ["info-title", "xmp-utf8", "xmp-utf16", "outline", "dests", "names-dests", "embedded-name", "js-stream",
          "js-string", "bdc-inline", "bdc-properties", "struct-alt", "rc-string", "rc-stream", "contents", "field-v",
          "field-tu", "sig-reason"]

if __name__ == "__main__":
    d = Path(sys.argv[1])
    d.mkdir(parents=True, exist_ok=True)
    for kind in PLACES + ["embedded-content", "pdfdoc-title"]:
        make(kind, d / f"{kind}.pdf", d)
