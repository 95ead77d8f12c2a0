"""A small PDF writer for the redaction-proof fixtures.

It writes exactly the objects it is given, with fixed object numbers, so that a
fixture and its "redacted" counterpart can share numbering and an incremental
update can supersede precisely the objects that held a secret. Nothing here
reads PDF files: the harness reads its output only with peer tools.
"""

from __future__ import annotations

import zlib


class Raw:
    """A PDF token written as it stands (a name, an operator, a reference)."""

    def __init__(self, text: str | bytes):
        self.text = text.encode("latin-1") if isinstance(text, str) else text


def ref(num: int) -> Raw:
    return Raw(f"{num} 0 R")


def name(text: str) -> Raw:
    return Raw("/" + text)


def literal(data: bytes | str) -> bytes:
    """A literal string with the three delimiters escaped."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    out = data.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
    return b"(" + out + b")"


def utf16(text: str) -> bytes:
    """A text string in UTF-16BE with its byte-order mark, written in hex."""
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


class Str:
    """A PDF string value: literal bytes, or UTF-16BE when `unicode` is set."""

    def __init__(self, text: str | bytes, unicode: bool = False):
        self.text = text
        self.unicode = unicode


def serialize(value) -> bytes:
    if isinstance(value, Raw):
        return value.text
    if isinstance(value, Str):
        if value.unicode:
            return utf16(value.text)
        return literal(value.text)
    if isinstance(value, bool):
        return b"true" if value else b"false"
    if isinstance(value, int):
        return str(value).encode()
    if isinstance(value, float):
        text = f"{value:.4f}".rstrip("0").rstrip(".")
        return (text or "0").encode()
    if isinstance(value, (list, tuple)):
        return b"[" + b" ".join(serialize(v) for v in value) + b"]"
    if isinstance(value, dict):
        parts = [b"/" + k.encode() + b" " + serialize(v) for k, v in value.items()]
        return b"<< " + b" ".join(parts) + b" >>"
    if value is None:
        return b"null"
    raise TypeError(f"cannot write {value!r}")


class Stream:
    def __init__(self, data: bytes, entries: dict | None = None, compress: bool = False):
        self.entries = dict(entries or {})
        if compress:
            data = zlib.compress(data, 6)
            self.entries["Filter"] = name("FlateDecode")
        self.data = data

    def bytes(self) -> bytes:
        entries = dict(self.entries)
        entries["Length"] = len(self.data)
        return serialize(entries) + b"\nstream\n" + self.data + b"\nendstream"


def _object(num: int, value) -> bytes:
    body = value.bytes() if isinstance(value, Stream) else serialize(value)
    return f"{num} 0 obj\n".encode() + body + b"\nendobj\n"


def _xref(entries: list[tuple[int, int | None]]) -> bytes:
    """A classic cross-reference section; `None` as an offset frees the number."""
    entries = sorted(entries)
    out = b"xref\n"
    i = 0
    while i < len(entries):
        j = i
        while j + 1 < len(entries) and entries[j + 1][0] == entries[j][0] + 1:
            j += 1
        out += f"{entries[i][0]} {j - i + 1}\n".encode()
        for num, off in entries[i : j + 1]:
            if off is None:
                out += b"0000000000 00001 f \n" if num else b"0000000000 65535 f \n"
            else:
                out += f"{off:010d} 00000 n \n".encode()
        i = j + 1
    return out


def _hoist(objects: dict[int, object]) -> dict[int, object]:
    """Streams nested in dictionaries or arrays become objects of their own
    (a stream is always indirect), numbered above the given ones in the order met."""
    result = dict(objects)
    next_num = max(objects) + 1

    def walk(value):
        nonlocal next_num
        if isinstance(value, Stream):
            num = next_num
            next_num += 1
            result[num] = Stream.__new__(Stream)
            result[num].entries = {k: walk(v) for k, v in value.entries.items()}
            result[num].data = value.data
            return ref(num)
        if isinstance(value, dict):
            return {k: walk(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [walk(v) for v in value]
        return value

    for num in sorted(objects):
        value = objects[num]
        if isinstance(value, Stream):
            value.entries = {k: walk(v) for k, v in value.entries.items()}
        else:
            result[num] = walk(value)
    return result


def write(objects: dict[int, object], trailer: dict) -> bytes:
    """A complete single-revision file."""
    objects = _hoist(objects)
    out = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = [(0, None)]
    for num in sorted(objects):
        offsets.append((num, len(out)))
        out += _object(num, objects[num])
    size = max(objects) + 1
    start = len(out)
    out += _xref(offsets)
    tr = dict(trailer)
    tr["Size"] = size
    out += b"trailer\n" + serialize(tr) + f"\nstartxref\n{start}\n%%EOF\n".encode()
    return out


def last_startxref(data: bytes) -> int:
    pos = data.rindex(b"startxref")
    return int(data[pos + 9 :].split()[0])


def append_update(data: bytes, objects: dict[int, object], trailer: dict, freed: tuple[int, ...] = ()) -> bytes:
    """An incremental update section appended to `data`, written by hand."""
    objects = _hoist(objects)
    out = data if data.endswith(b"\n") else data + b"\n"
    entries = []
    for num in sorted(objects):
        entries.append((num, len(out)))
        out += _object(num, objects[num])
    entries.extend((num, None) for num in freed)
    if not any(num == 0 for num, _ in entries):
        entries.append((0, None))
    start = len(out)
    out += _xref(entries)
    tr = dict(trailer)
    tr["Size"] = max(tr.get("Size", 0), max(objects) + 1)
    tr["Prev"] = last_startxref(data)
    out += b"trailer\n" + serialize(tr) + f"\nstartxref\n{start}\n%%EOF\n".encode()
    return out
