#!/usr/bin/env python3
"""Independent answers for the FormCalc lexer's Unicode rules.

"identifiers": one line per run of code points from U+0000 to U+1FFFF with
the same answers, "FIRST LAST START CONTINUE" (hexadecimal, 0 or 1): a name
starts with an ASCII letter, '_', '$' or '!', and continues with '_', '$' or
a character that is Alphabetic (DerivedCoreProperties.txt) or of category
Nd, Nl or No. Categories come from unicodedata, and from the system's
UnicodeData.txt for code points that Python's older tables leave unassigned.
Prints SKIP when the Unicode data files are missing.

"keywords": every keyword in every letter case, also with each i written as
dotted capital I (U+0130) or dotless i (U+0131), one per line as
"TEXT<TAB>EXPECTED": the kind name when TEXT.lower() is the keyword, "Ident"
when it is no keyword, "error" when TEXT cannot start a name.
"""
import itertools
import os
import sys
import unicodedata

DATA = "/usr/share/unicode"

KEYWORDS = {
    "do": "Do", "if": "If", "in": "In", "or": "Or", "eq": "Eq", "ne": "Ne", "lt": "Lt", "le": "Le",
    "gt": "Gt", "ge": "Ge", "end": "End", "for": "For", "var": "Var", "and": "And", "not": "Not",
    "else": "Else", "func": "Func", "null": "Null", "step": "Step", "then": "Then", "upto": "Upto",
    "break": "Break", "endif": "EndIf", "throw": "Throw", "while": "While", "downto": "Downto",
    "elseif": "ElseIf", "endfor": "EndFor", "return": "Return", "endfunc": "EndFunc",
    "foreach": "Foreach", "continue": "Continue", "endwhile": "EndWhile",
}


def alphabetic_set():
    result = set()
    with open(os.path.join(DATA, "DerivedCoreProperties.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, prop = [p.strip() for p in line.split(";")[:2]]
            if prop != "Alphabetic":
                continue
            if ".." in cps:
                lo, hi = cps.split("..")
                result.update(range(int(lo, 16), int(hi, 16) + 1))
            else:
                result.add(int(cps, 16))
    return result


def file_categories():
    cats = {}
    with open(os.path.join(DATA, "UnicodeData.txt"), encoding="utf-8") as f:
        first = None
        for line in f:
            fields = line.split(";")
            cp, name, cat = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            if name.endswith(", Last>"):
                for c in range(first, cp + 1):
                    cats[c] = cat
                continue
            cats[cp] = cat
    return cats


def identifiers():
    if not os.path.exists(os.path.join(DATA, "DerivedCoreProperties.txt")) or not os.path.exists(
            os.path.join(DATA, "UnicodeData.txt")):
        print("SKIP")
        return
    alpha = alphabetic_set()
    cats = file_categories()
    run = None
    for cp in range(0x20000):
        ch = chr(cp)
        ascii_letter = ch.isascii() and ch.isalpha()
        start = ascii_letter or ch in "_$!"
        cat = unicodedata.category(ch)
        if cat == "Cn":
            cat = cats.get(cp, "Cn")
        cont = ch in "_$" or cp in alpha or cat in ("Nd", "Nl", "No")
        flags = (int(start), int(cont))
        if run and run[2] == flags and run[1] == cp - 1:
            run[1] = cp
        else:
            if run:
                print(f"{run[0]:x} {run[1]:x} {run[2][0]} {run[2][1]}")
            run = [cp, cp, flags]
    print(f"{run[0]:x} {run[1]:x} {run[2][0]} {run[2][1]}")


def keywords():
    for word in KEYWORDS:
        options = [("i", "I", "\u0130", "\u0131") if c == "i" else (c, c.upper()) for c in word]
        for letters in itertools.product(*options):
            text = "".join(letters)
            first = text[0]
            if not (first.isascii() and (first.isalpha() or first in "_$!")):
                expected = "error"
            else:
                expected = KEYWORDS.get(text.lower(), "Ident")
            print(f"{text}\t{expected}")


if __name__ == "__main__":
    {"identifiers": identifiers, "keywords": keywords}[sys.argv[1]]()
