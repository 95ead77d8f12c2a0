#!/usr/bin/python3
"""Redaction of the other projects' test files whose redaction once lost or leaked: one line per file with
what the redaction did, what the peers read and whether the fault is gone.

    bench/redaction/external_faults.py [--tool PATH] [--dir DIR]

The files (from /work/shared/corpus/external by default):
  qpdf--test4-2.pdf               the page's text also reached from a custom trailer key (/QTest)
  pdfjs--issue1905.pdf            a hybrid file whose /AdditionalStreams holds the editable source document
  qpdf--split-content-stream.pdf  "Potato" split between two streams of the page's /Contents array
  qpdf--tokens.pdf                an unterminated string (page 3) and bytes no reader can read (pages 4, 7)
  pdfjs--issue1293r.pdf           a content stream without a usable /Length, once refused with a text that
                                  told the user to search for the text they had searched for

Peers (black boxes): pdftotext, mutool, qpdf. A peer missing: the script says so and exits 77.
Exit status 0 when every fault is gone, 1 otherwise.
"""

from __future__ import annotations

import argparse
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PEERS = ("pdftotext", "mutool", "qpdf")


def run(cmd, **kw) -> subprocess.CompletedProcess:
    return subprocess.run([str(c) for c in cmd], capture_output=True, timeout=300, **kw)


def readers(pdf: Path) -> dict[str, str]:
    """The text each peer reads, and the raw bytes of the file with its streams uncompressed."""
    qdf = pdf.with_suffix(".qdf.pdf")
    run(["qpdf", "--qdf", "--object-streams=disable", pdf, qdf])
    return {"pdftotext": run(["pdftotext", "-q", pdf, "-"]).stdout.decode(errors="replace"),
            "mutool": run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf]).stdout.decode(errors="replace"),
            "raw": qdf.read_bytes().decode("latin-1") if qdf.exists() else ""}


def found_by(pdf: Path, word: str) -> list[str]:
    return [name for name, text in readers(pdf).items() if word in text]


def trailer_keys(pdf: Path) -> list[str]:
    shown = run(["qpdf", "--show-object=trailer", pdf]).stdout.decode(errors="replace")
    return sorted(re.findall(r"/([A-Za-z]+) ", shown.split("<<", 1)[-1]))


def redact_search(tool, inp: Path, out: Path, word: str) -> tuple[dict | None, str]:
    out.unlink(missing_ok=True)
    done = run([tool, "redact-search", inp, out, "--search", word])
    if done.returncode != 0:
        return None, (done.stdout + done.stderr).decode(errors="replace").strip()
    return json.loads(done.stdout), ""


def custom_trailer_key(tool, inp: Path, work: Path, word: str, key: str) -> tuple[bool, str]:
    before = found_by(inp, word)
    report, refusal = redact_search(tool, inp, work / "out.pdf", word)
    if report is None:
        return False, f"refused: {refusal}"
    after = found_by(work / "out.pdf", word)
    dropped = report.get("trailer_keys_dropped", [])
    kept = trailer_keys(work / "out.pdf")
    ok = not after and key in dropped and key not in kept
    return ok, (f"'{word}' read by {before or 'none'} before, {after or 'none'} after; report drops {dropped}; "
                f"trailer keeps {kept}")


def split_stream(tool, inp: Path, work: Path) -> tuple[bool, str]:
    ours = run([tool, "text", inp]).stdout.decode(errors="replace").split()
    peers = {name: text.split() for name, text in readers(inp).items() if name != "raw"}
    report, refusal = redact_search(tool, inp, work / "out.pdf", "Potato")
    if report is None:
        return False, f"refused: {refusal}"
    after = found_by(work / "out.pdf", "Potato")
    ok = ours == ["Potato"] and report["matches_found"] == 1 and not after
    return ok, (f"read as {ours} by us, {peers} by the peers; {report['matches_found']} match; "
                f"'Potato' read by {after or 'none'} after")


def unreadable_content(tool, inp: Path, work: Path) -> tuple[bool, str]:
    parts, ok = [], True
    for page in (3, 4, 7):
        out = work / f"page{page}.pdf"
        out.unlink(missing_ok=True)
        done = run([tool, "redact-filter", inp, out, "--area", f"{page}:0,0,10,10"])
        if done.returncode == 0:
            qdf = work / f"page{page}.qdf.pdf"
            run(["qpdf", "--qdf", "--object-streams=disable", f"--pages", out, str(page), "--", out, qdf])
            kept = b"(Potato" in qdf.read_bytes()
            ok &= not kept and page == 3
            parts.append(f"page {page} redacted, the unterminated string {'KEPT' if kept else 'left out'}")
        else:
            message = json.loads(done.stdout or done.stderr or b"{}").get("message", "")
            ok &= page != 3 and not out.exists() and "cannot be read from byte" in message
            parts.append(f"page {page} refused ({message.split(': ', 2)[-1]})")
    return ok, "; ".join(parts)


def stream_without_length(tool, inp: Path, work: Path) -> tuple[bool, str]:
    report, refusal = redact_search(tool, inp, work / "out.pdf", "1293")
    if report is None:
        ok = "by searching for the text instead" not in refusal
        return ok, f"refused: {refusal}"
    after = found_by(work / "out.pdf", "1293")
    return not after, f"{report['matches_found']} match redacted; '1293' read by {after or 'none'} after"


CASES = [
    ("qpdf--test4-2.pdf", "text reached from /QTest",
     lambda tool, inp, work: custom_trailer_key(tool, inp, work, "Potato", "QTest")),
    ("pdfjs--issue1905.pdf", "source document in /AdditionalStreams",
     lambda tool, inp, work: custom_trailer_key(tool, inp, work, "LibreOffice", "AdditionalStreams")),
    ("qpdf--split-content-stream.pdf", "word split between streams", split_stream),
    ("qpdf--tokens.pdf", "unterminated string", unreadable_content),
    ("pdfjs--issue1293r.pdf", "stream without /Length", stream_without_length),
]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", default=str(ROOT / "build/release/bin/folivane-tool"))
    ap.add_argument("--dir", default="/work/shared/corpus/external")
    args = ap.parse_args()
    missing = [p for p in PEERS if not shutil.which(p)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not found")
        return 77
    failures = 0
    for name, fault, check in CASES:
        inp = Path(args.dir) / name
        if not inp.exists():
            print(f"{name}: MISSING ({inp})")
            failures += 1
            continue
        with tempfile.TemporaryDirectory(prefix="external-faults-") as tmp:
            ok, detail = check(args.tool, inp, Path(tmp))
        failures += not ok
        print(f"{name} ({fault}): {'fixed' if ok else 'FAULT'}; {detail}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
