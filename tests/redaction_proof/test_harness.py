#!/usr/bin/python3
"""The proof harness catches what it is for.

    test_harness.py [--tool FOLIVANE_TOOL] [unittest arguments]

Fixtures left unredacted fail the checks that look where their token hides;
copies of a clean redaction with exactly one hiding place left fail exactly the
checks that look there, naming the place; and the peer behaviour the checks
rest on is measured here, so a change of qpdf or mupdf that would blind a
check shows up as a failing test.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import check_redaction  # noqa: E402
import make_fixtures  # noqa: E402

TOKEN = make_fixtures.TOKEN
TOOL = None
FIXTURES: Path | None = None
_tmp = None

PEERS = ("qpdf", "mutool", "pdftotext", "pdftoppm", "pdfinfo", "pdfimages", "pdfdetach")


def setUpModule():
    missing = [p for p in PEERS if not shutil.which(p)]
    if missing:
        raise unittest.SkipTest(f"peer tools missing: {', '.join(missing)}")
    try:
        import pikepdf  # noqa: F401
        import PIL  # noqa: F401
    except ImportError as e:
        raise unittest.SkipTest(f"python3-pikepdf or python3-pil missing: {e}") from e


def fixtures() -> Path:
    """The fixture set, made on first use: each part runs in a process of its own, and the parts that make
    inputs of their own (search, neighbours, scrub places) would pay for a set they never read."""
    global FIXTURES, _tmp
    if FIXTURES is None:
        _tmp = tempfile.TemporaryDirectory(prefix="redaction-fixtures-")
        FIXTURES = Path(_tmp.name)
        make_fixtures.main([str(FIXTURES)] + (["--tool", TOOL] if TOOL else []))
    return FIXTURES


class NeedsFixtures(unittest.TestCase):
    """A part that reads the fixture set."""

    @classmethod
    def setUpClass(cls):
        try:
            fixtures()
        except FileNotFoundError as e:
            # A tool the fixtures are made with is missing: nothing can be proved, the part is skipped.
            raise unittest.SkipTest(f"a fixture maker is not installed: {e.filename}") from e


def tearDownModule():
    if _tmp:
        _tmp.cleanup()


def prove(inp: Path, out: Path, areas: Path, only=None):
    results = check_redaction.prove(inp, out, TOKEN, json.loads(areas.read_text()), only=only)
    return {r.number: r for r in results}


def failed(results) -> set[int]:
    return {n for n, r in results.items() if r.status == "fail"}


def assert_proved(case: unittest.TestCase, results, expected_failures=frozenset(), label: str = ""):
    """One rule for every part: the checks expected to fail fail and no other does, and a check that
    could not run (a peer missing) makes the test a skipped one, never a passed one."""
    text = (label + "\n" if label else "") + check_redaction.report(list(results.values()))
    case.assertEqual(failed(results), set(expected_failures), text)
    skipped = [f"check {n}: {'; '.join(r.notes)}" for n, r in results.items() if r.status == "skipped"]
    if skipped:
        case.skipTest("a check could not run: " + " / ".join(skipped))


class UnredactedFixtures(NeedsFixtures):
    """Each fixture checked against itself: the checks for its hiding places fail."""

    # Check 9 is not among them: an unredacted page still draws every code its maps name (the glyphs
    # under the areas are check 4's to find).
    CASES = {
        "base": {2, 4, 5, 6},
        "update-hand": {1, 2, 6},
        "update-tool": {1, 2, 6},
        "signed": {1, 2, 4},
        "image-png": {5},
        "inline-image": {5},
        "smask": {5},
        "annots": {2, 7},
        "sidecopies": {8},
        "custom-encoding": {2, 4},
        "identity-h": {2, 4},
        "pdfa": {2, 4, 6},
        "encrypted": {4, 5},
    }

    def test_each_fixture_fails_where_it_hides_the_token(self):
        for name, expected in self.CASES.items():
            with self.subTest(fixture=name):
                pdf = FIXTURES / f"{name}.pdf"
                if not pdf.exists():
                    self.skipTest(f"{name}: its maker tool is not installed")
                results = prove(pdf, pdf, FIXTURES / f"{name}.areas.json")
                self.assertTrue(expected <= failed(results), f"{name}: failed {sorted(failed(results))}, "
                                f"expected at least {sorted(expected)}\n{check_redaction.report(list(results.values()))}")


class OneHidingPlaceLeft(NeedsFixtures):
    """A clean redaction passes; each copy with one place left fails exactly the checks that look there."""

    def test_leaks(self):
        leaks = FIXTURES / "leaks"
        expected = json.loads((leaks / "expected.json").read_text())
        for fname, exp in expected.items():
            with self.subTest(copy=fname):
                results = prove(leaks / "leak-base.pdf", leaks / fname, leaks / "leak-base.areas.json")
                text = check_redaction.report(list(results.values()))
                self.assertEqual(failed(results), set(exp["checks"]), text)
                if exp["place"]:
                    places = [p for n in exp["checks"] for p in results[n].places]
                    self.assertTrue(any(exp["place"] in p for p in places), f"no place names {exp['place']!r}\n{text}")
                assert_proved(self, results, exp["checks"])


class SortedCodeLists(unittest.TestCase):
    """A font's characters in code order excuse a hit only while OUT still draws every character of it."""

    @staticmethod
    def font(codes: list[int]) -> bytes:
        import struct

        segments = len(codes) + 1
        ends = b"".join(struct.pack(">H", c) for c in codes + [0xFFFF])
        sub = struct.pack(">HHHHHHH", 4, 16 + 8 * segments, 0, 2 * segments, 0, 0, 0) + ends + b"\0\0" + ends
        sub += b"\0\0" * 2 * segments
        cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
        return b"\x00\x01\x00\x00" + struct.pack(">HHHH", 1, 16, 0, 0) + b"cmap" + struct.pack(">III", 0, 28, len(cmap)) + cmap

    def test_excused_only_when_every_character_is_still_drawn(self):
        ctx = check_redaction.Context(Path("in.pdf"), Path("out.pdf"), "业出", {"areas": []}, None, "search",
                                      Path("."))
        font = self.font([0x4E1A, 0x51FA, 0x52A1])
        needle = "业出".encode("utf-16-be")
        saved = check_redaction.page_boxes, check_redaction.trace_marks
        try:
            check_redaction.page_boxes = lambda pdf: {1: (0, 0, 100, 100)}
            for drawn, excused in (("业务出版", True), ("业务", False)):
                check_redaction.trace_marks = lambda pdf, page: [
                    check_redaction.Mark(1, "glyph", (0, 0, 1, 1), c, (0, 0)) for c in drawn]
                with self.subTest(drawn=drawn):
                    self.assertEqual(check_redaction.only_in_sorted_code_lists(ctx, font, needle), excused)
                    # The same bytes anywhere else in the stream are a copy of the token.
                    self.assertFalse(check_redaction.only_in_sorted_code_lists(ctx, font + b"x" + needle, needle))
        finally:
            check_redaction.page_boxes, check_redaction.trace_marks = saved


class MeasuredPeerFacts(NeedsFixtures):
    """What the checks rely on in qpdf's and mupdf's behaviour."""

    def test_qdf_without_preserve_unreferenced_drops_an_orphan(self):
        leaks = FIXTURES / "leaks"
        with tempfile.TemporaryDirectory() as tmp:
            q = Path(tmp) / "q.pdf"
            subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--stream-data=uncompress",
                            str(leaks / "leak-orphan.pdf"), str(q)], check=True)
            self.assertNotIn(TOKEN.encode(), q.read_bytes())
        results = prove(leaks / "leak-base.pdf", leaks / "leak-orphan.pdf", leaks / "leak-base.areas.json", [2, 3])
        self.assertEqual(failed(results), {2, 3})

    def test_a_superseded_object_is_seen_only_in_the_raw_bytes(self):
        leaks = FIXTURES / "leaks"
        results = prove(leaks / "leak-base.pdf", leaks / "leak-revision.pdf", leaks / "leak-base.areas.json", [2, 3])
        self.assertEqual(results[3].status, "pass", check_redaction.report(list(results.values())))
        self.assertEqual(results[2].status, "fail")
        self.assertTrue(any("earlier revision" in p for p in results[2].places), results[2].places)

    def test_a_full_rewrite_leaves_one_revision(self):
        leaks = FIXTURES / "leaks"
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "rewritten.pdf"
            subprocess.run(["qpdf", str(leaks / "leak-revision.pdf"), str(out)], check=True)
            results = prove(leaks / "leak-base.pdf", out, leaks / "leak-base.areas.json", [1, 2])
        self.assertEqual(failed(results), set(), check_redaction.report(list(results.values())))


    def test_a_link_border_over_an_area_is_no_part_of_the_page_under_it(self):
        """Check 5 asks the page content to be black under an area; a link's border that pdftoppm draws
        across it (hyperref's red boxes in a table of contents) is an annotation, read by check 7 and
        the OCR. A box painted grey is still a failure, with or without the link over it. The same for
        an area turned with its line."""
        from make_fixtures import catalog_doc, helvetica, name, ref
        import pdfgen

        # (area, the link's rectangle crossing it, the paint of the box in the area's own frame)
        turn = b"0.70710678 0.70710678 -0.70710678 0.70710678 0 0 cm "
        cases = [
            ({"page": 1, "rect": [70, 695, 200, 715]}, [60, 700, 260, 730], b""),
            # Turned by 45 degrees: the area runs from about (354, 354) up to the left.
            ({"page": 1, "rect": [500, 0, 630, 20], "angle": 45.0}, [300, 380, 420, 430], turn),
        ]
        for area, link_rect, frame in cases:
            with self.subTest(turned="angle" in area), tempfile.TemporaryDirectory() as tmp:
                tmp = Path(tmp)
                link = {"Type": name("Annot"), "Subtype": name("Link"), "Rect": link_rect,
                        "Border": [0, 0, 2], "C": [1, 0, 0]}
                areas = tmp / "areas.json"
                areas.write_text(json.dumps({"areas": [area], "words": []}))
                x0, y0, x1, y1 = area["rect"]
                made = {}
                for label, body in (("input", b"q %sBT /F1 12 Tf %d %d Td (%s) Tj ET Q\n"
                                     % (frame, x0 + 2, y0 + 5, TOKEN.encode())),
                                    ("black", b"q %s0 g %d %d %d %d re f Q\n" % (frame, x0, y0, x1 - x0, y1 - y0)),
                                    ("grey", b"q %s0.5 g %d %d %d %d re f Q\n" % (frame, x0, y0, x1 - x0, y1 - y0))):
                    objects, trailer = catalog_doc(body, {"Font": {"F1": helvetica()}}, extra_objects={10: link},
                                                   info_title=None, annots=[ref(10)])
                    made[label] = tmp / f"{label}.pdf"
                    made[label].write_bytes(pdfgen.write(objects, trailer))
                black = prove(made["input"], made["black"], areas, [5])[5]
                if black.status == "skipped":
                    self.skipTest("check 5 could not run: " + "; ".join(black.notes))
                self.assertEqual(black.status, "pass", black.places)
                self.assertTrue(any("an annotation is drawn over the area" in n for n in black.notes), black.notes)
                grey = prove(made["input"], made["grey"], areas, [5])[5]
                self.assertEqual(grey.status, "fail")
                self.assertTrue(any("is not black in the render" in p for p in grey.places), grey.places)


class FolivaneRedacts(NeedsFixtures):
    """The application's redaction through each of its writers passes every check."""

    FIXTURES = ("base", "annots", "identity-h", "pdfa")

    def redact(self, name: str, out: Path, *extra: str) -> subprocess.CompletedProcess:
        script = HERE.parent.parent / "bench" / "redaction" / "folivane_redact.py"
        return subprocess.run(["/usr/bin/python3", str(script), TOOL, str(FIXTURES / f"{name}.pdf"), str(out),
                               str(FIXTURES / f"{name}.areas.json"), *extra], capture_output=True, text=True)

    def setUp(self):
        if not TOOL:
            self.skipTest("give --tool")

    def test_every_writer(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name in self.FIXTURES:
                for label, extra, only in (("boxes, --save", (), None),
                                           ("marks, --save", ("--mode", "marks"), None),
                                           ("--save-unsigned", ("--writer", "unsigned"), None),
                                           ("encrypt_pdf", ("--writer", "encrypt"), list(range(2, 10)))):
                    with self.subTest(fixture=name, writer=label):
                        out = Path(tmp) / f"{name}-{len(extra)}-{label[0]}.pdf"
                        done = self.redact(name, out, *extra)
                        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                        if only:
                            plain = out.with_suffix(".plain.pdf")
                            subprocess.run(["qpdf", "--decrypt", "--password=u", str(out), str(plain)], check=True)
                            out = plain
                        results = prove(FIXTURES / f"{name}.pdf", out, FIXTURES / f"{name}.areas.json", only)
                        assert_proved(self, results)

    def test_a_signed_file_is_saved_only_as_an_unsigned_copy(self):
        with tempfile.TemporaryDirectory() as tmp:
            over = self.redact("signed", Path(tmp) / "over.pdf")
            self.assertNotEqual(over.returncode, 0)
            self.assertIn("signed-document-needs-full-rewrite", over.stderr)
            self.assertFalse((Path(tmp) / "over.pdf").exists())
            copy = Path(tmp) / "copy.pdf"
            done = self.redact("signed", copy, "--writer", "unsigned")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            results = prove(FIXTURES / "signed.pdf", copy, FIXTURES / "signed.areas.json")
            assert_proved(self, results)

    def test_a_freetext_appearance_under_a_box_is_painted_over(self):
        """The annotation reaches past the box, so it stays: its appearance loses what lies under the box."""
        from make_fixtures import Stream, Str, catalog_doc, helvetica, name, ref
        import pdfgen

        rect, box = [72, 600, 372, 630], [72, 600, 150, 630]
        ap = Stream(b"q 0.9 g 0 0 300 30 re f Q q BT /Helv 10 Tf 2 12 Td (%s) Tj ET Q\n" % TOKEN.encode(),
                    {"Type": name("XObject"), "Subtype": name("Form"), "BBox": [0, 0, 300, 30],
                     "Resources": {"Font": {"Helv": helvetica()}}})
        extra = {10: {"Type": name("Annot"), "Subtype": name("FreeText"), "Rect": rect, "Contents": Str("note"),
                      "DA": Str("/Helv 10 Tf 0 g"), "AP": {"N": ref(11)}}, 11: ap}
        objects, trailer = catalog_doc(b"BT /F1 12 Tf 72 700 Td (Comment) Tj ET\n", {"Font": {"F1": helvetica()}},
                                       extra_objects=extra, info_title=None, annots=[ref(10)])

        def levels(pdf: Path, tmp: Path) -> set[int]:
            # The box less a pixel on each side, at 72 dpi: one pixel per point, y from the top.
            x, y, w, h = box[0] + 1, 792 - box[3] + 1, box[2] - box[0] - 2, box[3] - box[1] - 2
            stem = tmp / pdf.stem
            subprocess.run(["pdftoppm", "-gray", "-r", "72", "-x", str(x), "-y", str(y), "-W", str(w), "-H", str(h),
                            "-singlefile", str(pdf), str(stem)], check=True)
            data = stem.with_suffix(".pgm").read_bytes()
            return set(data[data.index(b"255\n") + 4:])

        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            inp, out = tmp / "freetext.pdf", tmp / "out.pdf"
            inp.write_bytes(pdfgen.write(objects, trailer))
            areas = tmp / "areas.json"
            areas.write_text(json.dumps({"areas": [{"page": 1, "rect": box}], "words": [TOKEN]}))
            before = levels(inp, tmp)
            if os.environ.get("REDACTION_PROOF_VERBOSE"):
                print(f"grey levels under the box before: {len(before)}")
            self.assertGreater(len(before), 2)
            script = HERE.parent.parent / "bench" / "redaction" / "folivane_redact.py"
            done = subprocess.run(["/usr/bin/python3", str(script), TOOL, str(inp), str(out), str(areas)],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(levels(out, tmp), {0})
            stext = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", str(out)], check=True,
                                   capture_output=True).stdout.decode(errors="replace")
            self.assertNotIn(TOKEN, "".join(re.findall(r'<char [^>]*c="([^"]*)"', stext)))
            self.assertNotIn(TOKEN, subprocess.run(["pdftotext", str(out), "-"], check=True,
                                                   capture_output=True).stdout.decode(errors="replace"))

    def test_scrub_masks_the_side_copies(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "scrubbed.pdf"
            done = subprocess.run([TOOL, "scrub", str(FIXTURES / "sidecopies.pdf"), str(out), "--search", TOKEN],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            results = prove(FIXTURES / "sidecopies.pdf", out, FIXTURES / "sidecopies.areas.json", [1, 8])
            assert_proved(self, results)
            for cmd in (["pdfdetach", "-list"], ["qpdf", "--json", "--json-key=outlines"]):
                listed = subprocess.run(cmd + [str(out)], capture_output=True, text=True, check=True).stdout
                self.assertNotIn(TOKEN, listed, cmd)

    def test_cid_glyphs_are_placed_by_their_w_widths(self):
        """/W governs a CID font's advances, not the font program: with /W at 2000 units and Liberation Sans'
        A and B 667 wide, mutool and pdftotext place the second glyph 40 pt after the first at 20 pt, and an
        area over that place takes exactly that glyph (the program's advance would put it at 113 pt, under
        no area). mutool's trace reports the program's advance as `adv`; its x positions follow /W."""
        from make_fixtures import catalog_doc, identity_h_font, text_op
        import pdfgen

        if not (make_fixtures.LIBERATION / "LiberationSans-Regular.ttf").exists():
            self.skipTest("no Liberation Sans")
        font, extra, shown = identity_h_font("ABAB")
        extra[11]["W"] = [0, 3000, 2000]
        objects, trailer = catalog_doc(text_op("C0", 20, 100, 700, shown, hex_string=True), {"Font": {"C0": font}},
                                       extra_objects=extra, info_title=None)
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            inp, out, areas = tmp / "w.pdf", tmp / "out.pdf", tmp / "areas.json"
            inp.write_bytes(pdfgen.write(objects, trailer))
            xs = [round(float(x)) for x in re.findall(r'<g [^>]*x="([-\d.]+)"', subprocess.run(
                ["mutool", "trace", str(inp)], check=True, capture_output=True, text=True).stdout)]
            self.assertEqual(xs, [100, 140, 180, 220])
            areas.write_text(json.dumps({"areas": [{"page": 1, "rect": [141, 695, 179, 718]}], "words": []}))
            script = HERE.parent.parent / "bench" / "redaction" / "folivane_redact.py"
            done = subprocess.run(["/usr/bin/python3", str(script), TOOL, str(inp), str(out), str(areas)],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            trace = subprocess.run(["mutool", "trace", str(out)], check=True, capture_output=True, text=True).stdout
            kept = [(g, round(float(x))) for g, x in re.findall(r'<g unicode="([^"]*)"[^>]*x="([-\d.]+)"', trace)]
            self.assertEqual(kept, [("A", 100), ("A", 180), ("B", 220)])
            text = subprocess.run(["pdftotext", str(out), "-"], check=True, capture_output=True, text=True).stdout
            self.assertEqual(text.split(), ["A", "AB"])

    def test_type3_text_is_redacted(self):
        """Type 3 glyphs are placed by their widths and the font matrix: the token set in one goes, the
        Helvetica word beside it stays, and every check passes."""
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "out.pdf"
            done = self.redact("custom-encoding", out)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            assert_proved(self, prove(FIXTURES / "custom-encoding.pdf", out, FIXTURES / "custom-encoding.areas.json"))
            text = subprocess.run(["pdftotext", str(out), "-"], check=True, capture_output=True, text=True).stdout
            self.assertEqual(text.split(), ["Hello"])


class SearchRedacts(unittest.TestCase):
    """Search redaction of a name on the twelve-page Ghostscript fixture, through the application's command
    and through the library's tool verb: every check passes, the counts are those of the page text and the
    glyphs around each occurrence stay where they were."""

    @classmethod
    def setUpClass(cls):
        # One input for every test: the checks then read its pages once, not once per test (Ghostscript
        # stamps each file it makes with the time, so a fixture made again is other bytes).
        if not TOOL:
            raise unittest.SkipTest("give --tool")
        import search_fixture
        why = search_fixture.missing()
        if why:
            raise unittest.SkipTest(why)
        cls.fixture = search_fixture
        cls._fixture_tmp = tempfile.TemporaryDirectory(prefix="search-redaction-fixture-")
        cls.inp = search_fixture.make(Path(cls._fixture_tmp.name) / "twelve.pdf")

    @classmethod
    def tearDownClass(cls):
        cls._fixture_tmp.cleanup()

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="search-redaction-")
        self.tmp = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    @staticmethod
    def chars(pdf: Path) -> list[tuple[int, float, float, str]]:
        out = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", str(pdf)], check=True,
                             capture_output=True).stdout.decode(errors="replace")
        found = []
        for page, text in enumerate(out.split("<page ")[1:], 1):
            for m in re.finditer(r'<char quad="[^"]*" x="([-\d.]+)" y="([-\d.]+)"[^>]*c="([^"]*)"', text):
                found.append((page, float(m.group(1)), float(m.group(2)), m.group(3)))
        return found

    def glyphs_moved(self, out: Path) -> list:
        """The input's glyphs outside the name, its spaces and punctuation touching it, and the FreeText
        appearance (whose whole text operation shows the name), that OUT does not draw at the same origin."""
        before, after = self.chars(self.inp), self.chars(out)
        skip = set()
        for page in {c[0] for c in before}:
            seq = [i for i, c in enumerate(before) if c[0] == page]
            text = "".join(before[i][3] if len(before[i][3]) == 1 else "?" for i in seq)
            for m in re.finditer(r"Jan QX7SECRET said so|Jan\s*QX7SECRET[,.]?", text):
                skip.update(seq[k] for k in range(m.start(), m.end()))
        places = {(c[0], round(c[1], 2), round(c[2], 2)) for c in after}
        moved = []
        for i, c in enumerate(before):
            if i in skip or c[3] == " ":
                continue
            if not any((c[0], round(c[1] + dx, 2), round(c[2] + dy, 2)) in places
                       for dx in (-0.01, 0, 0.01) for dy in (-0.01, 0, 0.01)):
                moved.append(c)
        return moved

    def page_text_count(self) -> int:
        """Occurrences of the name in the page text of the input without its annotations (pdftotext)."""
        import pikepdf
        bare = self.tmp / "bare.pdf"
        with pikepdf.open(self.inp) as pdf:
            for page in pdf.pages:
                if "/Annots" in page.obj:
                    del page.obj["/Annots"]
            pdf.save(bare)
        text = subprocess.run(["pdftotext", str(bare), "-"], check=True, capture_output=True).stdout.decode()
        return len(re.findall(r"Jan\s*QX7SECRET", text))

    def prove_all(self, out: Path, boxes: list, reference: Path | None = None):
        areas = self.tmp / "areas.json"
        areas.write_text(json.dumps({"areas": boxes, "words": [TOKEN, "Jan"]}))
        results = check_redaction.prove(reference or self.inp, out, TOKEN, json.loads(areas.read_text()),
                                        mode="search")
        results = {r.number: r for r in results}
        self.assertEqual(self.glyphs_moved(out), [])
        assert_proved(self, results)

    def test_the_library_verb(self):
        out = self.tmp / "library.pdf"
        done = subprocess.run([TOOL, "redact-search", str(self.inp), str(out), "--search", self.fixture.NAME],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        report = json.loads(done.stdout)
        shown = self.fixture.NAME_ON_PAGES + self.fixture.NAME_IN_APPEARANCES
        self.assertEqual(report["matches_found"], shown)
        self.assertEqual(report["matches_found"] - self.fixture.NAME_IN_APPEARANCES, self.page_text_count())
        self.assertEqual(report["areas_redacted"], self.fixture.LINE_PIECES)
        self.assertEqual(len(report["boxes"]), self.fixture.LINE_PIECES)
        self.prove_all(out, report["boxes"])

    def test_close_lines_keep_the_line_above(self):
        """A match under a word of the line above, the lines as close as the font's ascent and descent: the
        line above keeps every glyph where it was (mutool), and the page pass alone, which leaves the fonts'
        maps, reads it whole (pdftotext)."""
        if not (self.fixture.LIBERATION / "LiberationSerif-Regular.ttf").exists():
            self.skipTest("no Liberation Serif")
        inp = self.fixture.make(self.tmp / "close.pdf", self.fixture.CLOSE_LINES)
        out = self.tmp / "close.out.pdf"
        done = subprocess.run([TOOL, "redact-search", str(inp), str(out), "--search", "Gutenprint", "--ignore-case"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        boxes = json.loads(done.stdout)["boxes"]
        self.assertEqual(len(boxes), 1)
        results = {r.number: r for r in check_redaction.prove(
            inp, out, "Gutenprint", {"areas": boxes, "words": ["Gutenprint"]}, mode="search")}
        self.assertEqual(failed(results), set(), check_redaction.report(list(results.values())))
        skipped_checks = [n for n, r in results.items() if r.status == "skipped"]

        before, after = self.chars(inp), self.chars(out)
        places = {(round(x, 2), round(y, 2)) for _, x, y, _ in after}
        upper_y = min(y for _, _, y, _ in before)  # stext measures y downwards
        lost = [c for _, x, y, c in before if y == upper_y and (round(x, 2), round(y, 2)) not in places]
        self.assertEqual(lost, [])

        filtered = self.tmp / "close.filtered.pdf"
        rect = boxes[0]["rect"]
        subprocess.run([TOOL, "redact-filter", str(inp), str(filtered), "--area",
                        "1:" + ",".join(f"{v:.4f}" for v in rect)], check=True, capture_output=True)
        lines = subprocess.run(["pdftotext", "-layout", str(filtered), "-"], check=True,
                               capture_output=True, text=True).stdout.splitlines()
        self.assertEqual(re.sub(r"\s+", " ", lines[0]).strip(), self.fixture.CLOSE_LINES_ABOVE)
        below = re.sub(r"\s+", " ", lines[1]).strip()
        self.assertNotIn("Gutenprint", below)
        self.assertTrue(below.startswith("development packages are needed in order to compile"), below)
        self.assertTrue(below.endswith("In some cases"), below)
        if skipped_checks:
            self.skipTest(f"checks {skipped_checks} could not run")

    def test_refusals_write_nothing(self):
        for label, args, text in (("an invalid pattern", ["--regex", "--search", "("], "invalid pattern: "),
                                  ("an empty query", ["--search", "  "],
                                   "Search redaction failed: the search text is empty")):
            with self.subTest(label):
                out = self.tmp / "refused.pdf"
                done = subprocess.run([TOOL, "redact-search", str(self.inp), str(out), *args], capture_output=True,
                                      text=True)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(text, done.stderr)
                self.assertFalse(out.exists())

    def test_the_application_command(self):
        out = self.tmp / "application.pdf"
        done = subprocess.run([TOOL, "invoke", "--open", str(self.inp), "redact_search",
                               json.dumps({"query": self.fixture.NAME}), "--save", str(out)],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        answer = [json.loads(line) for line in done.stdout.splitlines() if '"command"' in line][0]["ok"]
        self.assertEqual(answer["matches_found"], self.fixture.NAME_ON_PAGES + self.fixture.NAME_IN_APPEARANCES)
        self.assertEqual(answer["areas_redacted"], self.fixture.LINE_PIECES)
        # The command reports no boxes: the library verb's, which the same search makes, stand for them.
        library = self.tmp / "boxes.pdf"
        boxes = json.loads(subprocess.run([TOOL, "redact-search", str(self.inp), str(library), "--search",
                                           self.fixture.NAME], check=True, capture_output=True,
                                          text=True).stdout)["boxes"]
        # The command also takes away each comment that quotes the name: the rest is proved against the
        # input without those comments.
        import pikepdf
        unquoted = self.tmp / "unquoted.pdf"
        with pikepdf.open(self.inp) as pdf:
            for page in pdf.pages:
                if "/Annots" in page.obj:
                    page.obj["/Annots"] = pikepdf.Array(
                        [a for a in page.obj["/Annots"] if TOKEN not in str(a.get("/Contents", ""))])
            pdf.save(unquoted)
        self.prove_all(out, boxes, reference=unquoted)
        with pikepdf.open(out) as pdf:
            notes = [str(a.get("/Contents", "")) for page in pdf.pages for a in page.obj.get("/Annots", [])]
        self.assertFalse(any(TOKEN in n for n in notes), notes)


class ScrubPlaces(unittest.TestCase):
    """`folivane-tool scrub` on one fixture per place a side copy of the token can sit: the checks of the raw and
    decompressed bytes find it before and nowhere after, and the peers that list those places read it nowhere."""

    def setUp(self):
        if not TOOL:
            self.skipTest("give --tool")
        if not shutil.which("pdfattach"):
            self.skipTest("pdfattach is not installed")
        import scrub_places
        self.places = scrub_places
        self._tmp = tempfile.TemporaryDirectory(prefix="scrub-places-")
        self.tmp = Path(self._tmp.name)

    def tearDown(self):
        if hasattr(self, "_tmp"):
            self._tmp.cleanup()

    def scrub(self, inp: Path, out: Path, search: str = TOKEN) -> subprocess.CompletedProcess:
        return subprocess.run([TOOL, "scrub", str(inp), str(out), "--search", search], capture_output=True, text=True)

    def test_each_place(self):
        areas = {"areas": [], "words": [TOKEN]}
        skipped_checks: list[int] = []
        for kind in self.places.PLACES:
            with self.subTest(kind):
                inp = self.places.make(kind, self.tmp / f"{kind}.pdf", self.tmp)
                before = {r.number: r for r in check_redaction.prove(inp, inp, TOKEN, areas, only=[2, 3])}
                self.assertTrue(failed(before), f"{kind}: the fixture does not hold the token")
                out = self.tmp / f"{kind}.out.pdf"
                done = self.scrub(inp, out)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                results = {r.number: r for r in check_redaction.prove(inp, out, TOKEN, areas, only=[1, 2, 3])}
                self.assertEqual(failed(results), set(), kind + "\n" + check_redaction.report(list(results.values())))
                skipped_checks += [n for n, r in results.items() if r.status == "skipped"]
                for cmd in (["pdfdetach", "-list"], ["pdfinfo", "-js"], ["pdfinfo", "-meta"],
                            ["qpdf", "--json", "--json-key=outlines"]):
                    listed = subprocess.run(cmd + [str(out)], capture_output=True, text=True).stdout
                    self.assertNotIn(TOKEN, listed, f"{kind}: {cmd}")
                self.assertIn("Open words", subprocess.run(["pdftotext", str(out), "-"], capture_output=True,
                                                           text=True).stdout, kind)
        if skipped_checks:
            self.skipTest(f"checks {sorted(set(skipped_checks))} could not run")

    def test_a_signature_keeps_its_contents_and_byte_range(self):
        import pikepdf
        inp = self.places.make("sig-reason", self.tmp / "sig.pdf", self.tmp)
        out = self.tmp / "sig.out.pdf"
        done = self.scrub(inp, out)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with pikepdf.open(out) as pdf:
            sig = pdf.Root.AcroForm.Fields[0].V
            self.assertEqual(bytes(sig.Contents), self.places.SIGNATURE_CONTENTS)
            self.assertEqual([int(v) for v in sig.ByteRange], self.places.SIGNATURE_BYTE_RANGE)
            self.assertNotIn(TOKEN, str(sig.Reason))

    def test_a_pdfdocencoding_title_is_masked_byte_for_byte(self):
        import pikepdf
        inp = self.places.make("pdfdoc-title", self.tmp / "pdfdoc.pdf", self.tmp)
        out = self.tmp / "pdfdoc.out.pdf"
        done = self.scrub(inp, out, "QX7\u2013SECRET")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with pikepdf.open(out) as pdf:
            self.assertEqual(bytes(pdf.trailer.Info.Title), b"ab " + b"*" * 10 + b" cd")

    def test_an_attachment_holding_the_token_refuses_and_writes_nothing(self):
        inp = self.places.make("embedded-content", self.tmp / "attached.pdf", self.tmp)
        out = self.tmp / "attached.out.pdf"
        done = self.scrub(inp, out)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("the searched text is in the embedded file notes.txt; remove the attachment before redacting",
                      done.stderr)
        self.assertFalse(out.exists())


class SearchNeighbours(unittest.TestCase):
    """Search redaction of a word set tight against its neighbours (kerned into it, punctuation right after
    it, inside a TJ array, turned text): mutool finds every other glyph where it was and none of the word,
    neither pdftotext nor mutool reads the word, and every check of the harness passes with the boxes
    reported (none reaches the middle of a glyph kept). Fonts whose /Widths extraction and the area filter
    read differently are redacted whole or refused, never left with a letter of the word."""

    def setUp(self):
        if not TOOL:
            self.skipTest("give --tool")
        import neighbour_fixture
        if not neighbour_fixture.AFM.exists():
            self.skipTest(f"no {neighbour_fixture.AFM} (fonts-urw-base35)")
        self.fixture = neighbour_fixture
        self._tmp = tempfile.TemporaryDirectory(prefix="search-neighbours-")
        self.tmp = Path(self._tmp.name)

    def tearDown(self):
        if hasattr(self, "_tmp"):
            self._tmp.cleanup()

    def redact(self, pdf: bytes, query: str):
        inp, out = self.tmp / "in.pdf", self.tmp / "out.pdf"
        out.unlink(missing_ok=True)
        inp.write_bytes(pdf)
        done = subprocess.run([TOOL, "redact-search", str(inp), str(out), "--search", query], capture_output=True,
                              text=True)
        return inp, out, done

    @staticmethod
    def readers_find(out: Path, query: str) -> list[str]:
        """The readers that still read a word of the query (a name broken over two lines is read a word at
        a time)."""
        found = []
        texts = {"pdftotext": subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout,
                 "mutool": "".join(c[3] for c in SearchRedacts.chars(out))}
        for reader, text in texts.items():
            if any(word in text for word in query.split()):
                found.append(reader)
        return found

    def test_neighbours_stay_and_the_word_goes(self):
        for label, query, content, occurrences, boxes in self.fixture.NEIGHBOURS:
            with self.subTest(label):
                inp, out, done = self.redact(self.fixture.page_pdf(content), query)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                report = json.loads(done.stdout)
                self.assertEqual((report["matches_found"], len(report["boxes"])), (occurrences, boxes))
                self.assertEqual(self.readers_find(out, query), [])
                before, after = SearchRedacts.chars(inp), SearchRedacts.chars(out)
                text = "".join(c[3] for c in before)
                # The peer reads no space where a line breaks: white space in the query matches any or none.
                pattern = r"\s*".join(re.escape(word) for word in query.split())
                found = list(re.finditer(pattern, text))
                self.assertEqual(len(found), occurrences)
                matched = {k for m in found for k in range(m.start(), m.end())}
                places = {(round(c[1], 2), round(c[2], 2)) for c in after}

                def kept(c):
                    return any((round(c[1] + dx, 2), round(c[2] + dy, 2)) in places
                               for dx in (-0.01, 0, 0.01) for dy in (-0.01, 0, 0.01))
                lost = "".join(c[3] for i, c in enumerate(before) if i not in matched and not kept(c))
                left = "".join(c[3] for i, c in enumerate(before) if i in matched and kept(c))
                self.assertEqual((lost, left), ("", ""))
                # Every check of the harness with the boxes reported: no glyph kept has its middle under one.
                results = {r.number: r for r in check_redaction.prove(
                    inp, out, query, {"areas": report["boxes"], "words": [query]}, mode="search")}
                assert_proved(self, results)

    def test_a_folder_named_after_the_word_is_not_a_leak(self):
        """exiftool's [System] lines name the folder and the file, which are not in the file: OUT saved in a
        folder named after the word passes the metadata check."""
        _, query, content, _, _ = self.fixture.NEIGHBOURS[0]
        inp, out, done = self.redact(self.fixture.page_pdf(content), query)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        (self.tmp / query).mkdir()
        placed = out.rename(self.tmp / query / f"{query}.pdf")
        results = {r.number: r for r in check_redaction.prove(
            inp, placed, query, {"areas": json.loads(done.stdout)["boxes"], "words": [query]}, mode="search")}
        assert_proved(self, results)

    def test_widths_read_differently_never_leave_a_letter(self):
        for label, pdf in self.fixture.lying_widths():
            with self.subTest(label):
                _, out, done = self.redact(pdf, "QX7SECRET")
                if done.returncode == 0:
                    # Redacted: nothing of the word may be read, not even its last letters.
                    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
                    self.assertEqual(re.findall(r"[QX7SECRT]{1,}", text.replace("Call", "")), [], text)
                else:
                    self.assertIn("the searched text is still extractable on page 1 after redaction",
                                  done.stdout + done.stderr)
                    self.assertFalse(out.exists())
        # Which of the two ends each case takes, as the area filter and extraction read the widths today:
        # both read /MissingWidth now, so the second is redacted too.
        ends = [self.redact(pdf, "QX7SECRET")[2].returncode for _, pdf in self.fixture.lying_widths()]
        self.assertEqual(ends, [0, 0])


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--tool":
        TOOL = args[1]
        args = args[2:]
    run = unittest.main(argv=[sys.argv[0]] + args, verbosity=2, exit=False).result
    # A part with a test that could not run (a peer missing, a check skipped) is reported as skipped
    # (CTest's SKIP_RETURN_CODE), never as passed.
    if run.failures or run.errors or run.unexpectedSuccesses:
        sys.exit(1)
    sys.exit(77 if run.skipped or not run.testsRun else 0)
