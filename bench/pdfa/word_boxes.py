#!/usr/bin/python3
"""Words of a converted file whose pdftotext box moved, against its input.

    bench/pdfa/word_boxes.py INPUT OUTPUT [--tolerance 0.5]

pdftotext -bbox of both files; on each page the words are paired in
reading order (a longest common subsequence of the words, so that a word
added or lost on the way counts once and does not shift the rest). A pair
whose box edges differ by more than the tolerance (points), and every word
of the input without a partner, count as moved. Prints "moved<TAB>words"
(words of the input). Exit status 77 without pdftotext.
"""
import argparse
import difflib
import re
import shutil
import subprocess
import sys

WORD = re.compile(r'<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">(.*?)</word>')


def pages(path):
    out = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True).stdout
    return [[(m.group(5), tuple(float(m.group(i)) for i in range(1, 5))) for m in WORD.finditer(page)]
            for page in out.split("<page ")[1:]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--tolerance", type=float, default=0.5)
    args = parser.parse_args()
    if shutil.which("pdftotext") is None:
        print("skip: pdftotext missing")
        return 77
    before, after = pages(args.input), pages(args.output)
    words = moved = 0
    for i, page in enumerate(before):
        other = after[i] if i < len(after) else []
        words += len(page)
        matcher = difflib.SequenceMatcher(a=[w for w, _ in page], b=[w for w, _ in other], autojunk=False)
        for tag, i1, i2, j1, j2 in matcher.get_opcodes():
            if tag != "equal":
                moved += i2 - i1
                continue
            for k in range(i2 - i1):
                if max(abs(x - y) for x, y in zip(page[i1 + k][1], other[j1 + k][1])) > args.tolerance:
                    moved += 1
    print(f"{moved}\t{words}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
