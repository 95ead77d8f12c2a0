#!/usr/bin/python3
"""Fills the text field NAME of IN with VALUE the way another tool saves a
signed form, and writes OUT: IN's bytes unchanged, then one incremental
update with every object the tool changed or added.

usage: fill_by_other_tool.py pypdf|pikepdf IN NAME VALUE OUT

pypdf fills with PdfWriter.update_page_form_field_values (which also sets
/NeedAppearances) and stamps the information dictionary's ModDate and
Producer; pikepdf sets /V, rewrites the form with /NeedAppearances and
updates the XMP packet and the information dictionary through
open_metadata. Neither version here writes incrementally itself, so the
objects they changed (compared with a fresh read of IN, by object number)
are appended here, as an incremental writer does.
"""
import io
import re
import sys


def append_update(original, objects, root, info, out_path):
    """Appends `objects` ({number: body bytes}) as a classic section whose
    trailer carries /Prev, /Root and /Info."""
    prev = int(re.findall(rb"startxref\s+(\d+)", original)[-1])
    size = int(re.findall(rb"/Size\s+(\d+)", original)[-1])
    out = bytearray(original)
    if not out.endswith(b"\n"):
        out += b"\n"
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    for number in sorted(offsets):
        out += b"%d 1\n%010d 00000 n \n" % (number, offsets[number])
    size = max([size] + [n + 1 for n in offsets])
    out += b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, root, info, prev, xref)
    with open(out_path, "wb") as f:
        f.write(out)


def with_pypdf(in_path, name, value, out_path):
    import pypdf
    from pypdf.generic import NameObject, TextStringObject

    original = open(in_path, "rb").read()

    def serial(obj):
        s = io.BytesIO()
        obj.write_to_stream(s, None)
        return s.getvalue()

    reader = pypdf.PdfReader(io.BytesIO(original))
    fresh = pypdf.PdfReader(io.BytesIO(original))
    numbers = set(fresh.xref_objStm)
    for table in fresh.xref.values():
        numbers |= set(table)
    before = {}
    for n in sorted(numbers):
        obj = fresh.get_object(n) if n > 0 else None
        if obj is not None:
            before[n] = serial(obj)
    # The writer works on the read document itself, so that its object
    # numbers stay those of the file.
    writer = pypdf.PdfWriter()
    writer._root_object = reader.trailer["/Root"].get_object()
    writer.update_page_form_field_values(reader.pages[0], {name: value})
    info = reader.trailer["/Info"].get_object()
    info[NameObject("/ModDate")] = TextStringObject("D:20260301090000Z")
    info[NameObject("/Producer")] = TextStringObject("pypdf")
    changed = {}
    for n in before:
        now = serial(reader.get_object(n))
        if now != before[n]:
            changed[n] = now
    append_update(original, changed, reader.trailer.raw_get("/Root").idnum, reader.trailer.raw_get("/Info").idnum,
                  out_path)


def with_pikepdf(in_path, name, value, out_path):
    import pikepdf

    original = open(in_path, "rb").read()
    pdf = pikepdf.open(io.BytesIO(original))
    fresh = pikepdf.open(io.BytesIO(original))

    def serial(obj):
        if isinstance(obj, pikepdf.Stream):
            return obj.unparse(resolved=True) + b"\n" + bytes(obj.read_raw_bytes())
        return obj.unparse(resolved=True)

    before = {o.objgen[0]: serial(o) for o in fresh.objects if o is not None and o.objgen[0] > 0}
    form = pdf.Root.AcroForm
    for field in form.Fields:
        if str(field.get("/T", "")) == name:
            field.V = pikepdf.String(value)
    form.NeedAppearances = True
    with pdf.open_metadata(set_pikepdf_as_editor=True) as meta:
        meta["dc:title"] = "Filled"
    objects = {}
    for o in pdf.objects:
        if o is None:
            continue
        number = o.objgen[0]
        if number <= 0:
            continue
        now = serial(o)
        if before.get(number) == now:
            continue
        if isinstance(o, pikepdf.Stream):
            raw = bytes(o.read_raw_bytes())
            entries = pikepdf.Dictionary({k: v for k, v in o.stream_dict.items() if k != "/Length"})
            entries.Length = len(raw)
            objects[number] = entries.unparse(resolved=True) + b"\nstream\n" + raw + b"\nendstream"
        else:
            objects[number] = o.unparse(resolved=True)
    append_update(original, objects, pdf.trailer.Root.objgen[0], pdf.trailer.Info.objgen[0], out_path)


if __name__ == "__main__":
    mode, in_path, name, value, out_path = sys.argv[1:6]
    {"pypdf": with_pypdf, "pikepdf": with_pikepdf}[mode](in_path, name, value, out_path)
