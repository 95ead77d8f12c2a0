#!/usr/bin/env python3
"""Independent answers for the FormCalc built-in tests, one case per line.

  strings   2,000 generated texts from every Unicode plane with Python's
            str.upper(), str.lower(), len() and slices
  url       texts with urllib.parse.quote over the unreserved set
  entities  texts with their html and xml escapes, checked to round-trip
            through html.unescape and xml.sax.saxutils.unescape
  wordnum   numbers in English words, from the cheque-writing rules

Texts travel as hexadecimal UTF-8, so no field separator can occur in them.
"""
import html
import random
import sys
import unicodedata
import urllib.parse
import xml.sax.saxutils

DERIVED_AGE = "/usr/share/unicode/DerivedAge.txt"


def hx(s):
    return s.encode("utf-8").hex()


def newer_code_points():
    """Code points assigned after Python's own Unicode version: ICU may know
    them (other case mappings, other letters) where Python does not."""
    ours = tuple(int(p) for p in unicodedata.unidata_version.split("."))
    newer = set()
    try:
        with open(DERIVED_AGE, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if not line:
                    continue
                cps, age = (p.strip() for p in line.split(";"))
                if tuple(int(p) for p in age.split(".")) <= ours:
                    continue
                lo, _, hi = cps.partition("..")
                newer.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    except OSError:
        return None
    return newer


def random_char(rng, newer):
    while True:
        plane = rng.choice([0, 0, 0, 0, 1, 1, 2, 3, 14, 15, 16])
        if plane == 0 and rng.random() < 0.5:
            # Latin, Greek, Cyrillic, Armenian and the letter-like blocks,
            # where most case mappings live.
            c = rng.choice([rng.randrange(0x20, 0x250), rng.randrange(0x370, 0x590), rng.randrange(0x1E00, 0x2000),
                            rng.randrange(0x2C00, 0x2D30), rng.randrange(0xA640, 0xA800), rng.randrange(0xFB00, 0xFB20)])
        else:
            c = rng.randrange(plane << 16, (plane << 16) + 0x10000)
        if 0xD800 <= c <= 0xDFFF or c in newer:
            continue
        return chr(c)


SPECIAL = ["ß", "ﬁ", "ΟΔΟΣ", "ΣΑΣ ΣΑΣ.", "a\u0301", "e\u0301\u0323", "İstanbul", "ǅ", "ŉ", "ΐ", "\U0001F600x",
           "\U00010400\U00010428", "ﬃ", "Σ", "aΣ", "AΣ\u0301", "Ὰͅ", "\u0345", "İ"]


def strings_mode():
    newer = newer_code_points()
    if newer is None:
        print("SKIP no " + DERIVED_AGE)
        return
    rng = random.Random(20261228)
    texts = list(SPECIAL)
    while len(texts) < 2000:
        texts.append("".join(random_char(rng, newer) for _ in range(rng.randrange(0, 12))))
    for s in texts:
        n = len(s)
        k = rng.randrange(-1, n + 2)
        start = rng.randrange(-1, n + 3)
        count = rng.randrange(-1, n + 2)
        index = 0 if n == 0 or start < 2 else min(n - 1, start - 1)
        lo = rng.randrange(0, n + 1)
        sub = s[lo:lo + rng.randrange(1, 3)]
        at = s.find(sub) + 1 if sub else 1
        fields = [hx(s), hx(s.upper()), hx(s.lower()), str(n), str(k), hx(s[:k] if k > 0 else ""),
                  hx(s[n - min(k, n):] if k > 0 else ""), str(start), str(count),
                  hx(s[index:index + max(count, 0)]), hx(sub), str(at)]
        print("\t".join(fields))


def url_mode():
    rng = random.Random(7)
    pool = [chr(c) for c in range(0x20, 0x7F)] + ["é", "ß", "€", "\U0001F600", "\u00A0", "\n", "\t", "\x00"]
    for _ in range(2000):
        s = "".join(rng.choice(pool) for _ in range(rng.randrange(0, 16)))
        # safe="" leaves exactly the unreserved letters, digits and "-._~".
        print(hx(s) + "\t" + hx(urllib.parse.quote(s, safe="")))


def entities_mode():
    rng = random.Random(11)
    pool = list("ab <>&\"'") + ["\u00A0", "é", "\U0001F600", ";", "#", "x"]
    unescape_xml = {"&quot;": '"', "&apos;": "'"}
    for _ in range(2000):
        s = "".join(rng.choice(pool) for _ in range(rng.randrange(0, 14)))
        # The tables, escaping "&" first.
        h = s.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")
        x = h.replace("'", "&apos;")
        if html.unescape(h) != s or html.unescape(x) != s or xml.sax.saxutils.unescape(x, unescape_xml) != s:
            print("MISMATCH " + hx(s))
            continue
        print(hx(s) + "\t" + hx(h) + "\t" + hx(x))


UNITS = ["", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten", "Eleven", "Twelve",
         "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"]
TENS = ["", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"]
SCALES = ["", "Thousand", "Million", "Billion", "Trillion"]


def below_thousand(a):
    words = []
    if a >= 100:
        words.append(UNITS[a // 100] + " Hundred")
        a %= 100
    if a >= 20:
        words.append(TENS[a // 10] + ("-" + UNITS[a % 10] if a % 10 else ""))
    elif a:
        words.append(UNITS[a])
    return " ".join(words)


def words(n):
    if n == 0:
        return "Zero"
    groups = []
    scale = 0
    while n:
        n, a = divmod(n, 1000)
        if a:
            groups.append(below_thousand(a) + (" " + SCALES[scale] if SCALES[scale] else ""))
        scale += 1
    return " ".join(reversed(groups))


def wordnum_mode():
    rng = random.Random(3)
    cases = []
    for _ in range(1000):
        digits = rng.randrange(1, 16)
        cases.append((float(rng.randrange(10 ** (digits - 1) if digits > 1 else 0, 10 ** digits)), 0))
    for _ in range(200):
        cases.append((rng.randrange(0, 10 ** 7) / 100, rng.choice([1, 2])))
    cases += [(1e18, 0), (-1.0, 0), (9.3e17, 2)]
    for x, style in cases:
        w = int(x) if x >= 0 or x > -1 else None
        if w is None or w > 922337203685477504:
            expected = "*"
        else:
            expected = words(w)
            if style == 1:
                expected += " Dollars"
            elif style == 2:
                cents = min(99, max(0, int(abs(x - w) * 100 + 0.49999999999999994)))
                expected += " Dollars And " + words(cents) + " Cents"
        print(f"{x!r}\t{style}\t{expected}")


if __name__ == "__main__":
    {"strings": strings_mode, "url": url_mode, "entities": entities_mode, "wordnum": wordnum_mode}[sys.argv[1]]()
