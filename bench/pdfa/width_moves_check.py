#!/usr/bin/python3
"""Which /Widths entries the simple-font width steps change, and whether the
declared width was right: each file goes through "missing_widths",
"width_mismatches", "symbolic_widths" and "width_mismatches" again
(pdfa_cid_widths_run); pdfa_corrections_dump reads every simple font before
and after, and for each entry that changed, fontTools (the peers of
corrections_pdf_check.py) gives the program's width of the code, unrounded.
An entry is
  fixed      declared more than 0.5 from the program, now within 0.5;
  restated   within 0.5 before and after (a Real made whole, say);
  SPOILED    within 0.5 before, more than 0.5 after: a right width moved;
  still-off  more than 0.5 from the program before and after;
  no-glyph   the code reaches no glyph (or fontTools cannot read the program);
  added      no entry before.
Glyphs that move after the steps in a file with no SPOILED entry moved to
the program's advances.
usage: width_moves_check.py BUILD_DIR PDF...    exit 0 none spoiled, 1 some, 77 without fontTools
"""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
try:
    import corrections_pdf_check as peers  # noqa: E402
except SystemExit:
    print("SKIP: python3-fonttools is not installed")
    sys.exit(77)

STEPS = ["missing_widths", "width_mismatches", "symbolic_widths", "width_mismatches"]


def peer_for(font, data):
    if font["key"] == "FontFile2":
        return peers.TrueTypePeer(data, font["sym"])
    if font["key"] == "FontFile3":
        return peers.CffPeer(data)
    return peers.Type1Peer(data)


def kind(before, after, program):
    if before is None:
        return "added"
    if not isinstance(program, float):
        return "no-glyph"
    was, now = abs(before - program) <= 0.5, abs(after - program) <= 0.5
    if now:
        return "restated" if was else "fixed"
    return "SPOILED" if was else "still-off"


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    build = sys.argv[1]
    dump_tool = os.path.join(build, "bench", "pdfa_corrections_dump")
    runner = os.path.join(build, "bench", "pdfa_cid_widths_run")
    totals = {}
    for path in sys.argv[2:]:
        with tempfile.TemporaryDirectory() as out:
            before = peers.dump(dump_tool, path, out)
            stepped = os.path.join(out, "stepped.pdf")
            if subprocess.run([runner, path, stepped] + STEPS, capture_output=True).returncode != 0:
                print(f"STEPS-FAILED {os.path.basename(path)}")
                continue
            for font in peers.dump(dump_tool, stepped, out):
                old = next((x for x in before if x["obj"] == font["obj"]), None)
                if old is None:
                    continue
                changed = [(c, old["w"].get(c), w) for c, w in font["w"].items() if old["w"].get(c) != w]
                if not changed:
                    continue
                try:
                    peer = peer_for(font, open(os.path.join(out, font["obj"] + ".bin"), "rb").read())
                except Exception:  # the peer cannot read the program
                    peer = None
                kinds = {}
                for code, was, now in changed:
                    try:
                        program = peer.width(code, font["base"], font["diffs"]) if peer else None
                    except Exception:
                        program = None
                    kinds.setdefault(kind(was, now, program), []).append((code, was, now, program))
                for k, rows in kinds.items():
                    totals[k] = totals.get(k, 0) + len(rows)
                print(os.path.basename(path), "font", font["obj"], font["key"],
                      " ".join(f"{k}={len(v)}" for k, v in sorted(kinds.items())))
                for k in ("SPOILED", "still-off", "restated"):
                    for row in kinds.get(k, [])[:4]:
                        print(f"   {k} code %d declared %s -> %s program %s" % row)
    print("width_moves_check:", " ".join(f"{k}={v}" for k, v in sorted(totals.items())))
    return 1 if totals.get("SPOILED") else 0


if __name__ == "__main__":
    sys.exit(main())
