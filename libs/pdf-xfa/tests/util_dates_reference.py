"""util.printd and util.scand of the XFA prelude, from Python's datetime.

Reads a JSON file {"printd": [[format, epoch milliseconds], ...],
"scand": [[format, text], ...]} and prints a JSON list: per printd case the
formatted text, per scand case the epoch milliseconds of the parsed UTC date
or "invalid". The date fields come from datetime, not from the prelude.
"""
import datetime
import json
import re
import sys

EPOCH = datetime.datetime(1970, 1, 1)


def printd(fmt, ms):
    d = EPOCH + datetime.timedelta(milliseconds=ms)
    out = fmt
    # Each symbol replaced everywhere, in this order.
    for symbol, text in (
        ("yyyy", str(d.year)),
        ("yy", "%02d" % (d.year % 100)),
        ("mm", "%02d" % d.month),
        ("m", str(d.month)),
        ("dd", "%02d" % d.day),
        ("d", str(d.day)),
        ("HH", "%02d" % d.hour),
        ("MM", "%02d" % d.minute),
        ("SS", "%02d" % d.second),
    ):
        out = out.replace(symbol, text)
    return out


TOKENS = [
    ("yyyy", r"(\d{4})", "year"),
    ("yy", r"(\d{2})", "year2"),
    ("mm", r"(\d{2})", "month"),
    ("dd", r"(\d{2})", "day"),
    ("HH", r"(\d{2})", "hour"),
    ("MM", r"(\d{2})", "minute"),
    ("SS", r"(\d{2})", "second"),
    ("m", r"(\d{1,2})", "month"),
    ("d", r"(\d{1,2})", "day"),
]


def scand(fmt, text):
    pattern, fields, at = "^", [], 0
    while at < len(fmt):
        for token, group, field in TOKENS:
            if fmt.startswith(token, at):
                pattern += group
                fields.append(field)
                at += len(token)
                break
        else:
            pattern += re.escape(fmt[at])
            at += 1
    m = re.match(pattern + "$", text, re.ASCII)
    if not m:
        return "invalid"
    got = {"month": 1, "day": 1, "hour": 0, "minute": 0, "second": 0}
    for field, value in zip(fields, m.groups()):
        if field == "year2":
            got["year"] = 2000 + int(value)
        else:
            got[field] = int(value)
    if "year" not in got:
        return "invalid"
    try:
        d = datetime.datetime(got["year"], got["month"], got["day"], got["hour"], got["minute"], got["second"])
    except ValueError:
        return "invalid"
    return (d - EPOCH) // datetime.timedelta(milliseconds=1)


def main():
    cases = json.load(open(sys.argv[1]))
    out = [printd(f, ms) for f, ms in cases["printd"]] + [scand(f, t) for f, t in cases["scand"]]
    print(json.dumps(out))


main()
