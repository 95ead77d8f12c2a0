#!/usr/bin/python3
"""Search redaction that removes one word and keeps every other, over real documents.

    bench/redaction/search_words.py [--tool PATH] [--corpus DIR] [--proof] [--only NAME]

For each document two words are search-redacted, each in a run of its own
through the application's command (`folivane-tool invoke --open IN
redact_search {"query": W} --save OUT`): one that occurs once in the whole
document and one that occurs on many of its pages (on a one-page document,
many times). For each redacted file:
  - the word is found by none of `pdftotext`, `mutool draw -F txt` and a raw
    scan of `qpdf --qdf --object-streams=disable` output (its UTF-8,
    UTF-16BE and Latin-1 bytes, and those bytes as hex digits);
  - every other word survives: the words of `pdftotext` of the output
    against the input's words with the redacted one taken out of them,
    word F1 >= 0.98;
  - the page count is unchanged (qpdf --show-npages).
With --proof the proof harness (tests/redaction_proof/check_redaction.py,
all eleven checks, search mode) also proves the library verb's redaction of
each word in any case (`folivane-tool redact-search --ignore-case`, whose
report gives the boxes): the harness looks for the word in any case.
The documents: eleven of the dev corpus (one page to 517 pages; Latin, Chinese,
Japanese, Korean; standard Type 1, pdfTeX Type 1, Type 3, LibreOffice TrueType,
CID TrueType and CFF fonts) and two pages of Malayalam and Devanagari made here by
LibreOffice (the corpus has no Indic script). One line per document and
word; exit 1 when a check fails, 77 when a peer is missing.
"""

from __future__ import annotations

import argparse
import collections
import json
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
F1_GOAL = 0.98
PEERS = ("pdftotext", "mutool", "qpdf")

# (name, path under the corpus, word found once, word found on many pages)
DOCUMENTS = [
    ("sqlite copyright", "real/sqlite3-doc/copyright-release.pdf", "exhortation", "SQLite"),
    ("VST3 licence", "real/juce-modules-source-data/VST3_License_Agreement.pdf", None, None),
    ("R data manual", "real/r-doc-pdf/R-data.pdf", None, None),
    ("Gutenprint manual", "real/gutenprint-doc/gutenprint-users-manual.pdf", None, None),
    ("SWIG manual", "real/swig4.0-doc/SWIGDocumentation.pdf", None, None),
    ("LXGW WenKai demo", "real/fonts-lxgw-wenkai-doc/demo.pdf", None, None),
    ("TeX-Word-Diff (zh)", "real/texlive-lang-chinese/TeX-Word-Diff.pdf", None, None),

    ("Debian history (ja)", "real/debian-history/project-history.ja.pdf", None, None),
    ("obchaptertoc (ko)", "real/texlive-lang-korean/obchaptertoc-doc.pdf", None, None),
    ("kotex-doc (ko)", "real/texlive-lang-korean/kotex-doc.pdf", None, None),
    # Type 3 fonts on most of its pages.
    ("LIBTP paper (Type 3)", "real/db5.3-doc/libtp_usenix.pdf", None, None),
]

# (a sentence repeated on every page, a word of it, a closing sentence, the word only it holds)
# The word found once is the first word of the closing sentence that both pdftotext and the application read
# (LibreOffice leaves some glyphs of Malayalam conjuncts out of its ToUnicode maps).
MALAYALAM = ("കേരളത്തിലെ ജനങ്ങൾ സംസാരിക്കുന്ന ഭാഷയാണ് മലയാളം. ഈ പുസ്തകം ഭാഷയുടെ ചരിത്രം പറയുന്നു.", "ജനങ്ങൾ",
             "കുട്ടികൾ സ്കൂളിൽ പഠിക്കുന്നു അധ്യാപകൻ പാഠം പറയുന്നു വീട് വലുതാണ് പൂവ് ചുവന്നതാണ്", None)
DEVANAGARI = ("भारत एक विशाल देश है। भारत में अनेक भाषाएँ बोली जाती हैं। लोग मेहनती हैं।", "भारत",
              "लेखक रामचन्द्र ने यह पुस्तक लिखी", None)


def run(cmd, **kw) -> subprocess.CompletedProcess:
    return subprocess.run([str(c) for c in cmd], capture_output=True, timeout=3600, **kw)


def pages_text(pdf: Path) -> list[str]:
    pages = run(["pdftotext", pdf, "-"]).stdout.decode(errors="replace").split("\f")
    return pages[:-1] if pages and not pages[-1].strip() else pages


def is_cjk(c: str) -> bool:
    o = ord(c)
    return 0x3040 <= o <= 0x30FF or 0x3400 <= o <= 0x9FFF or 0xAC00 <= o <= 0xD7AF or 0xF900 <= o <= 0xFAFF


def choose_words(pages: list[str]) -> tuple[str | None, str | None]:
    """A word found once in the whole text and one found on the most pages: Latin words of at least five
    letters, or pairs of CJK characters where the text is CJK."""
    text = "\n".join(pages)
    cjk = sum(is_cjk(c) for c in text) > len(text) / 10
    if cjk:
        squeezed = [re.sub(r"\s+", "", p) for p in pages]
        candidates = collections.Counter(p[i:i + 2] for p in squeezed for i in range(len(p) - 1)
                                         if is_cjk(p[i]) and is_cjk(p[i + 1]))
    else:
        candidates = collections.Counter(w for p in pages for w in re.findall(r"[A-Za-z]{5,}", p))
    whole = "".join(re.sub(r"\s+", "", p) for p in pages) if cjk else text
    once = many = None
    best = 0
    for w, _ in sorted(candidates.items(), key=lambda kv: kv[0]):
        count = whole.count(w)
        if count == 1 and once is None:
            once = w
        on_pages = sum(w in (re.sub(r"\s+", "", p) if cjk else p) for p in pages)
        # Many pages, but a word with a few thousand matches at most keeps the run short.
        if on_pages > best and count <= 3000:
            best, many = on_pages, w
    if len(pages) == 1:
        many = max((w for w in candidates if whole.count(w) > 1 and whole.count(w) <= 3000),
                   key=lambda w: (whole.count(w), w), default=many)
    return once, many


CJK_CHAR = "\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af\uf900-\ufaff"
TOKEN = re.compile(f"[{CJK_CHAR}]|[^\\s{CJK_CHAR}]+")


def word_tokens(text: str, word: str) -> collections.Counter:
    """The words of a text with `word` taken out of them (a word holding it keeps the rest); a CJK character
    is a word of its own, since such text is written without spaces."""
    # A line may break between two CJK characters of the word.
    text = re.sub(f"(?<=[{CJK_CHAR}])\\s+(?=[{CJK_CHAR}])", "", text)
    return collections.Counter(TOKEN.findall(text.replace(word, " ")))


def f1(reference: collections.Counter, candidate: collections.Counter) -> float:
    matched = sum((reference & candidate).values())
    if not reference and not candidate:
        return 1.0
    p = matched / sum(candidate.values()) if candidate else 0.0
    r = matched / sum(reference.values()) if reference else 0.0
    return 2 * p * r / (p + r) if p + r else 0.0


def raw_forms(word: str) -> list[bytes]:
    forms = [word.encode("utf-8"), word.encode("utf-16-be")]
    try:
        forms.append(word.encode("latin-1"))
    except UnicodeEncodeError:
        pass
    forms += [f.hex().encode() for f in list(forms)] + [f.hex().upper().encode() for f in list(forms)]
    return list(dict.fromkeys(forms))


def finders(out: Path, word: str, work: Path) -> list[str]:
    """Which readers still find the word in the redacted file."""
    found = []
    squeeze = (lambda t: re.sub(r"\s+", "", t)) if any(is_cjk(c) for c in word) else (lambda t: t)
    if word in squeeze(run(["pdftotext", out, "-"]).stdout.decode(errors="replace")):
        found.append("pdftotext")
    if word in squeeze(run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", out]).stdout.decode(errors="replace")):
        found.append("mutool")
    qdf = work / "qdf.pdf"
    run(["qpdf", "--qdf", "--object-streams=disable", out, qdf])
    data = qdf.read_bytes() if qdf.exists() else b""
    # A font program's character table lists the characters of its glyphs
    # in code order, not the text: two characters of a CJK word can stand
    # side by side there without the word being anywhere. Those streams are
    # scanned apart and named so.
    fonts, rest = split_font_programs(data)
    if not data or any(form in rest for form in raw_forms(word)):
        found.append("qpdf --qdf")
    elif any(form in fonts for form in raw_forms(word)):
        found.append("(only a font program's character table)")
    return found


def split_font_programs(data: bytes) -> tuple[bytes, bytes]:
    """The data of the embedded font programs of a qdf file, and everything else."""
    fonts, rest, at = [], [], 0
    for m in re.finditer(rb"<<((?:(?!>>\s*stream).)*?)>>\s*stream\r?\n", data, re.S):
        end = data.find(b"endstream", m.end())
        if end < 0:
            break
        head = m.group(1)
        if re.search(rb"/Length1|/Length2|/Subtype\s*/(CIDFontType0C|Type1C|OpenType)", head):
            rest.append(data[at:m.end()])
            fonts.append(data[m.end():end])
            at = end
    rest.append(data[at:])
    return b"".join(fonts), b"".join(rest)


def redact_app(tool: str, inp: Path, out: Path, word: str) -> tuple[dict | None, str]:
    done = run([tool, "invoke", "--open", inp, "redact_search", json.dumps({"query": word}), "--save", out.resolve()])
    for line in done.stdout.decode(errors="replace").splitlines():
        if '"command":"redact_search"' in line:
            answer = json.loads(line)
            return answer.get("ok"), answer.get("error", "")
    return None, done.stderr.decode(errors="replace")[-300:]


def prove(tool: str, inp: Path, word: str, work: Path) -> str:
    sys.path.insert(0, str(ROOT / "tests" / "redaction_proof"))
    import check_redaction

    # The harness looks for the word in any case (and with the spaces between its letters taken out), so
    # the redaction it proves takes every case of it.
    out = work / "library.pdf"
    done = run([tool, "redact-search", inp, out, "--search", word, "--ignore-case"])
    if done.returncode != 0:
        return "library verb refused: " + done.stderr.decode(errors="replace").strip()[:200]
    boxes = json.loads(done.stdout)["boxes"]
    try:
        results = check_redaction.prove(inp, out, word, {"areas": boxes, "words": [word]}, mode="search")
    finally:
        # Each word's outputs are proved against their input once: nothing of it is asked again.
        check_redaction.forget()
    bad = [f"{r.number} FAIL ({'; '.join(r.places)[:160]})" for r in results if r.status == "fail"]
    skipped = [f"{r.number} skipped" for r in results if r.status == "skipped"]
    notes = [n for r in results if r.number == 11 for n in r.notes]
    worst_f1 = min((float(m.group(1)) for n in notes for m in [re.search(r"F1 ([\d.]+)", n)] if m), default=1.0)
    worst_psnr = min((float(m.group(1)) for n in notes for m in [re.search(r"PSNR outside the areas ([\d.]+)", n)]
                      if m), default=float("inf"))
    summary = "proof: " + (", ".join(bad + skipped) if bad or skipped else f"all {len(results)} checks pass")
    return summary + f" (survival: worst page F1 {worst_f1:.4f}, PSNR {worst_psnr:.1f} dB)"


def made_document(work: Path, name: str, text: str, closing: str, font: str, pages: int = 3) -> Path | None:
    """A LibreOffice document of `pages` pages of the text, then the closing sentence, in an installed face,
    when soffice is there."""
    if not shutil.which("soffice"):
        return None
    html = work / f"{name}.html"
    body = "".join(f"<p>{text}</p>" * 30 + '<p style="page-break-after: always"></p>' for _ in range(pages))
    body += f"<p>{closing}</p>"
    html.write_text(f'<html><head><meta charset="utf-8"></head><body style="font-family: \'{font}\'">{body}'
                    "</body></html>", encoding="utf-8")
    run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", work, html])
    pdf = work / f"{name}.pdf"
    return pdf if pdf.exists() else None


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tool", default=str(ROOT / "build" / "ci" / "bin" / "folivane-tool"))
    ap.add_argument("--corpus", default=str(corpus_root()))
    ap.add_argument("--proof", action="store_true")
    ap.add_argument("--only")
    args = ap.parse_args()
    missing = [p for p in PEERS if not shutil.which(p)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return 77
    failed = False
    with tempfile.TemporaryDirectory(prefix="search-words-") as tmp:
        work = Path(tmp)
        docs = [(n, Path(args.corpus) / p, a, b) for n, p, a, b in DOCUMENTS]
        for name, (text, word, closing, once), font in (("Malayalam", MALAYALAM, "Noto Sans Malayalam"),
                                                         ("Devanagari", DEVANAGARI, "Noto Sans Devanagari")):
            made = made_document(work, name, text, closing, font)
            if made:
                ours = run([args.tool, "text", made]).stdout.decode(errors="replace")
                theirs = run(["pdftotext", made, "-"]).stdout.decode(errors="replace")
                once = once or next((w for w in closing.split() if w in ours and theirs.count(w) == 1), None)
                docs.append((f"{name} (LibreOffice)", made, once, word))
            else:
                print(f"{name}: skipped (soffice is not installed)")
        for name, path, once, many in docs:
            if args.only and args.only not in name:
                continue
            if not path.exists():
                print(f"{name}: missing ({path})")
                failed = True
                continue
            pages = pages_text(path)
            npages = run(["qpdf", "--show-npages", path]).stdout.decode().strip()
            chosen = choose_words(pages)
            words = [("once", once or chosen[0]), ("many pages", many or chosen[1])]
            for label, word in words:
                if not word or (label != "once" and word == words[0][1]):
                    print(f"{name}: no {label} word found")
                    continue
                sub = work / re.sub(r"\W+", "-", f"{name}-{label}")
                sub.mkdir(exist_ok=True)
                out = sub / "out.pdf"
                before_text = "\n".join(pages)
                squeezed = re.sub(r"\s+", "", before_text) if any(is_cjk(c) for c in word) else before_text
                occurrences = squeezed.count(word)
                on_pages = sum(word in (re.sub(r"\s+", "", p) if any(is_cjk(c) for c in word) else p) for p in pages)
                report, error = redact_app(args.tool, path, out, word)
                head = f"{name} ({npages} pages), {label} word {word!r} ({occurrences} in the text, on {on_pages} pages)"
                if report is None:
                    print(f"{head}: REFUSED: {error[:300]}")
                    failed = True
                    continue
                found = finders(out, word, sub)
                score = f1(word_tokens(before_text, word), word_tokens("\n".join(pages_text(out)), word))
                after_pages = run(["qpdf", "--show-npages", out]).stdout.decode().strip()
                ok = all(f.startswith("(") for f in found) and score >= F1_GOAL and after_pages == npages
                failed = failed or not ok
                line = (f"{head}: {report['matches_found']} matches redacted; found by "
                        f"{', '.join(found) if found else 'none'}; other words F1 {score:.4f}; pages "
                        f"{after_pages}/{npages}; {'pass' if ok else 'FAIL'}")
                if args.proof:
                    started = time.monotonic()
                    line += "; " + prove(args.tool, path, word, sub)
                    line += f" in {time.monotonic() - started:.0f} s"
                print(line, flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
