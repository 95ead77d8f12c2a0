#!/usr/bin/python3
"""The viewer's search counts against pdftotext's, page by page.

  bench/viewer/search_counts.py FOLIVANE_TOOL [--show N] [PDF QUERY[,QUERY...]]...

Ours: the occurrences `find_text_occurrences` answers for every page (the
command the viewer's search sends, through `folivane-tool invoke`, one open
of the document for all its words, case folded, not whole words). The peer:
pdftotext -layout, lower-cased, counted as
frontend/e2e/viewer-corpus.test.mjs counts it: per line as grep -o would,
and over the whole text with white space made one space, no space between
two CJK characters and a word that a hyphen wraps at a line's end read
whole ("joined", which also finds a word a line break cuts in two). Pages
come apart at pdftotext's form feeds, so each page's three counts are
compared, and the pages where ours differs from both of pdftotext's are
listed (at most N a word, default 12) with mutool's count of the page as a
third opinion and the lines of our text and of pdftotext's around the query.
Without arguments: the Japanese and Chinese manuals and the long manuals of
the dev corpus, with a few common words of each.
Prints per document and word: ours, pdftotext per line and joined, their
ratios.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

CORPUS = str(corpus_root() / "real")
DEFAULT = [
    ("debian-history/project-history.ja.pdf", ["パッケージ", "Debian", "した", "リリース", "開発者"]),
    ("texlive-lang-chinese/lshort-zh-cn.pdf", ["命令", "使用", "文档", "字体", "宏包", "数学符号", "空格", "latex"]),
    ("texlive-lang-chinese/ctex-faq.pdf", ["中文", "使用", "字体", "文档", "ctex"]),
    ("texlive-lang-korean/kotex-doc.pdf", ["글꼴"]),
    ("pari-doc/users.pdf", ["function", "the", "vector"]),
    ("r-doc-pdf/fullrefman.pdf", ["data"]),
    ("texlive-pictures-doc/pgfmanual.pdf", ["node", "path", "text"]),
    ("texlive-lang-arabic/bidi.pdf", ["the", "bidi", "else"]),
    ("context/metafun-s.pdf", ["path"]),
    ("swig4.0-doc/SWIGDocumentation.pdf", ["type"]),
]
CJK = "\u2E80-\u2FDF\u3000-\u303F\u3040-\u30FF\u31F0-\u31FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF"
CJK_GAP = re.compile(f"(?<=[{CJK}]) +(?=[{CJK}])")
# A word a hyphen wraps at the end of a line, as the viewer reads it: three
# letters, or a word's first two, the hyphen, the line break, three
# lower-case letters a to z; not after two capitals, nor after a two-letter
# word that heads compounds ("to-" then "date").
WRAPPED = re.compile(r"(?<=[^\W\d_]{2})[-\u00AD\u2010][ \t]*\n\s*(?=[a-z]{3})")
COMPOUND_HEADS = {"by", "if", "is", "of", "to"}


def unwrapped(match):
    before = match.string[max(0, match.start() - 3):match.start()]
    if len(before) == 3 and before[0].isalpha():
        return ""
    pair = before[-2:]
    if (len(before) == 3 and before[0].isdigit()) or pair.isupper() or pair.lower() in COMPOUND_HEADS:
        return match.group(0)
    return ""


def joined_text(page):
    """The page's text with wrapped words whole, white space one space and none between two CJK characters."""
    return CJK_GAP.sub("", re.sub(r"\s+", " ", WRAPPED.sub(unwrapped, page)))


def occurrences(text, needle):
    count, at = 0, text.find(needle)
    while at >= 0:
        count += 1
        at = text.find(needle, at + len(needle))
    return count


def peer_text(pdf):
    """pdftotext's pages."""
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, check=True).stdout
    return text.decode("utf-8", "replace").split("\f")


def peer_pages(pages, query):
    needle = query.lower()
    out = []
    for page in pages:
        per_line = sum(occurrences(line, needle) for line in page.lower().split("\n"))
        out.append((per_line, occurrences(joined_text(page).lower(), needle), page))
    return out


def our_pages(tool, pdf, queries, count):
    """For each query, our matches by page index."""
    command = [tool, "invoke", "--open", pdf]
    for query in queries:
        args = {"query": query, "matchCase": False, "wholeWords": False, "pageIndex": 0, "pageCount": count}
        command += ["find_text_occurrences", json.dumps(args)]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_STATE_HOME=home + "/state")
        run = subprocess.run(command, capture_output=True, env=env, check=True, text=True)
    out = []
    for line in run.stdout.splitlines():
        answer = json.loads(line)
        if answer.get("command") == "find_text_occurrences":
            if "ok" not in answer:
                raise RuntimeError(answer.get("error"))
            out.append({p["pageIndex"]: p.get("matches") for p in answer["ok"]})
    if len(out) != len(queries):
        raise RuntimeError(f"{len(out)} answers for {len(queries)} words")
    return out


def mutool_page_count(pdf, page, query):
    """A third opinion on a page the two disagree on: mutool's text of the page, lower-cased, joined."""
    run = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", pdf, str(page)], capture_output=True)
    if run.returncode != 0:
        return "-"
    text = run.stdout.decode("utf-8", "replace")
    return occurrences(joined_text(text).lower(), query.lower())


def page_count(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    tool = args.pop(0)
    show = 12
    if "--show" in args:
        at = args.index("--show")
        show = int(args[at + 1])
        del args[at:at + 2]
    cases = [(args[i], args[i + 1].split(",")) for i in range(0, len(args) - 1, 2)] or \
        [(f"{CORPUS}/{f}", q) for f, q in DEFAULT if os.path.exists(f"{CORPUS}/{f}")]
    if not cases:
        print(f"no documents (no corpus at {CORPUS})")
        return 77
    print(f"{'document':40s} {'query':12s} {'ours':>6s} {'line':>6s} {'joined':>6s} {'/line':>6s} {'/joined':>7s}")
    for pdf, queries in cases:
        count = page_count(pdf)
        text = peer_text(pdf)
        for query, ours in zip(queries, our_pages(tool, pdf, queries, count)):
            compare(pdf, query, count, ours, peer_pages(text, query), show)
    return 0


def compare(pdf, query, count, ours, theirs, show):
    total = sum(len(m) for m in ours.values() if m)
    line_total = sum(p[0] for p in theirs)
    joined_total = sum(p[1] for p in theirs)
    ratio = lambda a, b: f"{a / b:.3f}" if b else "-"
    print(f"{os.path.basename(pdf):40s} {query:12s} {total:6d} {line_total:6d} {joined_total:6d} "
          f"{ratio(total, line_total):>6s} {ratio(total, joined_total):>7s}")
    shown = 0
    for index in range(count):
        mine = len(ours.get(index) or [])
        per_line, joined, text = theirs[index] if index < len(theirs) else (0, 0, "")
        if mine in (per_line, joined):
            continue
        if shown < show:
            print(f"    page {index + 1}: ours {mine}, pdftotext {per_line} per line, {joined} joined, "
                  f"mutool {mutool_page_count(pdf, index + 1, query)}")
            texts = [m.get("text", "") for m in ours.get(index) or []]
            if texts:
                print(f"      ours: {texts[:6]}")
            lines = [l.strip() for l in text.split("\n") if query.lower()[:2] in l.lower()]
            print(f"      pdftotext: {lines[:4]}")
        shown += 1
    if shown > show:
        print(f"    ... {shown - show} more pages differ")


if __name__ == "__main__":
    sys.exit(main())
