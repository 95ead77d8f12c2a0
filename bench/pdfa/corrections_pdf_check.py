#!/usr/bin/python3
"""The width corrections of the PDF/A font repairs on the simple fonts of real
files, against fontTools.

pdfa_corrections_dump --pdf lists every simple font with an embedded program
and /Widths (its encoding, its declared widths and the corrections of the
member its program kind calls, each with the keep rule's verdict) and writes
the program out. fontTools then gives each code's width on its own: the
TrueType and CFF checkers of widths_pdf_check.py, and for Type 1 programs
(t1Lib) the charstring width of the code's name (Differences, else the base
encoding, else the program's own encoding).

Two findings count: a correction proposed for a font whose declared widths
the checker finds right (every code equal after rounding; a Real whose
truncation differs, which the CFF member corrects as the validators read it,
is counted apart), and a kept correction
that does not move the width to the checker's value (within 0.5 after
rounding; for a code that reaches no glyph, one of the widths such a code
may take).

With --steps, each file first goes through "missing_widths", "width_mismatches",
"symbolic_widths" and "width_mismatches" again (pdfa_cid_widths_run) and
the check is of the declared widths after them: every /Widths entry of a
code with a glyph within one unit of fontTools' width after rounding (the
figure before the steps is printed beside it); the correction checks above
are then of the corrections still proposed after the steps.

With --late, "remaining_tt_widths" and "custom_cff_enc_widths" run after
those four (implies --steps).

usage: corrections_pdf_check.py BUILD_DIR [--pick N] [--runs N] [--steps] [--late] [FILE|DIR...]   exit 0/1, 77 without fontTools
"""
import io
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

try:
    from fontTools import t1Lib
    from fontTools.misc.psCharStrings import T1OutlineExtractor
    from fontTools.pens.basePen import NullPen
    from fontTools.encodings.StandardEncoding import StandardEncoding
    from fontTools import agl
except ImportError:
    print("SKIP: python3-fonttools is not installed")
    sys.exit(77)

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from fonts_peer import pdfs  # noqa: E402
from widths_pdf_check import NO_GLYPH, CffPeer, TrueTypePeer, char_of, round_half_away  # noqa: E402


class Type1Peer:
    def __init__(self, data):
        # pdfTeX subsets may end with the encrypted part (/Length3 0), which
        # t1Lib will not read without the zeros and cleartomark after it.
        if b"cleartomark" not in data[-1024:]:
            data = data + b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
        with tempfile.NamedTemporaryFile(suffix=".pfa") as f:
            f.write(data)
            f.flush()
            self.font = t1Lib.T1Font(f.name)
            self.font.parse()
        self.cs = self.font["CharStrings"]
        enc = self.font.font.get("Encoding", "StandardEncoding")
        self.builtin = enc if isinstance(enc, list) else StandardEncoding
        self.scale = self.font.font.get("FontMatrix", [0.001])[0] * 1000.0
        self.subrs = self.font.font["Private"].get("Subrs", [])

    def width(self, code, base, diffs):
        if code in diffs:
            name = diffs[code]
        elif base:
            ch = char_of(code, base) if code < 256 else None
            name = agl.UV2AGL.get(ord(ch)) if ch else None
        else:
            name = self.builtin[code] if code < 256 else None
        if not name or name == ".notdef" or name not in self.cs:
            return NO_GLYPH
        cs = self.cs[name]
        ext = T1OutlineExtractor(NullPen(), self.subrs)
        ext.execute(cs)
        return ext.width * self.scale

    def no_glyph_widths(self):
        w = {None}
        if ".notdef" in self.cs:
            ext = T1OutlineExtractor(NullPen(), self.subrs)
            ext.execute(self.cs[".notdef"])
            w.add(round_half_away(ext.width * self.scale))
        return w


def dump(tool, path, out):
    run = subprocess.run([tool, "--pdf", path, out], capture_output=True, text=True)
    fonts = []
    for line in run.stdout.splitlines():
        t = line.split(" ", 5)
        if t[0] == "F":
            fonts.append({"obj": t[1], "key": t[2], "sym": t[4] == "1", "base": "" if t[5] == "-" else t[5],
                          "diffs": {}, "w": {}, "k": []})
        elif t[0] == "D":
            fonts[-1]["diffs"][int(t[1])] = t[2]
        elif t[0] == "W":
            fonts[-1]["w"][int(t[1])] = float(t[2])
        elif t[0] == "K":
            fonts[-1]["k"].append((int(t[1]), int(t[2]), t[3] == "1"))
    return fonts


def main():
    build = sys.argv[1]
    args = sys.argv[2:]
    pick, runs, steps, late = 40, 1, False, False
    while args[:1] in (["--pick"], ["--runs"], ["--steps"], ["--late"]):
        if args[0] in ("--steps", "--late"):
            steps = True
            late = late or args[0] == "--late"
            args = args[1:]
            continue
        if args[0] == "--pick":
            pick = int(args[1])
        else:
            runs = int(args[1])
        args = args[2:]
    runner = os.path.join(build, "bench", "pdfa_cid_widths_run")
    off_before = off_after = entries = 0
    files = list(pdfs(args or [str(corpus_root() / "real")]))
    tool = os.path.join(build, "bench", "pdfa_corrections_dump")
    used = fonts_seen = right_fonts = proposed_on_right = kept = kept_wrong = failed = 0
    nondeterministic = truncation_cases = 0
    with tempfile.TemporaryDirectory() as out:
        for path in files:
            if used >= pick:
                break
            fonts = dump(tool, path, out)
            if not fonts:
                continue
            before_fonts = None
            if steps:
                stepped = os.path.join(out, "stepped.pdf")
                names = ["missing_widths", "width_mismatches", "symbolic_widths", "width_mismatches"]
                if late:
                    names += ["remaining_tt_widths", "custom_cff_enc_widths"]
                r = subprocess.run([runner, path, stepped] + names, capture_output=True, text=True)
                if r.returncode != 0:
                    print(f"STEPS-FAILED {os.path.basename(path)}: {r.stderr.strip()}")
                    continue
                before_fonts = fonts
                fonts = dump(tool, stepped, out)
            for _ in range(runs - 1):
                if dump(tool, path, out) != fonts:
                    nondeterministic += 1
                    print(f"NOT-DETERMINISTIC {os.path.basename(path)}")
            used += 1
            for f in fonts:
                fonts_seen += 1
                data = open(os.path.join(out, f["obj"] + ".bin"), "rb").read()
                try:
                    if f["key"] == "FontFile2":
                        peer = TrueTypePeer(data, f["sym"])
                    elif f["key"] == "FontFile3":
                        peer = CffPeer(data)
                    else:
                        peer = Type1Peer(data)
                except Exception as e:  # the peer cannot read the program
                    failed += 1
                    print(f"PEER-FAILED {os.path.basename(path)} {f['obj']} {f['key']}: {type(e).__name__}")
                    continue

                def want(code):
                    try:
                        return peer.width(code, f["base"], f["diffs"])
                    except Exception:
                        return None

                def fallback_widths():
                    if isinstance(peer, TrueTypePeer):
                        return {round_half_away(peer.font["hmtx"][".notdef"][0] * 1000.0 / peer.upem)}
                    return peer.no_glyph_widths()

                checker = {code: want(code) for code in f["w"]}
                if steps:
                    b = next((x for x in before_fonts if x["obj"] == f["obj"]), None)

                    def off(widths):
                        n = 0
                        for c, w in checker.items():
                            if c not in widths or w is None:
                                continue
                            d = round_half_away(widths[c])
                            if w is NO_GLYPH:
                                continue
                            n += abs(d - round_half_away(w)) > 1
                        return n
                    entries += sum(1 for c, w in checker.items() if w is not None and w is not NO_GLYPH)
                    a_off = off(f["w"])
                    off_after += a_off
                    off_before += off(b["w"]) if b else 0
                    if a_off:
                        bad = [(c, f["w"][c], round(checker[c], 1)) for c in sorted(checker)
                               if checker[c] not in (None, NO_GLYPH) and
                               abs(round_half_away(f["w"][c]) - round_half_away(checker[c])) > 1][:4]
                        print(f"OFF-AFTER-STEPS {os.path.basename(path)} {f['obj']} {f['key']} {f['base'] or '-'}: "
                              f"{a_off} entries, e.g. (code, declared, fontTools) {bad}")

                def code_right(c, w):
                    # Right as widths_check.py has it: equal after rounding. A
                    # code that reaches no glyph is drawn with one of the
                    # widths such a code may take.
                    d = round_half_away(f["w"][c])
                    if w is NO_GLYPH:
                        return any(v is not None and d == v for v in fallback_widths())
                    return w is None or d == round_half_away(w)

                right = all(code_right(c, w) for c, w in checker.items())
                name = f"{os.path.basename(path)} {f['obj']} {f['key']} {f['base'] or '-'}"
                if right:
                    right_fonts += 1
                    # The CFF member compares a Real declared width truncated,
                    # as the validators read it: 702.8 against 703 is not
                    # right there, so those are counted apart.
                    truncated = [c for c, w, _ in f["k"] if math.trunc(f["w"][c]) != round_half_away(f["w"][c])]
                    truncation_cases += len(truncated)
                    if len(f["k"]) > len(truncated):
                        proposed_on_right += len(f["k"]) - len(truncated)
                        shown = [(c, f["w"].get(c), w, checker.get(c)) for c, w, _ in f["k"][:4]]
                        print(f"PROPOSED-ON-RIGHT {name}: (code, declared, proposed, fontTools) {shown}")
                for code, width, is_kept in f["k"]:
                    if not is_kept:
                        continue
                    kept += 1
                    w = checker.get(code)
                    if w is NO_GLYPH:
                        good = width in fallback_widths()
                    elif w is None:
                        good = False
                    else:
                        good = abs(width - round_half_away(w)) <= 0.5
                    if not good:
                        kept_wrong += 1
                        print(f"KEPT-WRONG {name} code {code}: declared {f['w'].get(code)} -> {width}, "
                              f"fontTools {w if w is NO_GLYPH or w is None else round(w, 2)}")
    print(f"corrections_pdf_check: {used} files, {fonts_seen} fonts, {right_fonts} with right widths "
          f"({proposed_on_right} corrections proposed for them, and {truncation_cases} of Real widths whose "
          f"truncation differs), {kept} kept corrections "
          f"({kept_wrong} not to fontTools' width), {failed} programs fontTools cannot read"
          + (f", {runs} runs: {nondeterministic} differ" if runs > 1 else "")
          + (f"; after the width steps {off_after} of {entries} entries more than one unit from fontTools "
             f"(before: {off_before})" if steps else ""))
    if steps:
        return 1 if off_after or not used else 0
    return 1 if proposed_on_right or kept_wrong or nondeterministic or not used else 0


if __name__ == "__main__":
    sys.exit(main())
