"""Word-level text agreement shared by text.sh and text_diff.py."""
import collections
import unicodedata


def tokens(text):
    """Words after Unicode NFKC, split on white space."""
    return unicodedata.normalize("NFKC", text).split()


def f1(a, b):
    """Token F1 of the token lists a and b (a multiset comparison)."""
    if not a and not b:
        return 1.0
    ca, cb = collections.Counter(a), collections.Counter(b)
    common = sum((ca & cb).values())
    if common == 0:
        return 0.0
    p, r = common / len(a), common / len(b)
    return 2 * p * r / (p + r)
