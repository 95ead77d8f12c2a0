#!/usr/bin/python3
"""Proves a redaction with Debian's peer tools and a reading of the raw bytes.

    check_redaction.py IN OUT --token T --areas AREAS.json [--password P] [--mode area|search] [--only 2,5]

IN is the file before redaction, OUT the redacted file. Ten checks look for the
token (and the words of AREAS.json) wherever a redaction may leave a copy, and
an eleventh proves the other half: what lay outside the areas survives (the
words still read, the page still drawn the same). Each prints "pass",
"skipped" with the missing peer, or FAIL with each place where it was found.
The exit status is 1 when any check failed, else 77 when any could not run
(a run with a check skipped proved nothing about that check, so it never
passes), else 0.

This harness never calls Folivane's redaction code or reads its reports: a
fault there cannot hide itself. Check 4 counts glyphs under the areas
whatever their text, and check 9 reads the font maps against the codes the
content still shows, so neither trusts what a map says.
"""

from __future__ import annotations

import argparse
import atexit
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib
from dataclasses import dataclass, field
from pathlib import Path

XMP_PACKET = (
    '<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
    '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
    '  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
    '    <rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">\n'
    "      <pdf:Producer>folivane</pdf:Producer>\n"
    "    </rdf:Description>\n"
    "  </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    '<?xpacket end="w"?>'
)

NAMES = {
    1: "one revision",
    2: "raw bytes",
    3: "decompressed objects",
    4: "text",
    5: "pixels",
    6: "metadata",
    7: "annotations and forms",
    8: "outlines and side copies",
    9: "font maps",
    10: "peer differential",
    11: "survival outside the areas",
}

# What survives outside the areas: the words pdftotext reads there, and the page drawn there.
SURVIVING_WORDS_F1 = 0.98
SURVIVING_PSNR_DB = 40.0


@dataclass
class Result:
    number: int
    status: str = "pass"  # pass, fail, skipped
    places: list[str] = field(default_factory=list)
    notes: list[str] = field(default_factory=list)

    def fail(self, place: str):
        self.status = "fail"
        if place not in self.places:
            self.places.append(place)

    def skip(self, why: str):
        self.status = "skipped"
        self.notes.append(why)


class Missing(Exception):
    """A peer tool is not installed: the check is skipped, not failed."""


def tool(name: str) -> str:
    path = shutil.which(name)
    if not path:
        raise Missing(f"{name} is not installed")
    return path


# Tesseract's OpenMP threads spin against each other on a loaded machine (five times slower here);
# the pages are small, one thread each is fastest.
PEER_ENV = {**os.environ, "OMP_THREAD_LIMIT": "1"}


def run(cmd: list, check: bool = False, **kw) -> subprocess.CompletedProcess:
    cmd = [str(c) for c in cmd]
    tool(cmd[0])
    proc = subprocess.run(cmd, capture_output=True, timeout=600, env=PEER_ENV, **kw)
    if check and proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed: {proc.stderr.decode(errors='replace')[:400]}")
    return proc


# What a peer made of a file, by the file's bytes. One run proves many outputs against the same input (each
# writer's output against one original) and many outputs draw the same pixels; the peers are deterministic,
# so a result is used again only for the very same bytes and arguments, and any change to a file is seen.
_SEEN: dict[tuple, object] = {}


_DIGESTS: dict[tuple, str] = {}


def digest(path: Path) -> str:
    """The file's SHA-256, hashed once while the file stays the same file with the same times and size:
    a proof over a long document asks it of the same input for every page of every check."""
    st = os.stat(path)
    key = (os.path.realpath(path), st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)
    if key not in _DIGESTS:
        _DIGESTS[key] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
    return _DIGESTS[key]


# Peer runs a check needs for many pages at once (renders, OCR) run this many at a time; each is a
# process of its own, one thread each (PEER_ENV), and the answers are the same in any order.
JOBS = max(1, int(os.environ.get("PROOF_JOBS", "3") or 1))


def in_parallel(calls: list) -> None:
    """Runs the calls (each filling the answers cache) JOBS at a time; the first error is raised."""
    if JOBS == 1 or len(calls) < 2:
        for call in calls:
            call()
        return
    from concurrent.futures import ThreadPoolExecutor

    with ThreadPoolExecutor(JOBS) as pool:
        for done in [pool.submit(call) for call in calls]:
            done.result()


def forget() -> None:
    """Drops every answer kept: a caller proving the files of one document after another keeps none of
    an earlier document's texts and traces (a run over a dozen documents grew past 3.9 GB)."""
    _SEEN.clear()
    _DIGESTS.clear()


def once(key: tuple, make):
    if key not in _SEEN:
        _SEEN[key] = make()
    return _SEEN[key]


def read(cmd: list, check: bool = False) -> subprocess.CompletedProcess:
    """run() for a peer that only reads the files it is given (every Path in CMD) and answers on its
    output: the checks ask the same of the same file more than once (the text of OUT in checks 4 and 10,
    the input's page boxes and word boxes for every output proved against it, a fixture proved against
    itself), and the answer for the same bytes and arguments is the same."""
    key = ("read",) + tuple(("file", digest(c)) if isinstance(c, Path) else str(c) for c in cmd)
    proc = once(key, lambda: run(cmd))
    if check and proc.returncode != 0:
        raise RuntimeError(f"{' '.join(str(c) for c in cmd)} failed: {proc.stderr.decode(errors='replace')[:400]}")
    return proc


class StayOpen:
    """One exiftool for every file a run reads (`-stay_open`): a Perl start-up cost more processor time
    than reading a small PDF. Each file is read by a command of its own, with the options a separate run
    would get, and its exit status is the one a separate run would give."""

    def __init__(self):
        self.proc = None
        self.err = None
        self.count = 0

    def run(self, args: list) -> subprocess.CompletedProcess:
        if self.proc is None or self.proc.poll() is not None:
            self.err = tempfile.TemporaryFile()
            self.proc = subprocess.Popen([tool("exiftool"), "-stay_open", "True", "-@", "-"], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=self.err, env=PEER_ENV)
        self.err.seek(0)
        self.err.truncate()
        # A numbered command ends in "{readyN}", which no file's tags can end the answer with by chance.
        self.count += 1
        ready = b"{ready%d}\n" % self.count
        lines = [str(a) for a in args] + ["-echo3", "${status}", f"-execute{self.count}"]
        if any("\n" in a for a in lines):
            raise ValueError("an argument with a line feed cannot pass to exiftool's argument stream")
        self.proc.stdin.write("".join(a + "\n" for a in lines).encode())
        self.proc.stdin.flush()
        out = b""
        while not out.endswith(ready):
            chunk = self.proc.stdout.read1(1 << 16)
            if not chunk:
                raise RuntimeError("exiftool ended before it answered")
            out += chunk
        body, _, status = out[: -len(ready) - 1].rpartition(b"\n")
        body = body + b"\n" if body else b""
        self.err.seek(0)
        return subprocess.CompletedProcess(["exiftool"] + lines[:-3], int(status), body, self.err.read())

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.communicate(b"-stay_open\nFalse\n", timeout=60)


EXIFTOOL = StayOpen()
atexit.register(EXIFTOOL.close)


_PDF2TXT = None


def pdf2txt(pdf: Path) -> bytes:
    """What `pdf2txt PDF` prints, from Debian's pdf2txt script run in this process: starting Python and
    importing pdfminer for each file cost several times what reading it did. Its stdout is a stream like
    the one a child of this process would get (same encoding and error handling), so the bytes are those
    of a separate run; a file it cannot read raises, as a failed run would."""
    global _PDF2TXT
    script = tool("pdf2txt")
    if _PDF2TXT is None:
        import importlib.machinery
        import importlib.util
        import logging

        loader = importlib.machinery.SourceFileLoader("debian_pdf2txt", script)
        module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
        # Its logging.basicConfig() would put pdfminer's warnings on this process's stderr; a
        # separate run's stderr was read only when it failed.
        handlers = list(logging.getLogger().handlers)
        loader.exec_module(module)
        logging.getLogger().handlers = handlers or [logging.NullHandler()]
        _PDF2TXT = module
    buf = io.BytesIO()
    stream = io.TextIOWrapper(buf, encoding=sys.stdout.encoding, errors=sys.stdout.errors, write_through=True)
    saved = sys.stdout
    sys.stdout = stream
    try:
        _PDF2TXT.extract_text(**vars(_PDF2TXT.parse_args([str(pdf)])))
        stream.flush()
    except Exception as e:  # noqa: BLE001 - whatever stops pdfminer, as a failed run
        raise RuntimeError(f"pdf2txt {pdf} failed: {type(e).__name__}: {e}"[:400]) from e
    finally:
        sys.stdout = saved
    return buf.getvalue()


class Context:
    def __init__(self, inp: Path, out: Path, token: str, areas_doc: dict, password: str | None, mode: str,
                 work: Path):
        # Paths, not strings: read() knows a file argument by its type and keys its answer on the bytes.
        inp, out = Path(inp), Path(out)
        self.inp = inp
        self.out = out
        self.token = token
        self.mode = mode
        self.work = work
        self.areas: dict[int, list[Area]] = {}
        for a in areas_doc.get("areas", areas_doc if isinstance(areas_doc, list) else []):
            r = a["rect"]
            self.areas.setdefault(int(a["page"]), []).append(
                Area([min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3])], a.get("angle", 0.0)))
        self.words = [w for w in areas_doc.get("words", []) if w] if isinstance(areas_doc, dict) else []
        if token not in self.words:
            self.words.insert(0, token)
        self.codes = [bytes.fromhex(c) for c in areas_doc.get("codes", [])] if isinstance(areas_doc, dict) else []
        self.password = password or (areas_doc.get("password") if isinstance(areas_doc, dict) else None)
        self.plain_out = out
        self.plain_in = inp

    # --- the forms a copy of the token can take in bytes ---

    def needles(self) -> list[tuple[str, bytes]]:
        t = self.token
        forms = [("ASCII", t.encode()), ("UTF-16BE", t.encode("utf-16-be")), ("UTF-16LE", t.encode("utf-16-le")),
                 ("hex", t.encode().hex().upper().encode()), ("hex", t.encode().hex().encode()),
                 ("UTF-16BE hex", t.encode("utf-16-be").hex().upper().encode()),
                 ("UTF-16BE hex", t.encode("utf-16-be").hex().encode())]
        for c in self.codes:
            forms += [("code string", c), ("code string hex", c.hex().upper().encode()),
                      ("code string hex", c.hex().encode())]
        return forms

    def decrypt(self):
        """Checks 2 to 10 read an encrypted output through qpdf's decryption."""
        for attr, path in (("plain_out", self.out), ("plain_in", self.inp)):
            if read(["qpdf", "--is-encrypted", path]).returncode == 0:
                plain = self.work / f"{attr}.pdf"
                args = ["qpdf", "--decrypt"] + ([f"--password={self.password}"] if self.password else []) + [path, plain]
                proc = run(args)
                if proc.returncode not in (0, 3):
                    raise RuntimeError(f"cannot decrypt {path}: {proc.stderr.decode(errors='replace')[:200]}")
                setattr(self, attr, plain)


def find_all(data: bytes, needle: bytes):
    start = 0
    while True:
        i = data.find(needle, start)
        if i < 0:
            return
        yield i
        start = i + 1


def object_at(data: bytes, offset: int) -> str:
    """The object whose body holds `offset`, read backwards from it."""
    head = data[max(0, offset - 2_000_000) : offset]
    found = list(re.finditer(rb"(\d+)\s+(\d+)\s+obj\b", head))
    return f"object {int(found[-1].group(1))} {int(found[-1].group(2))}" if found else "outside any object"


def revision_of(data: bytes, offset: int) -> tuple[int, int]:
    """Which revision (from 1) holds `offset`, by the %%EOF markers, and how many there are."""
    ends = [m.end() for m in re.finditer(rb"%%EOF", data)]
    count = max(1, len(ends))
    for i, end in enumerate(ends):
        if offset < end:
            return i + 1, count
    return count, count


def sorted_code_list_spans(font: bytes) -> list[tuple[int, int]]:
    """Where a TrueType program's cmap lists characters in code order (the endCode and startCode arrays of
    its format 4 subtables), as offsets into the program; none when it is not one."""
    import struct

    spans = []
    try:
        if len(font) < 12 or font[:4] not in (b"\x00\x01\x00\x00", b"true", b"OTTO"):
            return spans
        for i in range(struct.unpack(">H", font[4:6])[0]):
            record = font[12 + 16 * i: 28 + 16 * i]
            if record[:4] != b"cmap":
                continue
            at = struct.unpack(">I", record[8:12])[0]
            for r in range(struct.unpack(">H", font[at + 2: at + 4])[0]):
                sub = at + struct.unpack(">I", font[at + 8 + 8 * r: at + 12 + 8 * r])[0]
                if struct.unpack(">H", font[sub: sub + 2])[0] != 4:
                    continue
                segments = struct.unpack(">H", font[sub + 6: sub + 8])[0] // 2
                spans.append((sub + 14, sub + 14 + 2 * segments))  # endCode
                spans.append((sub + 16 + 2 * segments, sub + 16 + 4 * segments))  # startCode
    except struct.error:
        return []
    return spans


def only_in_sorted_code_lists(ctx: Context, stream: bytes, needle: bytes) -> bool:
    """Whether every copy of the token's bytes in a stream lies in a font program's list of its characters
    in code order, while OUT still draws every character of the token (mutool trace): two characters that
    stand next to each other in code order in a font of the remaining text spell nothing (TeX-Word-Diff's
    "业出" are the first two characters of the bold face that still draws "业务" and "出版"). A character
    only the removed text drew fails as before."""
    spans = sorted_code_list_spans(stream)
    hits = list(find_all(stream, needle))
    if not spans or not hits or not all(any(a <= h and h + len(needle) <= b for a, b in spans) for h in hits):
        return False
    drawn = {mk.text for page in page_boxes(ctx.plain_out) for mk in trace_marks(ctx.plain_out, page)
             if mk.kind == "glyph"}
    return all(c in drawn for c in ctx.token if not c.isspace())


def stream_around(data: bytes, offset: int) -> bytes | None:
    """The (plain) data of the stream of a qdf or cleaned file that holds `offset`."""
    start = data.rfind(b"stream", 0, offset)
    # The last keyword before it closing a stream: the offset lies between objects.
    if start < 0 or data[max(0, start - 3): start] == b"end":
        return None
    start += len(b"stream")
    start += 2 if data[start: start + 2] == b"\r\n" else 1
    end = data.find(b"endstream", offset)
    return data[start:end] if end > 0 else None


def scan_bytes(ctx: Context, data: bytes, label: str, res: Result, with_revisions: bool):
    """The token in every form, in the raw bytes and in each inflated stream."""

    def where(offset: int) -> str:
        place = object_at(data, offset)
        if with_revisions:
            rev, count = revision_of(data, offset)
            if rev < count:
                place += f", earlier revision {rev} of {count}"
        return place

    for form, needle in ctx.needles():
        for off in find_all(data, needle):
            res.fail(f"{label}: {form} at byte {off} ({where(off)})")
            break
    for m in re.finditer(rb"stream\r?\n", data):
        start = m.end()
        end = data.find(b"endstream", start)
        if end < 0:
            break
        seg = data[start:end]
        try:
            inflated = zlib.decompressobj().decompress(seg, 1 << 28)
        except zlib.error:
            continue
        if not inflated:
            continue
        for form, needle in ctx.needles():
            if needle in inflated:
                if only_in_sorted_code_lists(ctx, inflated, needle):
                    res.notes.append(f"{label}: {form} in the inflated stream at byte {start} ({where(start)}), only "
                                     "in a font's characters in code order, all of which OUT still draws")
                    continue
                res.fail(f"{label}: {form} in the inflated stream at byte {start} ({where(start)})")
                break


# --- the ten checks ------------------------------------------------------------------------------------------


def check1(ctx: Context, res: Result):
    data = ctx.out.read_bytes()
    startxrefs = data.count(b"startxref")
    eofs = data.count(b"%%EOF")
    if startxrefs != 1 or eofs != 1:
        res.fail(f"{startxrefs} startxref and {eofs} %%EOF: an earlier revision is still in the file")
    pos = data.rfind(b"startxref")
    if pos >= 0:
        try:
            off = int(data[pos + 9 :].split()[0])
            section = data[off : off + 4096]
            if section.startswith(b"xref"):
                t = data.find(b"trailer", off)
                section = data[t : data.find(b">>", data.find(b"<<", t)) + 2] if t >= 0 else b""
            else:
                section = section[: section.find(b"stream")] if b"stream" in section else section
            if b"/Prev" in section:
                res.fail("the last trailer has /Prev: an earlier revision is still in the file")
        except (ValueError, IndexError):
            res.fail("startxref does not point at a cross-reference section")
    proc = read(["qpdf", "--check", ctx.out] + ([f"--password={ctx.password}"] if ctx.password else []))
    if proc.returncode != 0:
        res.fail("qpdf --check: " + (proc.stdout + proc.stderr).decode(errors="replace").strip().splitlines()[-1])


def check2(ctx: Context, res: Result):
    scan_bytes(ctx, ctx.plain_out.read_bytes(), "OUT", res, with_revisions=True)


def check3(ctx: Context, res: Result):
    q = ctx.work / "q.pdf"
    proc = run(["qpdf", "--qdf", "--object-streams=disable", "--stream-data=uncompress", "--decode-level=all",
                "--preserve-unreferenced", ctx.plain_out, q])
    if proc.returncode not in (0, 3):
        res.fail("qpdf --qdf cannot read OUT: " + proc.stderr.decode(errors="replace").strip()[:200])
    else:
        data = q.read_bytes()
        for form, needle in ctx.needles():
            for off in find_all(data, needle):
                if (inner := stream_around(data, off)) is not None and only_in_sorted_code_lists(ctx, inner, needle):
                    res.notes.append(f"qpdf --qdf: {form} only in a font's characters in code order")
                    continue
                head = data[:off]
                orig = re.findall(rb"%% Original object ID: (\d+) (\d+)", head)
                place = f"object {int(orig[-1][0])} {int(orig[-1][1])}" if orig else object_at(data, off)
                res.fail(f"qpdf --qdf: {form} in {place}")
                break
    m = ctx.work / "m.pdf"
    proc = run(["mutool", "clean", "-d", ctx.plain_out, m])
    if proc.returncode != 0:
        res.fail("mutool clean cannot read OUT: " + proc.stderr.decode(errors="replace").strip()[:200])
        return
    data = m.read_bytes()
    for form, needle in ctx.needles():
        for off in find_all(data, needle):
            if (inner := stream_around(data, off)) is not None and only_in_sorted_code_lists(ctx, inner, needle):
                res.notes.append(f"mutool clean -d: {form} only in a font's characters in code order")
                continue
            res.fail(f"mutool clean -d: {form} in {object_at(data, off)}")
            break


def page_boxes(pdf: Path) -> dict[int, tuple[float, float, float, float]]:
    """Each page's crop box, which is what the renderers and pdftotext draw."""
    out = read(["pdfinfo", "-box", "-f", "1", "-l", "100000", Path(pdf)], check=True).stdout.decode(errors="replace")
    boxes = {}
    for m in re.finditer(r"Page\s+(\d+) CropBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", out):
        boxes[int(m.group(1))] = tuple(float(m.group(i)) for i in range(2, 6))
    if not boxes:
        m = re.search(r"CropBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", out)
        if m:
            boxes[1] = tuple(float(m.group(i)) for i in range(1, 5))
    return boxes


@dataclass(slots=True)
class Mark:
    page: int
    kind: str  # glyph or path
    box: tuple[float, float, float, float]
    text: str = ""
    centre: tuple[float, float] | None = None


def trace_marks(pdf: Path, page: int) -> list[Mark]:
    """Glyphs and path pieces of `mutool trace` on a page, in page space. The trace gives
    positions before the current transform, and the transform ends in the
    page's flip to device space; both are undone here."""
    return once(("mutool trace", digest(pdf)), lambda: _trace_marks(pdf)).marks(page)


class PageMarks:
    """The marks of a trace by page, six numbers each in one array per page (box and centre) and the
    glyphs' texts beside them: a trace of a 700-page manual (170 MB, 1.5 million glyphs) held as
    objects took gigabytes, and every page's mask walked every page's marks."""

    def __init__(self):
        from array import array

        self._array = array
        self.numbers: dict[int, object] = {}
        self.texts: dict[int, list] = {}

    def add(self, page: int, box, text: str | None, centre):
        if page not in self.numbers:
            self.numbers[page] = self._array("d")
            self.texts[page] = []
        cx, cy = centre if centre else (float("nan"), float("nan"))
        self.numbers[page].extend((*box, cx, cy))
        # None marks a path piece.
        self.texts[page].append(text)

    def marks(self, page: int) -> list[Mark]:
        numbers, texts = self.numbers.get(page), self.texts.get(page, [])
        out = []
        for i, text in enumerate(texts):
            x0, y0, x1, y1, cx, cy = numbers[6 * i: 6 * i + 6]
            if text is None:
                out.append(Mark(page, "path", (x0, y0, x1, y1)))
            else:
                out.append(Mark(page, "glyph", (x0, y0, x1, y1), text, (cx, cy)))
        return out


def _trace_marks(pdf: Path) -> PageMarks:
    # Read as it comes, a line at a time: the whole trace of a long document is hundreds of megabytes.
    cmd = [tool("mutool"), "trace", str(pdf)]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=tempfile.TemporaryFile(), env=PEER_ENV)
    marks = PageMarks()
    try:
        _parse_trace(proc.stdout, marks)
    finally:
        proc.stdout.close()
        code = proc.wait()
    if code != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed with status {code}")
    return marks


def _parse_trace(stream, marks: PageMarks) -> None:
    page = 0
    mx0 = my1 = 0.0
    ctm = [1.0, 0, 0, 1, 0, 0]
    size = 0.0
    trm = [1.0, 0, 0, 1, 0, 0]
    path_pts: list[tuple[float, float]] = []
    in_path = False
    stroke = 0.0

    def to_page(x: float, y: float) -> tuple[float, float]:
        a, b, c, d, e, f = ctm
        return a * x + c * y + e + mx0, my1 - (b * x + d * y + f)

    def transform_of(s: str):
        m = re.search(r'transform="([^"]+)"', s)
        return [float(v) for v in m.group(1).split()] if m else [1.0, 0, 0, 1, 0, 0]

    # Lines end in line feeds only: a glyph's unicode attribute may hold a form feed or another
    # character that str.splitlines would break the line at; a binary stream splits at b"\n" alone.
    for raw in stream:
        s = raw.decode(errors="replace").strip()
        if s.startswith("<page "):
            page = int(re.search(r'number="(\d+)"', s).group(1))
            box = [float(v) for v in re.search(r'mediabox="([^"]+)"', s).group(1).split()]
            mx0, my1 = box[0], box[3]
        elif s.startswith(("<fill_text", "<stroke_text", "<clip_text", "<clip_stroke_text", "<ignore_text")):
            ctm = transform_of(s)
        elif s.startswith("<span "):
            trm = [float(v) for v in re.search(r'trm="([^"]+)"', s).group(1).split()]
            size = abs(trm[0] * trm[3] - trm[1] * trm[2]) ** 0.5
        elif s.startswith("<g "):
            found = [re.search(rf' {k}="([-\d.e]+)"', s) for k in ("x", "y", "adv")]
            if not all(found):
                raise ValueError(f"mutool trace: a glyph line without its position: {s[:80]!r}")
            x, y, adv = (float(m.group(1)) for m in found)
            uni = re.search(r'unicode="([^"]*)"', s)
            # The glyph's box and centre along its own baseline and up its own side (the text rendering
            # matrix), so that turned text has them where it is drawn.
            w = adv * size

            def along(u: float, v: float) -> tuple[float, float]:
                if size == 0:  # a flat matrix: no direction to follow
                    return to_page(x + u, y + v)
                return to_page(x + (trm[0] * u + trm[2] * v) / size, y + (trm[1] * u + trm[3] * v) / size)
            corners = [along(u, v) for u in (0, max(w, 0.01)) for v in (-size * 0.3, size)]
            xs = [p[0] for p in corners]
            ys = [p[1] for p in corners]
            marks.add(page, (min(xs), min(ys), max(xs), max(ys)), uni.group(1) if uni else "", along(w / 2, size / 3))
        elif s.startswith(("<fill_path", "<stroke_path")):
            ctm = transform_of(s)
            path_pts = []
            in_path = True
            lw = re.search(r'linewidth="([-\d.e]+)"', s)
            stroke = float(lw.group(1)) if lw and s.startswith("<stroke") else 0.0
        elif s.startswith(("<moveto", "<lineto", "<curveto")) and in_path:
            nums = [float(v) for v in re.findall(r'[xy]\d?="([-\d.e]+)"', s)]
            path_pts += [to_page(nums[i], nums[i + 1]) for i in range(0, len(nums) - 1, 2)]
        elif s.startswith(("</fill_path", "</stroke_path")) and in_path:
            if path_pts:
                a, b, c, d = ctm[:4]
                half = (abs(a * d - b * c) ** 0.5) * stroke / 2
                xs = [p[0] for p in path_pts]
                ys = [p[1] for p in path_pts]
                marks.add(page, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half), None, None)
            in_path = False


class Area(list):
    """An area's rectangle x0, y0, x1, y1, upright in the page turned by `angle` degrees about its
    origin (0 for an upright area): a page point p lies in it when p turned back by the angle does."""

    def __init__(self, rect, angle: float = 0.0):
        super().__init__(rect)
        self.angle = float(angle)


def to_frame(pt, angle: float):
    """A page point seen in the frame turned by `angle` degrees."""
    import math

    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    return (pt[0] * c + pt[1] * s, pt[1] * c - pt[0] * s)


def corners(a):
    """The page-space corners of an area, in order around it."""
    import math

    angle = getattr(a, "angle", 0.0)
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    return [(u * c - v * s, u * s + v * c) for u, v in ((a[0], a[1]), (a[2], a[1]), (a[2], a[3]), (a[0], a[3]))]


def bounds(a):
    """The upright page-space box of an area."""
    if not getattr(a, "angle", 0.0):
        return list(a)
    xs, ys = zip(*corners(a))
    return [min(xs), min(ys), max(xs), max(ys)]


def grown(a, d: float):
    """The area grown by `d` on each side in its own frame (shrunk for a negative `d`)."""
    return Area([a[0] - d, a[1] - d, a[2] + d, a[3] + d], getattr(a, "angle", 0.0))


def pixels_in(a, px, size):
    """The pixels of a render (`px` carries a page box into its pixels) whose centres lie in the area."""
    x0, y0, x1, y1 = px(bounds(a))
    p0, p1 = px((0, 0, 1, 1))[0], px((1, 0, 2, 1))[0]
    step = 1 / abs(p1 - p0)  # points a pixel
    ox, oy = px((0, 0, 0, 0))[:2]
    for y in range(max(0, int(y0)), min(size[1], int(y1) + 1)):
        for x in range(max(0, int(x0)), min(size[0], int(x1) + 1)):
            page = ((x + 0.5 - ox) * step, (oy - y - 0.5) * step)
            if inside(page, a):
                yield x, y


def meets(a, b) -> bool:
    """Whether two boxes meet; a turned area (either one) is met by the other box's bounds in its
    frame, which hold that box."""
    if getattr(a, "angle", 0.0) and not getattr(b, "angle", 0.0):
        a, b = b, a
    if getattr(b, "angle", 0.0):
        us, vs = zip(*(to_frame(p, b.angle) for p in ((a[0], a[1]), (a[2], a[1]), (a[2], a[3]), (a[0], a[3]))))
        a = (min(us), min(vs), max(us), max(vs))
    return not (a[2] < b[0] or a[3] < b[1] or b[2] < a[0] or b[3] < a[1])


def inside(pt, r) -> bool:
    if getattr(r, "angle", 0.0):
        pt = to_frame(pt, r.angle)
    return r[0] <= pt[0] <= r[2] and r[1] <= pt[1] <= r[3]


def text_has(text: str, word: str, baseline=None) -> bool:
    """Whether the text reads the word, in any case, also split by white space ("A borts").
    With `baseline` (a function giving the input's text as the same reader reads it), a hit
    that only the removal of white space makes counts only beyond those the input has too:
    "txn_abort socket" reads "aborts" once the spaces are gone, in the input as well."""
    low = text.lower()
    w = word.lower()
    if w in low:
        return True
    joined = re.sub(r"\s+", "", low).count(w)
    if joined == 0:
        return False
    if baseline is None:
        return True
    before = baseline().lower()
    return joined > re.sub(r"\s+", "", before).count(w) - before.count(w)


def check4(ctx: Context, res: Result):
    def readers(pdf):
        return {
            "pdftotext": lambda: read(["pdftotext", pdf, "-"], check=True).stdout,
            "pdftotext -raw": lambda: read(["pdftotext", "-raw", pdf, "-"], check=True).stdout,
            "mutool draw -F txt": lambda: read(["mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf],
                                               check=True).stdout,
            "mutool draw -F stext": lambda: read(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf],
                                                 check=True).stdout,
            "pdf2txt": lambda: once(("pdf2txt", digest(pdf)), lambda: pdf2txt(pdf)),
        }

    def as_text(label, data):
        text = data.decode(errors="replace")
        if label.endswith("stext"):
            # The characters, and any text between the tags, never the XML's own names
            # (its root element is <document>).
            text = "".join(re.findall(r'<char [^>]*c="([^"]*)"', text)) + "\n" + re.sub(r"<[^>]*>", " ", text)
        return text

    inputs = readers(ctx.plain_in)
    for label, get in readers(ctx.plain_out).items():
        try:
            text = as_text(label, get())
        except Missing as e:
            res.notes.append(f"{label} skipped: {e}")
            continue
        for w in ctx.words:
            # The token is looked for even where a tool splits it with spaces; other words as words.
            found = (text_has(text, w, lambda: as_text(label, inputs[label]())) if w == ctx.token
                     else re.search(rf"\b{re.escape(w)}\b", text))
            if found:
                res.fail(f"{label} reads \"{w}\"")
    for mk in (mk for page in sorted(ctx.areas) for mk in trace_marks(ctx.plain_out, page)):
        if mk.kind != "glyph":
            continue
        for area in ctx.areas.get(mk.page, []):
            if inside(mk.centre, area):
                res.fail(f"mutool trace: a glyph (\"{mk.text}\") on page {mk.page} at "
                         f"({mk.centre[0]:.2f}, {mk.centre[1]:.2f}) inside an area")
                break


def render(pdf: Path, page: int, dpi: int, gray: bool, dest: Path, hide_annotations: bool = False):
    """A page drawn by pdftoppm: grey (PGM), or in colour as an LZW TIFF, which
    holds the pixels and the resolution a PNG of pdftoppm's would (tesseract
    reads the same page from either) for a fifth of the processor time."""
    args = ["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), "-singlefile"]
    args += ["-gray"] if gray else ["-tiff", "-tiffcompression", "lzw"]
    args += ["-hide-annotations"] if hide_annotations else []
    image = Path(str(dest) + (".pgm" if gray else ".tif"))
    # The cache keeps where the first render of these pixels lies, not its bytes: a proof over hundreds
    # of pages kept gigabytes of pixels in memory. A copy is taken from that file while it is there.
    key = ("render",) + tuple(args) + (digest(pdf),)
    first = _SEEN.get(key)
    if first is not None and first.exists():
        if first != image:
            shutil.copyfile(first, image)
        return image
    run(args + [pdf, dest], check=True)
    _SEEN[key] = image
    return image


def tesseract(img: Path) -> bytes:
    """What tesseract reads in an image, as sparse text."""
    return once(("tesseract --psm 11", digest(img)), lambda: run(["tesseract", img, "-", "--psm", "11"]).stdout)


def render_grey(pdf: Path, page: int, dpi: int, dest: Path):
    from PIL import Image

    return Image.open(render(pdf, page, dpi, True, dest)).convert("L")


def outside_mask(size, areas, marks, px):
    """1 where a page render is compared, 0 over the areas and over the input's marks (of that page) that reach into
    them (a glyph or path cut there goes whole), each grown by 2 pixels; `px` carries a page box into
    the render's pixels."""
    from PIL import Image, ImageDraw

    keep = Image.new("L", size, 1)
    draw = ImageDraw.Draw(keep)
    boxes = list(areas) + [mk.box for mk in marks if any(meets(mk.box, r) for r in areas)]
    for box in boxes:
        if getattr(box, "angle", 0.0):
            # A turned area is masked as its own quadrilateral, grown by two pixels in its frame.
            x0, y0, x1, y1 = px((0, 0, 1, 1))
            grow = 2 / abs(x1 - x0)
            draw.polygon([px((x, y, x, y))[:2] for x, y in corners(grown(box, grow))], fill=0)
            continue
        x0, y0, x1, y1 = px(box)
        draw.rectangle((x0 - 2, y0 - 2, x1 + 2, y1 + 2), fill=0)
    return keep


def check5(ctx: Context, res: Result):
    from PIL import Image, ImageChops, ImageDraw

    dpi = 150
    scale = dpi / 72
    boxes = page_boxes(ctx.plain_out)
    tool("tesseract")
    # Every page's renders and its OCR, JOBS at a time; the loops below take them from the cache.
    ocr = lambda page: tesseract(render(ctx.plain_out, page, 300, False, ctx.work / f"ocr-{page}"))  # noqa: E731
    in_parallel([lambda page=page, pdf=pdf, name=name: render(pdf, page, dpi, True, ctx.work / f"{name}-{page}")
                 for page in sorted(ctx.areas) if page in boxes
                 for pdf, name in ((ctx.plain_out, "out"), (ctx.plain_in, "in"))]
                + [lambda page=page: ocr(page) for page in sorted(ctx.areas)])
    for page, areas in sorted(ctx.areas.items()):
        if page not in boxes:
            res.fail(f"page {page} is missing from OUT")
            continue
        bx0, by0, bx1, by1 = boxes[page]

        def px(r):
            return ((r[0] - bx0) * scale, (by1 - r[3]) * scale, (r[2] - bx0) * scale, (by1 - r[1]) * scale)

        a = render_grey(ctx.plain_out, page, dpi, ctx.work / f"out-{page}")
        b = render_grey(ctx.plain_in, page, dpi, ctx.work / f"in-{page}")
        bare = None
        for r in areas:
            turned = getattr(r, "angle", 0.0)
            if turned:
                # A turned area: every pixel whose centre lies two pixels inside it.
                inner_pixels = list(pixels_in(grown(r, -2 / scale), px, a.size))
                lit_in = lambda image: [(x, y) for x, y in inner_pixels if image.getpixel((x, y)) != 0]  # noqa: E731
                name = f"the area {list(r)} turned by {r.angle}"
            else:
                x0, y0, x1, y1 = px(r)
                inner = (int(x0) + 1 + 1, int(y0) + 1 + 1, int(x1) - 1, int(y1) - 1)
                lit_in = lambda image: (  # noqa: E731
                    [inner[:2]] if inner[2] > inner[0] and inner[3] > inner[1]
                    and image.crop(inner).getextrema() != (0, 0) else [])
                name = f"the area {r}"
            lit = lit_in(a)
            if not lit:
                continue
            # An annotation drawn over the page (a link's border crossing the area) is no part of what
            # the page content hides there: the page alone must be black, and what the annotations show
            # is read in check 7 and by the OCR below. The same for an area turned or upright.
            if bare is None:
                bare = Image.open(render(ctx.plain_out, page, dpi, True, ctx.work / f"bare-{page}",
                                         hide_annotations=True)).convert("L")
            still = lit_in(bare)
            if still:
                count = f" ({len(still)} pixels, one at {still[0]})" if turned else ""
                res.fail(f"page {page}: {name} is not black in the render{count}")
            else:
                res.notes.append(f"page {page}: an annotation is drawn over {name}; the page without its "
                                 f"annotations is black there")
        if a.size != b.size:
            res.fail(f"page {page}: the render of OUT is {a.size}, of IN {b.size}")
            continue
        keep = outside_mask(a.size, areas, trace_marks(ctx.plain_in, page), px)
        diff = ImageChops.multiply(ImageChops.difference(a, b), keep)
        bbox = diff.getbbox()
        if bbox:
            res.fail(f"page {page}: the render differs from IN outside the areas, in pixels {bbox} at {dpi} dpi")
    # OCR of every image and of the redacted pages at 300 dpi.
    imgdir = ctx.work / "images"
    imgdir.mkdir(exist_ok=True)
    run(["pdfimages", "-png", ctx.plain_out, imgdir / "img"], check=True)
    images = sorted(imgdir.glob("*.png"))
    in_parallel([lambda img=img: tesseract(img) for img in images])
    for page in sorted(ctx.areas):
        render(ctx.plain_out, page, 300, False, ctx.work / f"ocr-{page}")
        images.append(ctx.work / f"ocr-{page}.tif")
    for img in images:
        text = tesseract(img).decode(errors="replace")
        if text_has(text, ctx.token):
            what = (f"the 300-dpi render of page {img.stem[4:]}" if img.stem.startswith("ocr-")
                    else f"the image {img.name} of pdfimages -png")
            res.fail(f"tesseract reads the token in {what}")


def check6(ctx: Context, res: Result):
    info = read(["pdfinfo", ctx.plain_out], check=True).stdout.decode(errors="replace")
    for key in ("Title", "Author", "Subject", "Keywords"):
        m = re.search(rf"^{key}:\s*(.*)$", info, re.M)
        if m and m.group(1).strip():
            res.fail(f"pdfinfo shows {key}: {m.group(1).strip()}")
    meta = read(["pdfinfo", "-meta", ctx.plain_out], check=True).stdout.decode(errors="replace")
    inmeta = read(["pdfinfo", "-meta", ctx.plain_in]).stdout.decode(errors="replace")
    if text_has(meta, ctx.token):
        res.fail("the XMP metadata packet holds the token")
    part = re.search(r"pdfaid:part[\"'>= ]+(\d)", inmeta)
    if part:
        conf = re.search(r"pdfaid:conformance[\"'>= ]+([A-Za-z])", inmeta)
        for prop, value in (("pdfaid:part", part.group(1)), ("pdfaid:conformance", conf.group(1) if conf else "")):
            if not re.search(rf"{prop}[\"'>= ]+{value}", meta):
                res.fail(f"the XMP metadata packet lost {prop} {value} of the input")
        props = set(re.findall(r"<([a-zA-Z]+:[A-Za-z]+)[ >]", meta)) - {"x:xmpmeta", "rdf:RDF", "rdf:Description"}
        extra = props - {"pdf:Producer", "pdfaid:part", "pdfaid:conformance"}
        if extra:
            res.fail(f"the XMP metadata packet keeps {', '.join(sorted(extra))}")
    elif meta.rstrip("\n") != XMP_PACKET:
        res.fail(f"the XMP metadata packet is not the 344-byte clean packet ({len(meta.encode())} bytes)")
    try:
        key = ("exiftool -a -G1", digest(ctx.plain_out))
        proc = once(key, lambda: EXIFTOOL.run(["-a", "-G1", ctx.plain_out]))
        if proc.returncode != 0:
            raise RuntimeError(f"exiftool -a -G1 {ctx.plain_out} failed: {proc.stderr.decode(errors='replace')[:400]}")
        exif = proc.stdout.decode(errors="replace")
        for line in exif.splitlines():
            # The [System] group is where the file lies (its directory and name), not what it holds.
            if line.startswith("[System]"):
                continue
            if text_has(line, ctx.token):
                res.fail(f"exiftool: {line.strip()}")
    except Missing as e:
        res.notes.append(f"exiftool skipped: {e}")
    pdf = open_pikepdf(ctx.plain_out)
    for i, page in enumerate(pdf.pages, 1):
        if "/Thumb" in page.obj:
            res.fail(f"page {i} keeps a /Thumb")


def open_pikepdf(path: Path):
    try:
        import pikepdf
    except ImportError as e:
        raise Missing("python3-pikepdf is not installed") from e
    return pikepdf.open(str(path))


def pstr(v) -> str:
    try:
        return str(v)
    except Exception:  # noqa: BLE001 - a value that is no text
        return ""


def rect_of(obj):
    try:
        r = [float(v) for v in obj.get("/Rect")][:4]
        return [min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3])]
    except Exception:  # noqa: BLE001
        return None


def check7(ctx: Context, res: Result):
    pdf = open_pikepdf(ctx.plain_out)
    for i, page in enumerate(pdf.pages, 1):
        areas = ctx.areas.get(i, [])
        for annot in page.obj.get("/Annots", []) or []:
            r = rect_of(annot)
            if r is None or not any(meets(r, a) for a in areas):
                continue
            sub = pstr(annot.get("/Subtype", ""))
            for key in ("/Contents", "/RC", "/T", "/Subj"):
                if key in annot:
                    res.fail(f"page {i}: the {sub} annotation over an area keeps {key}")
            if sub == "/Widget":
                node, depth = annot, 0
                while node is not None and depth < 64:
                    for key in ("/V", "/DV", "/RV"):
                        if key in node:
                            who = "widget" if depth == 0 else f"its ancestor field {pstr(node.get('/T', ''))!r}"
                            res.fail(f"page {i}: the widget over an area: {who} keeps {key}")
                    node = node.get("/Parent")
                    depth += 1
    proc = read(["qpdf", "--json", "--json-key=acroform", ctx.plain_out])
    if text_has(proc.stdout.decode(errors="replace"), ctx.token):
        res.fail("qpdf --json acroform: a field value holds the token")


def unescape_names(raw: bytes) -> str:
    return re.sub(rb"#([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), raw).decode("utf-8", "replace")


def walk_strings(obj, seen: set, path: str, out: list, depth=0, pdf=None):
    import pikepdf

    if depth > 200:
        return
    if isinstance(obj, pikepdf.Object) and obj.is_indirect:
        key = obj.objgen
        if key in seen:
            return
        seen.add(key)
    if isinstance(obj, pikepdf.String):
        out.append((path, pstr(obj)))
    elif isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)):
        # A destination names its page; the page's own text is the other checks' business.
        if obj.get("/Type") in ("/Page", "/Pages"):
            return
        try:
            keys = list(obj.keys())
        except UnicodeDecodeError:
            # A key that is no UTF-8 (a named destination's, say) cannot be
            # listed: read the dictionary as the file writes it, its names and
            # strings as text, and follow the objects it refers to.
            raw = obj.unparse(resolved=True)
            out.append((path, unescape_names(raw)))
            if pdf is not None:
                for n, g in re.findall(rb"(\d+) (\d+) R", raw):
                    try:
                        child = pdf.get_object((int(n), int(g)))
                    except Exception:  # noqa: BLE001 - digits inside a string
                        continue
                    walk_strings(child, seen, f"{path}[{int(n)} {int(g)} R]", out, depth + 1, pdf)
            return
        for k in keys:
            if k in ("/Parent", "/P", "/Pg", "/Dest", "/D"):
                continue
            walk_strings(obj.get(k), seen, f"{path}{k}", out, depth + 1, pdf)
    elif isinstance(obj, pikepdf.Array):
        for j, v in enumerate(obj):
            walk_strings(v, seen, f"{path}[{j}]", out, depth + 1, pdf)


def check8(ctx: Context, res: Result):
    minimum = 1 if ctx.mode == "search" else 4
    words = [w for w in ctx.words if len(w) >= minimum]

    def look(label: str, text: str):
        for w in words:
            if text_has(text, w):
                res.fail(f"{label} holds \"{w}\"")

    outlines = read(["qpdf", "--json", "--json-key=outlines", ctx.plain_out]).stdout.decode(errors="replace")
    for m in re.finditer(r'"title":\s*"((?:[^"\\]|\\.)*)"', outlines):
        look("an outline title", json.loads(f'"{m.group(1)}"'))
    detach = read(["pdfdetach", "-list", ctx.plain_out]).stdout.decode(errors="replace")
    for line in detach.splitlines()[1:]:
        look("an embedded file name (pdfdetach)", line)
    pdf = open_pikepdf(ctx.plain_out)
    root = pdf.Root
    found: list = []
    for key in ("/StructTreeRoot", "/Dests", "/Names"):
        if key in root:
            walk_strings(root.get(key), set(), key, found, pdf=pdf)
    for p, text in found:
        look(f"the catalog's {p}", text)


_CMAP_TOKEN = re.compile(rb"<[^<>]*>|\[[^\]]*\]|/[^\s/<>\[\]()%]*|\((?:[^()\\]|\\.)*\)|[^\s<>\[\]()/%]+")


def cmap_tokens(data: bytes) -> list[bytes]:
    text = re.sub(rb"%[^\r\n]*", b"", data)
    return _CMAP_TOKEN.findall(text)


def hex_bytes(token: bytes) -> bytes | None:
    if not (token.startswith(b"<") and token.endswith(b">")):
        return None
    digits = re.sub(rb"\s", b"", token[1:-1])
    if len(digits) % 2:
        digits += b"0"
    try:
        return bytes.fromhex(digits.decode())
    except ValueError:
        return None


def tounicode_map(data: bytes) -> tuple[list[tuple[bytes, bytes]], list[bytes]]:
    """The code-space ranges of a ToUnicode map and the source codes it maps to some text."""
    tokens = cmap_tokens(data)
    spaces, codes = [], []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t == b"begincodespacerange":
            i += 1
            while i + 1 < len(tokens) and tokens[i] != b"endcodespacerange":
                lo, hi = hex_bytes(tokens[i]), hex_bytes(tokens[i + 1])
                if lo is not None and hi is not None:
                    spaces.append((lo, hi))
                i += 2
        elif t == b"beginbfchar":
            i += 1
            while i + 1 < len(tokens) and tokens[i] != b"endbfchar":
                src = hex_bytes(tokens[i])
                if src is not None:
                    codes.append(src)
                i += 2
        elif t == b"beginbfrange":
            i += 1
            while i + 2 < len(tokens) and tokens[i] != b"endbfrange":
                lo, hi, dst = hex_bytes(tokens[i]), hex_bytes(tokens[i + 1]), tokens[i + 2]
                if lo is not None and hi is not None and len(lo) == len(hi):
                    a, b = int.from_bytes(lo, "big"), int.from_bytes(hi, "big")
                    count = b - a + 1
                    if dst.startswith(b"["):
                        count = min(count, len(cmap_tokens(dst[1:-1])))
                    codes += [(a + k).to_bytes(len(lo), "big") for k in range(max(0, min(count, 65536)))]
                i += 3
        i += 1
    return spaces, codes


def split_codes(data: bytes, font, spaces: list[tuple[bytes, bytes]]) -> list[bytes]:
    """The codes of a shown string: a byte each for a simple font, two for a composite font with an
    Identity encoding, else by the map's code-space ranges (the shortest prefix inside a range)."""
    if pstr(font.get("/Subtype", "")) != "/Type0":
        return [data[i:i + 1] for i in range(len(data))]
    if pstr(font.get("/Encoding", "")) in ("/Identity-H", "/Identity-V") or not spaces:
        return [data[i:i + 2] for i in range(0, len(data), 2)]
    out, i = [], 0
    while i < len(data):
        n = next((n for n in range(1, 5) if any(len(lo) == n and lo <= data[i:i + n] <= hi for lo, hi in spaces)), 1)
        out.append(data[i:i + n])
        i += n
    return out


def container_shows(obj, xobjects, fonts: dict, spaces_of: dict, seen: set, depth: int = 0,
                    shadows: tuple = ()) -> dict[str, set[bytes]]:
    """The codes a page or form draws in each font of `fonts` (by resource name), the forms it draws
    that take those fonts from it included: a form without resources, or without the name shown.
    `xobjects` is the /XObject dictionary its Do operators name."""
    import pikepdf

    shown: dict[str, set[bytes]] = {}
    if depth > 32:
        return shown
    try:
        ops = pikepdf.parse_content_stream(obj)
    except Exception:  # noqa: BLE001 - content qpdf cannot read draws nothing it can tell
        return shown
    stack, current = [], None

    def add(data: bytes):
        if current is not None:
            shown.setdefault(current, set()).update(split_codes(data, fonts[current], spaces_of.get(current, [])))

    for operands, op in ops:
        op = str(op)
        if op == "q":
            stack.append(current)
        elif op == "Q" and stack:
            current = stack.pop()
        elif op == "Tf" and operands:
            fname = str(operands[0])
            current = fname if fname in fonts and not any(fname in s for s in shadows) else None
        elif op in ("Tj", "'") and operands:
            add(bytes(operands[-1]))
        elif op == '"' and len(operands) >= 3:
            add(bytes(operands[2]))
        elif op == "TJ" and operands:
            for item in operands[0]:
                if isinstance(item, pikepdf.String):
                    add(bytes(item))
        elif op == "Do" and operands and xobjects is not None:
            form = xobjects.get(str(operands[0]))
            if not isinstance(form, pikepdf.Stream) or form.get("/Subtype") != "/Form":
                continue
            key = (form.objgen, len(shadows))
            if key in seen:
                continue
            seen.add(key)
            res = form.get("/Resources")
            inner_shadows = shadows + ((res.get("/Font") or {},) if res is not None else ())
            inner_xobjects = res.get("/XObject") if res is not None else xobjects
            for fname, codes in container_shows(form, inner_xobjects, fonts, spaces_of, seen, depth + 1,
                                                inner_shadows).items():
                shown.setdefault(fname, set()).update(codes)
    return shown


def check9(ctx: Context, res: Result):
    """Every code a font map of a redacted page, of its forms and of its annotations' appearances maps
    is still drawn there: the codes only the removed glyphs used map to nothing."""
    import pikepdf

    pdf = open_pikepdf(ctx.plain_out)
    for i, page in enumerate(pdf.pages, 1):
        if i not in ctx.areas:
            continue
        containers = [(f"page {i}", page.obj, page.obj.get("/Resources") or page.resources)]
        seen_forms: set = set()

        def forms_of(resources, where: str, depth: int = 0):
            if resources is None or depth > 32:
                return
            for xname, xo in (resources.get("/XObject") or {}).items():
                if isinstance(xo, pikepdf.Stream) and xo.get("/Subtype") == "/Form" and xo.get("/Resources"):
                    if xo.objgen in seen_forms:
                        continue
                    seen_forms.add(xo.objgen)
                    containers.append((f"{where} form {xname}", xo, xo.get("/Resources")))
                    forms_of(xo.get("/Resources"), f"{where} form {xname}", depth + 1)

        forms_of(containers[0][2], f"page {i}")
        for annot in page.obj.get("/Annots", []) or []:
            ap = annot.get("/AP")
            normal = ap.get("/N") if ap is not None else None
            if isinstance(normal, pikepdf.Stream) and normal.get("/Resources") is not None:
                containers.append((f"page {i} annotation appearance", normal, normal.get("/Resources")))
        for where, obj, resources in containers:
            fonts = {str(k): v for k, v in ((resources.get("/Font") if resources is not None else None) or {}).items()}
            maps = {}
            for fname, font in fonts.items():
                tu = font.get("/ToUnicode")
                if isinstance(tu, pikepdf.Stream):
                    try:
                        maps[fname] = tounicode_map(tu.read_bytes())
                    except Exception as e:  # noqa: BLE001 - a map qpdf cannot decode
                        res.fail(f"{where} font {fname}: the ToUnicode map cannot be read: {e}")
            if not maps:
                continue
            xobjects = resources.get("/XObject") if resources is not None else None
            shown = container_shows(obj, xobjects, fonts, {f: m[0] for f, m in maps.items()}, set())
            for fname, (_, codes) in maps.items():
                drawn = shown.get(fname, set())
                lengths = {len(c) for c in drawn}
                values = {int.from_bytes(c, "big") for c in drawn}
                unused = [c for c in codes if not (c in drawn if len(c) in lengths
                                                   else int.from_bytes(c, "big") in values)]
                if unused:
                    res.fail(f"{where} font {fname} ({pstr(fonts[fname].get('/BaseFont', ''))}): its ToUnicode "
                             f"map names {len(unused)} code(s) nothing there draws, "
                             f"{' '.join(c.hex().upper() for c in unused[:8])}")


def words_with_boxes(pdf: Path, page: int) -> list[tuple[str, tuple[float, ...]]]:
    """The words pdftotext -bbox reads on a page, with their boxes. One run reads every page (pdftotext
    lays out each page alone, so a page reads the same as in a run of that page only): a run per page
    read a long document again for each page, three times a page in check 10."""
    return once(("pdftotext -bbox pages", digest(pdf)), lambda: _words_by_page(Path(pdf))).get(page, [])


def _words_by_page(pdf: Path) -> dict[int, list[tuple[str, tuple[float, ...]]]]:
    out = run(["pdftotext", "-bbox", pdf, "-"], check=True).stdout.decode(errors="replace")
    pages: dict[int, list] = {}
    for number, body in enumerate(re.findall(r"<page [^>]*>(.*?)</page>", out, re.S), start=1):
        pages[number] = [(m.group(5), tuple(float(m.group(i)) for i in range(1, 5))) for m in re.finditer(
            r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>', body)]
    return pages


MUPDF_REDACT = """
var doc = new PDFDocument(scriptArgs[0]);
var areas = JSON.parse(scriptArgs[2]);
for (var p in areas) {
  var page = doc.loadPage(parseInt(p, 10) - 1);
  for (var i = 0; i < areas[p].length; i++) {
    var a = page.createAnnotation("Redact");
    a.setRect(areas[p][i]);
    a.update();
  }
  page.applyRedactions();
}
doc.save(scriptArgs[1], "garbage,compress");
"""


def peer_redact(inp: Path, areas: dict[int, list], dest: Path, work: Path):
    """The same areas through mupdf, in its top-left page space."""
    boxes = page_boxes(inp)
    fitz = {}
    for page, rects in areas.items():
        bx0, by0, bx1, by1 = boxes.get(page, (0, 0, 0, 0))
        # A turned area goes to mupdf as its upright bounds: the peer then takes at least as much.
        fitz[str(page)] = [[r[0] - bx0, by1 - r[3], r[2] - bx0, by1 - r[1]] for r in map(bounds, rects)]
    script = work / "redact.js"
    script.write_text(MUPDF_REDACT)

    def redact() -> bytes:
        run(["mutool", "run", script, inp, dest, json.dumps(fitz)], check=True)
        return dest.read_bytes()

    # Every output proved against one input is compared with the same peer redaction of it.
    dest.write_bytes(once(("mutool run redact", digest(inp), json.dumps(fitz)), redact))


def check10(ctx: Context, res: Result):
    peer = ctx.work / "peer.pdf"
    peer_redact(ctx.plain_in, ctx.areas, peer, ctx.work)
    peer_text = read(["pdftotext", peer, "-"], check=True).stdout.decode(errors="replace")
    if text_has(peer_text, ctx.token):
        res.notes.append("the mupdf peer's output still reads the token (pdftotext)")
    ours = read(["pdftotext", ctx.plain_out, "-"], check=True).stdout.decode(errors="replace")
    if text_has(ours, ctx.token,
                lambda: read(["pdftotext", ctx.plain_in, "-"], check=True).stdout.decode(errors="replace")):
        res.fail("OUT reads the token where the peer's output does not" if not text_has(peer_text, ctx.token)
                 else "OUT reads the token (pdftotext)")
    for page in sorted(ctx.areas):
        if any(r.angle for r in ctx.areas[page]):
            # mupdf redacts no turned area (a Redact annotation's quads are taken by their upright
            # boxes), so its output is no peer for this page: every glyph OUT draws is compared with
            # the input's instead, by mutool, which reads text on a slant whole where pdftotext's words
            # break at every letter.
            res.notes.append(f"page {page}: a turned area, which mupdf cannot redact: OUT's glyphs are "
                             f"compared with the input's places")
            moved = glyph_places(ctx.plain_out, page) - glyph_places(ctx.plain_in, page)
            if moved:
                res.fail(f"page {page}: {sum(moved.values())} glyph(s) OUT draws that the input draws nowhere "
                         f"there: {' '.join(f'{t!r} at ({x}, {y})' for t, x, y in list(moved)[:6])}")
            continue
        a = words_with_boxes(ctx.plain_out, page)
        b = words_with_boxes(peer, page)
        only_ours = [w for w in a if w[0] not in {x[0] for x in b}]
        only_peer = [w for w in b if w[0] not in {x[0] for x in a}]
        peer_by_text: dict[str, list] = {}
        for w, box in b:
            peer_by_text.setdefault(w, []).append(box)
        # Where the input has each word: a word OUT keeps where the input had it has not moved,
        # whatever the peer's output makes of it (mupdf rounds the adjustments it writes, and may
        # drop one copy of a word that appears twice).
        in_by_text: dict[str, list] = {}
        in_words = words_with_boxes(ctx.plain_in, page)
        for w, box in in_words:
            in_by_text.setdefault(w, []).append(box)

        def distance(box, cands):
            return min((max(abs(p - q) for p, q in zip(box, c)) for c in cands), default=float("inf"))

        def piece_of_input_word(w, box):
            # What is left of an input word whose other letters were redacted ("." of "SQLite."):
            # its letters are a run of that word's and lie within its width, on its line. Its height
            # is that of its own letters: pdftotext gives a word the height of its tallest font, and
            # the letters redacted may have been set in another ("이" left of "줮쥔쥅쥘이" reads
            # 0.5 pt higher and 3.5 pt shorter, where it was).
            for iw, ibox in in_words:
                overlap = min(box[3], ibox[3]) - max(box[1], ibox[1])
                if w in iw and w != iw and overlap >= 0.5 * min(box[3] - box[1], ibox[3] - ibox[1]) \
                        and box[0] >= ibox[0] - 0.01 and box[2] <= ibox[2] + 0.01:
                    return True
            return False

        for w, box in a:
            cands = peer_by_text.get(w)
            if not cands:
                continue
            best = min(cands, key=lambda c: max(abs(p - q) for p, q in zip(box, c)))
            if max(abs(p - q) for p, q in zip(box, best)) > 0.01:
                if distance(box, in_by_text.get(w, [])) <= 0.01:
                    res.notes.append(f"page {page}: \"{w}\" is where the input has it; the peer's output moved it")
                    continue
                if piece_of_input_word(w, box):
                    res.notes.append(f"page {page}: \"{w}\" is what is left of an input word, where the input has it")
                    continue
                res.fail(f"page {page}: \"{w}\" at {box} in OUT, at {best} in the peer's output")
        for label, words in (("only in OUT", only_ours), ("only in the peer's output", only_peer)):
            if words:
                res.notes.append(f"page {page}, words {label}: " + ", ".join(w for w, _ in words[:20]))


def glyph_places(pdf: Path, page: int):
    """The glyphs mutool draws on a page, each as its text and its centre to a hundredth of a point."""
    from collections import Counter

    return Counter((mk.text, round(mk.centre[0], 2), round(mk.centre[1], 2)) for mk in trace_marks(pdf, page)
                   if mk.kind == "glyph" and mk.centre)


def check11(ctx: Context, res: Result):
    """What was not under an area survives: the input's words outside the areas (pdftotext -bbox) read
    again on the output page (word F1 against the output's words there), and the page drawn the same
    outside the areas (PSNR against the input's render, the areas and the glyphs that reach into them
    masked in both)."""
    import math
    from collections import Counter

    from PIL import Image, ImageChops, ImageDraw, ImageStat

    dpi = 72
    scale = dpi / 72
    boxes_in = page_boxes(ctx.plain_in)
    in_parallel([lambda page=page, pdf=pdf, name=name: render(pdf, page, dpi, True, ctx.work / f"survive-{name}-{page}")
                 for page in sorted(ctx.areas) if page in boxes_in
                 for pdf, name in ((ctx.plain_out, "out"), (ctx.plain_in, "in"))])
    for page, areas in sorted(ctx.areas.items()):
        if page not in boxes_in:
            continue
        bx0, by0, bx1, by1 = boxes_in[page]
        # The areas in pdftotext's space: from the crop box's top-left corner, y downwards; a word
        # within 2 points of one is left out on both sides (the glyphs cut there go whole).
        # Judged in page space, where a turned area is upright in its own frame.
        shown = [grown(r, 2) for r in areas]

        def outside(words):
            return Counter(w for w, b in words if w.strip() and not any(
                meets((b[0] + bx0, by1 - b[3], b[2] + bx0, by1 - b[1]), a) for a in shown))

        if any(r.angle for r in areas):
            # Text on a slant, which pdftotext reads a letter or two at a time, split differently once
            # any glyph near is gone: the glyphs mutool reads outside the areas are compared instead,
            # each with its place.
            def outside_glyphs(pdf):
                return Counter({g: n for g, n in glyph_places(pdf, page).items()
                                if not any(inside((g[1], g[2]), a) for a in shown)})

            before, after = outside_glyphs(ctx.plain_in), outside_glyphs(ctx.plain_out)
            unit = "glyphs"
        else:
            before = outside(words_with_boxes(ctx.plain_in, page))
            after = outside(words_with_boxes(ctx.plain_out, page))
            unit = "words"
        matched = sum((before & after).values())
        recall = matched / sum(before.values()) if before else 1.0
        precision = matched / sum(after.values()) if after else (1.0 if not before else 0.0)
        f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
        res.notes.append(f"page {page}: {sum(before.values())} {unit} outside the areas, F1 {f1:.4f}")
        if f1 < SURVIVING_WORDS_F1:
            lost = [str(w) for w in (before - after).elements()][:12]
            res.fail(f"page {page}: the {unit} outside the areas read again with F1 {f1:.4f} "
                     f"(< {SURVIVING_WORDS_F1}); lost: {' '.join(lost)}")

        a = render_grey(ctx.plain_out, page, dpi, ctx.work / f"survive-out-{page}")
        b = render_grey(ctx.plain_in, page, dpi, ctx.work / f"survive-in-{page}")
        if a.size != b.size:
            res.fail(f"page {page}: the render of OUT is {a.size}, of IN {b.size}")
            continue

        def px(r):
            return ((r[0] - bx0) * scale, (by1 - r[3]) * scale, (r[2] - bx0) * scale, (by1 - r[1]) * scale)

        mask = outside_mask(a.size, areas, trace_marks(ctx.plain_in, page), px)
        diff = ImageChops.multiply(ImageChops.difference(a, b), mask)
        count = ImageStat.Stat(mask).sum[0]
        if not count:
            continue
        mse = sum(v * v * n for v, n in enumerate(diff.histogram())) / count
        psnr = math.inf if mse == 0 else 10 * math.log10(255 * 255 / mse)
        res.notes.append(f"page {page}: PSNR outside the areas {psnr:.1f} dB")
        if psnr < SURVIVING_PSNR_DB:
            res.fail(f"page {page}: drawn outside the areas with PSNR {psnr:.1f} dB (< {SURVIVING_PSNR_DB}) "
                     f"against the input, differing in pixels {diff.getbbox()} at {dpi} dpi")


CHECKS = {1: check1, 2: check2, 3: check3, 4: check4, 5: check5, 6: check6, 7: check7, 8: check8, 9: check9,
          10: check10, 11: check11}


def prove(inp: Path, out: Path, token: str, areas_doc: dict, password: str | None = None, mode: str = "area",
          only: list[int] | None = None) -> list[Result]:
    results = []
    with tempfile.TemporaryDirectory(prefix="redaction-proof-") as tmp:
        work = Path(tmp)
        ctx = Context(inp, out, token, areas_doc, password, mode, work)
        decrypted = False
        for number in only or sorted(CHECKS):
            res = Result(number)
            sub = work / f"check{number}"
            sub.mkdir()
            ctx.work = sub
            try:
                if number > 1 and not decrypted:
                    ctx.work = work
                    ctx.decrypt()
                    ctx.work = sub
                    decrypted = True
                CHECKS[number](ctx, res)
            except Missing as e:
                res.skip(str(e))
            except Exception as e:  # noqa: BLE001 - a peer that cannot read OUT is a failure of the check
                res.fail(f"the check could not run: {e}")
            results.append(res)
    return results


def report(results: list[Result]) -> str:
    lines = []
    for r in results:
        head = f"check {r.number} ({NAMES[r.number]}): "
        if r.status == "pass":
            lines.append(head + "pass")
        elif r.status == "skipped":
            lines.append(head + "skipped: " + "; ".join(r.notes))
            continue
        else:
            lines.append(head + "FAIL")
            lines += [f"    found: {p}" for p in r.places]
        lines += [f"    note: {n}" for n in r.notes]
    return "\n".join(lines)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("inp", type=Path, help="the file before redaction")
    ap.add_argument("out", type=Path, help="the redacted file")
    ap.add_argument("--token", required=True)
    ap.add_argument("--areas", required=True, type=Path, help="AREAS.json")
    ap.add_argument("--password")
    ap.add_argument("--mode", choices=("area", "search"), default="area")
    ap.add_argument("--only", help="comma-separated check numbers")
    ap.add_argument("--json", action="store_true", help="print the results as JSON")
    args = ap.parse_args(argv)
    only = [int(n) for n in args.only.split(",")] if args.only else None
    results = prove(args.inp, args.out, args.token, json.loads(args.areas.read_text()), args.password, args.mode, only)
    if args.json:
        print(json.dumps([r.__dict__ for r in results], indent=1))
    else:
        print(report(results))
    return exit_status(results)


def exit_status(results: list[Result]) -> int:
    """1 when a check failed, 77 (skipped) when one could not run, else 0."""
    if any(r.status == "fail" for r in results):
        return 1
    return 77 if any(r.status == "skipped" for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
