#!/usr/bin/env python3
"""The FormCalc money functions against LibreOffice Calc.

usage: finance_vs_calc.py FOLIVANE_TOOL [SETS]

Draws SETS (default 200) random argument sets per function, writes one
.fods sheet with the matching Calc formula of each set (its TEXT() in 18
significant digits), converts it headless to CSV with soffice
(libreoffice-calc-nogui, installed by `scripts/setup --bench`), runs the
same calls through `folivane-tool formcalc`, and prints, per function, how
many sets agree and the worst difference. Agreement is a relative 1e-9;
for Apr, whose Newton steps stop at 1e-10 a month, an absolute 1.2e-9 as
well. Exit status 1 when a set disagrees, 2 when a tool is missing.

  FV(p, r, n)              FV(r; n; -p)
  PV(p, r, n)              PV(r; n; -p)
  Pmt(pv, r, n)            PMT(r; n; -pv)
  Rate(fv, pv, n)          RRI(n; pv; fv)
  Term(p, r, fv)           NPER(r; -p; 0; fv)
  CTerm(r, fv, pv)         PDURATION(r; pv; fv)
  NPV(r, f1, ..., fk)      NPV(r; f1; ...; fk)
  Apr(pv, p, n)            12 * RATE(n; p; -pv)
  IPmt(pv, a, p, m1, k)    -CUMIPMT(a/12; n; pv; m1; m1+k-1; 0)
  PPmt(pv, a, p, m1, k)    -CUMPRINC(a/12; n; pv; m1; m1+k-1; 0)

where the payment p of the loans is PMT(a/12; n; -pv).
"""
import csv
import os
import random
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr


def loan(r):
    pv = round(r.uniform(1_000, 1_000_000), 2)
    annual = round(r.uniform(0.01, 0.2), 4)
    n = r.randint(12, 480)
    m = annual / 12
    p = pv * m / (1 - (1 + m) ** -n)
    return pv, annual, n, p


def cases(count):
    r = random.Random(129)
    out = []
    for _ in range(count):
        p, rate, n = r.uniform(1, 5000), r.uniform(0.0001, 0.2), r.randint(1, 600)
        out.append(("FV", f"FV({p!r}, {rate!r}, {n})", f"FV({rate!r};{n};{-p!r})"))
    for _ in range(count):
        p, rate, n = r.uniform(1, 5000), r.uniform(0.0001, 0.2), r.randint(1, 600)
        out.append(("PV", f"PV({p!r}, {rate!r}, {n})", f"PV({rate!r};{n};{-p!r})"))
    for _ in range(count):
        pv, rate, n = r.uniform(100, 1e6), r.uniform(0.0001, 0.2), r.randint(1, 600)
        out.append(("Pmt", f"Pmt({pv!r}, {rate!r}, {n})", f"PMT({rate!r};{n};{-pv!r})"))
    for _ in range(count):
        fv, pv, n = r.uniform(1, 1e6), r.uniform(1, 1e6), r.randint(1, 100)
        out.append(("Rate", f"Rate({fv!r}, {pv!r}, {n})", f"RRI({n};{pv!r};{fv!r})"))
    for _ in range(count):
        p, rate, fv = r.uniform(1, 5000), r.uniform(0.0001, 0.2), r.uniform(1, 1e6)
        out.append(("Term", f"Term({p!r}, {rate!r}, {fv!r})", f"NPER({rate!r};{-p!r};0;{fv!r})"))
    for _ in range(count):
        rate, fv, pv = r.uniform(0.0001, 0.2), r.uniform(1, 1e6), r.uniform(1, 1e6)
        out.append(("CTerm", f"CTerm({rate!r}, {fv!r}, {pv!r})", f"PDURATION({rate!r};{pv!r};{fv!r})"))
    for _ in range(count):
        rate = r.uniform(0.0001, 0.3)
        flows = [r.uniform(-1e5, 1e5) for _ in range(r.randint(1, 12))]
        ours = ", ".join(repr(f) for f in flows)
        theirs = ";".join(repr(f) for f in flows)
        out.append(("NPV", f"NPV({rate!r}, {ours})", f"NPV({rate!r};{theirs})"))
    for _ in range(count):
        pv, annual, n, p = loan(r)
        out.append(("Apr", f"Apr({pv!r}, {p!r}, {n})", f"12*RATE({n};{p!r};{-pv!r})"))
    for name, calc in (("IPmt", "CUMIPMT"), ("PPmt", "CUMPRINC")):
        for _ in range(count):
            pv, annual, n, p = loan(r)
            first = r.randint(1, n)
            months = r.randint(1, n - first + 1)
            out.append((name, f"{name}({pv!r}, {annual!r}, {p!r}, {first}, {months})",
                        f"-{calc}({annual!r}/12;{n};{pv!r};{first};{first + months - 1};0)"))
    return out


def calc_values(formulas, work):
    rows = "\n".join(
        '<table:table-row><table:table-cell table:formula=' +
        quoteattr(f'of:=TEXT({f};"0.00000000000000000E+000")') + '/></table:table-row>' for f in formulas)
    sheet = os.path.join(work, "money.fods")
    with open(sheet, "w", encoding="utf-8") as out:
        out.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="money">
{rows}
</table:table></office:spreadsheet></office:body></office:document>
""")
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "csv",
                    "--outdir", work, sheet], check=True, capture_output=True, timeout=600)
    with open(os.path.join(work, "money.csv"), encoding="utf-8") as f:
        return [float(row[0]) for row in csv.reader(f)]


def our_values(tool, scripts, work):
    # One script per call keeps a failure to its own line.
    path = os.path.join(work, "calls.fc")
    values = []
    for script in scripts:
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        run = subprocess.run([tool, "formcalc", path], capture_output=True, text=True, timeout=60)
        text = run.stdout.strip()
        try:
            values.append(float(text))
        except ValueError:
            values.append(float("nan"))
    return values


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tool = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    if shutil.which("soffice") is None or not os.access(tool, os.X_OK):
        print("finance_vs_calc: soffice or the tool is missing", file=sys.stderr)
        return 2
    sets = cases(count)
    with tempfile.TemporaryDirectory() as work:
        theirs = calc_values([c[2] for c in sets], work)
        ours = our_values(tool, [c[1] for c in sets], work)
    failed = False
    order = []
    results = {}
    for (name, script, formula), a, b in zip(sets, ours, theirs):
        if name not in results:
            order.append(name)
            results[name] = [0, 0, 0.0, 0.0, None]
        diff = abs(a - b)
        rel = diff / max(abs(b), 1e-300)
        ok = rel <= 1e-9 or (name == "Apr" and diff <= 1.2e-9)
        entry = results[name]
        entry[0] += ok
        entry[1] += 1
        entry[2] = max(entry[2], rel)
        entry[3] = max(entry[3], diff)
        if not ok and entry[4] is None:
            entry[4] = f"{script} = {a!r}, Calc {formula} = {b!r}"
    for name in order:
        agree, total, rel, diff, first = results[name]
        print(f"{name:6} {agree}/{total} agree, worst relative {rel:.2g}, worst absolute {diff:.2g}")
        if first:
            print(f"       first difference: {first}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
