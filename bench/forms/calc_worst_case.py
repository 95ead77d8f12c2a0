#!/usr/bin/python3
"""The worst calculation run: 20 calculate scripts that each run to the 5-second deadline.

  bench/forms/calc_worst_case.py build/ci/bin/folivane-tool [--scripts 20]

The form (made with pikepdf) has one input and N fields whose /AA /C is
«for(;;){}». `folivane-tool invoke --open FORM set_form_scripts_allowed
{"allowed":true}` runs them all in one grant, with the document lock held on
the calling thread; the script prints the wall time of that grant and the
failures it reports (each "script execution was cancelled").
"""
import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MAKE = r"""
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
fields = Array()
for i in range(int(sys.argv[2]) + 1):
    f = Dictionary(FT=Name.Tx, T=String(f"F{i}"), Type=Name.Annot, Subtype=Name.Widget, F=4, P=page.obj,
                   Rect=Array([20, 760 - i * 20, 200, 775 - i * 20]), DA=String("/Helv 8 Tf 0 g"))
    if i > 0:
        f.AA = Dictionary(C=Dictionary(S=Name.JavaScript, JS=String("for(;;){}")))
    fields.append(pdf.make_indirect(f))
page.obj.Annots = Array(list(fields))
pdf.Root.AcroForm = Dictionary(Fields=fields, DA=String("/Helv 0 Tf 0 g"))
pdf.save(sys.argv[1])
"""


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    n = int(args[args.index("--scripts") + 1]) if "--scripts" in args else 20
    work = Path(tempfile.mkdtemp(prefix="calc-worst-"))
    form = work / "worst.pdf"
    subprocess.run(["/usr/bin/python3", "-c", MAKE, str(form), str(n)], check=True)
    start = time.perf_counter()
    r = subprocess.run([args[0], "invoke", "--open", str(form), "set_form_scripts_allowed", '{"allowed":true}'],
                       capture_output=True, text=True)
    took = time.perf_counter() - start
    report = None
    for line in r.stdout.splitlines():
        if line.startswith('{"command"'):
            report = json.loads(line).get("ok", {}).get("report")
    failed = report["failed"] if report else []
    cancelled = sum(1 for f in failed if f["message"] == "script execution was cancelled")
    print(f"{n} scripts to the deadline: the grant took {took:.1f} s (process included); "
          f"{len(failed)} reported failed, {cancelled} of them cancelled")
    return 0


if __name__ == "__main__":
    sys.exit(main())
