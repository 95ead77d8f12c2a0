#!/usr/bin/python3
"""`folivane-tool xfa-fill` on hand-made forms, read back by xmllint, qpdf and pdf.js (black boxes).

fill-cases.py TOOL

- a repeatable Row bound to three records, with a fourth instance: Row[2].Qty
  and the fourth instance's Item both land in the datasets;
- a FormCalc total: recomputed and saved when scripts are allowed, kept
  as stored otherwise;
- a dynamic form run by the sandboxed JavaScript runtime: initialize makes
  three rows of two records, Qty's change sets Amount in row 2, a calculate
  sums the rows into Total, a check box's click hides a section; the saved
  Amount and Total are read by xmllint and shown by pdf.js;
- refusals (unknown, read-only, refused value): the session's text, exit 1,
  nothing written;
- a datasets packet that does not parse: the written one holds every value.
Exit 1 on any failure, 77 without xmllint, qpdf or pikepdf.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_SET = ('<pageSet><pageArea name="P"><contentArea x="18pt" y="18pt" w="576pt" h="756pt"/>'
            '<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>')


def xdp(body, data):
    return ('<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'
            '<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">'
            f'<subform name="form1" layout="tb">{PAGE_SET}{body}</subform></template>'
            '<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">'
            f'<xfa:data>{data}</xfa:data></xfa:datasets></xdp:xdp>')


def write_pdf(text, path):
    import pikepdf
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    stream = pdf.make_indirect(pikepdf.Stream(pdf, text.encode("utf-8")))
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(), XFA=stream)
    pdf.Root.NeedsRendering = True
    pdf.save(path)


def datasets_file(pdf, folder):
    import pikepdf
    with pikepdf.open(pdf) as doc:
        number = doc.Root.AcroForm.XFA.objgen[0]
    text = subprocess.run(["qpdf", f"--show-object={number}", "--filtered-stream-data", pdf],
                          capture_output=True, text=True, check=True).stdout
    start = text.index("<xfa:datasets")
    end = text.index("</xfa:datasets>") + len("</xfa:datasets>")
    path = os.path.join(folder, os.path.basename(pdf) + ".datasets.xml")
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(text[start:end])
    return path


def xpath(path, expr):
    return subprocess.run(["xmllint", "--xpath", expr, path], capture_output=True, text=True).stdout.strip()


FAILS = []


def expect(what, got, want):
    status = "ok" if got == want else "FAIL"
    print(f"{status}: {what}: {got!r}" + ("" if got == want else f" (want {want!r})"))
    if got != want:
        FAILS.append(what)


def fill(tool, *args):
    return subprocess.run([tool, "xfa-fill", *args], capture_output=True, text=True)


def field(name, ui="textEdit", extra=""):
    return f'<field name="{name}" w="120pt" h="14pt"{extra}><ui><{ui}/></ui></field>'


def main():
    tool = sys.argv[1]
    for need in ("xmllint", "qpdf"):
        if not shutil.which(need):
            print(f"skipped: no {need}")
            return 77
    try:
        import pikepdf  # noqa: F401
    except ImportError:
        print("skipped: no pikepdf")
        return 77
    tmp = tempfile.TemporaryDirectory()
    d = tmp.name
    peer_dir = os.path.join(d, "peer")
    os.makedirs(peer_dir)

    # Repeated sections: three records, four instances.
    rows = (f'<subform name="Table" layout="tb"><subform name="Row" layout="lr-tb"><occur min="4" max="-1"/>'
            f'{field("Item")}{field("Qty", "numericEdit")}</subform></subform>')
    records = "".join(f"<Row><Item>{i}</Item><Qty>{n}</Qty></Row>" for i, n in (("a", 1), ("b", 2), ("c", 3)))
    src = os.path.join(d, "rows.pdf")
    write_pdf(xdp(rows, f"<form1><Table>{records}</Table></form1>"), src)
    rows_out = out = os.path.join(d, "rows-filled.pdf")
    r = fill(tool, src, "--set", "form1.Table.Row[2].Qty=30", "--set", "form1.Table.Row[3].Item=new", "--out", out)
    expect("repeated: xfa-fill exit", r.returncode, 0)
    if r.returncode == 0:
        ds = datasets_file(out, d)
        expect("repeated: xmllint --noout", subprocess.run(["xmllint", "--noout", ds]).returncode, 0)
        expect("repeated: //Row[3]/Qty", xpath(ds, "string(//*[local-name()='Row'][3]/*[local-name()='Qty'])"), "30")
        expect("repeated: Row groups", xpath(ds, "count(//*[local-name()='Row'])"), "4")
        expect("repeated: //Row[4]/Item", xpath(ds, "string(//*[local-name()='Row'][4]/*[local-name()='Item'])"),
               "new")
        expect("repeated: the first record kept",
               xpath(ds, "string(//*[local-name()='Row'][1]/*[local-name()='Item'])"), "a")
        expect("repeated: qpdf --check", subprocess.run(["qpdf", "--check", out], capture_output=True).returncode, 0)

    # FormCalc total, with and without scripts.
    calc = (field("Qty", "numericEdit") + field("Price", "numericEdit") +
            '<field name="Total" w="120pt" h="14pt"><ui><numericEdit/></ui>'
            '<calculate><script contentType="application/x-formcalc">Qty * Price</script></calculate></field>')
    src = os.path.join(d, "calc.pdf")
    write_pdf(xdp(calc, "<form1><Qty>3</Qty><Price>4</Price><Total>99</Total></form1>"), src)
    out = os.path.join(peer_dir, "0001.pdf")
    r = fill(tool, src, "--scripts", "--set", "form1.Qty=5", "--out", out)
    expect("formcalc: xfa-fill --scripts exit", r.returncode, 0)
    if r.returncode == 0:
        ds = datasets_file(out, d)
        expect("formcalc: saved Total with scripts", xpath(ds, "string(//*[local-name()='Total'])"), "20")
        expect("formcalc: saved Qty", xpath(ds, "string(//*[local-name()='Qty'])"), "5")
    out = os.path.join(d, "calc-stored.pdf")
    r = fill(tool, src, "--set", "form1.Qty=5", "--out", out)
    expect("formcalc: xfa-fill exit", r.returncode, 0)
    if r.returncode == 0:
        ds = datasets_file(out, d)
        expect("formcalc: stored Total without scripts", xpath(ds, "string(//*[local-name()='Total'])"), "99")

    # JavaScript in the sandbox: rows from initialize, change, calculate, click.
    def js(activity, body):
        return (f'<event activity="{activity}"><script contentType="application/x-javascript">{body}'
                '</script></event>')
    dynamic = ('<event activity="initialize"><script contentType="application/x-javascript">'
               '_Row.setInstances(3);</script></event>'
               '<subform name="Row" layout="lr-tb" w="500pt"><occur min="1" max="10"/>'
               '<bind match="dataRef" ref="$.Row[*]"/>'
               + field("Qty", extra="").replace("</ui>", "</ui>" + js(
                   "change", "Amount.rawValue = Number(Qty.rawValue) * Number(Price.rawValue);"))
               + field("Price") + field("Amount") + '</subform>'
               '<field name="Total" w="120pt" h="14pt"><ui><textEdit/></ui><calculate>'
               '<script contentType="application/x-javascript">var a = xfa.resolveNodes("form1.Row[*].Amount");'
               ' var t = 0; for (var i = 0; i &lt; a.length; i++) t += Number(a[i].rawValue); Total.rawValue = t;'
               '</script></calculate></field>'
               '<field name="Hide" w="20pt" h="20pt"><ui><checkButton/></ui><items><integer>1</integer>'
               '<integer>0</integer></items>' + js("click", 'Section.presence = "hidden";') + '</field>'
               '<subform name="Section" w="300pt" h="40pt">' + field("Note") + '</subform>')
    records = ("<Row><Qty>1</Qty><Price>2</Price><Amount>2</Amount></Row>"
               "<Row><Qty>2</Qty><Price>5</Price><Amount>10</Amount></Row>")
    src = os.path.join(d, "dynamic.pdf")
    write_pdf(xdp(dynamic, f"<form1>{records}<Total>12</Total></form1>"), src)
    dynamic_out = os.path.join(d, "dynamic-filled.pdf")
    r = fill(tool, src, "--scripts", "--set", "form1.Row[1].Qty=4", "--checkbox", "form1.Hide=true",
             "--out", dynamic_out)
    expect("javascript: xfa-fill --scripts exit", (r.returncode, r.stderr.strip()), (0, ""))
    dynamic_saved = r.returncode == 0
    if dynamic_saved:

        answer = json.loads(r.stdout)
        expect("javascript: interactive", answer["interactive"], True)
        hide = answer["fields"][1]
        expect("javascript: the click hides Section", [(c["name"], c["before"], c["after"])
                                                        for c in hide["presenceChanges"]], [("Section", 0, 1)])
        ds = datasets_file(dynamic_out, d)
        row = "//*[local-name()='Row'][{}]/*[local-name()='{}']"
        expect("javascript: saved Row[2] Qty, Amount",
               (xpath(ds, f"string({row.format(2, 'Qty')})"), xpath(ds, f"string({row.format(2, 'Amount')})")),
               ("4", "20"))
        expect("javascript: row 1 entered before initialize kept",
               tuple(xpath(ds, f"string({row.format(1, n)})") for n in ("Qty", "Price", "Amount")), ("1", "2", "2"))
        # The third row the instance manager adds starts empty, as the
        # template makes a row (not a copy of the first row's values).
        expect("javascript: saved Total", xpath(ds, "string(//*[local-name()='Total'])"), "22")
        expect("javascript: qpdf --check", subprocess.run(["qpdf", "--check", dynamic_out],
                                                          capture_output=True).returncode, 0)

    # Refusals write nothing.
    src = os.path.join(d, "refuse.pdf")
    write_pdf(xdp(field("a") + field("ro", extra=' access="readOnly"') +
                  '<field name="c" w="20pt" h="20pt"><ui><checkButton/></ui><items><text>Yes</text></items></field>',
                  "<form1><a>1</a></form1>"), src)
    for args, text in ((["--set", "form1.zz=1"], "XFA field not found: form1.zz"),
                       (["--set", "form1.ro=1"], "XFA field is read-only: form1.ro"),
                       (["--set", "form1.c=yes"],
                        'invalid value for XFA field form1.c: checkbox accepts "Yes" or "0", got "yes"')):
        out = os.path.join(d, "refused.pdf")
        r = fill(tool, src, "--set", "form1.a=first", *args, "--out", out)
        expect(f"refusal {args[1]}: exit and text", (r.returncode, r.stderr.strip()), (1, text))
        expect(f"refusal {args[1]}: nothing written", os.path.exists(out), False)

    # A datasets packet that does not parse.
    src = os.path.join(d, "broken.pdf")
    write_pdf(xdp(field("a") + field("b"), "<form1><a>1</a><b>2</form1>"), src)
    out = os.path.join(peer_dir, "0002.pdf")
    r = fill(tool, src, "--set", "form1.a=A", "--set", "form1.b=B", "--out", out)
    expect("broken datasets: exit", r.returncode, 0)
    if r.returncode == 0:
        ds = datasets_file(out, d)
        expect("broken datasets: xmllint --noout", subprocess.run(["xmllint", "--noout", ds]).returncode, 0)
        expect("broken datasets: a, b", (xpath(ds, "string(//*[local-name()='a'])"),
                                         xpath(ds, "string(//*[local-name()='b'])")), ("A", "B"))

    # pdf.js shows what the list shows, on every output above.
    peer = subprocess.run([sys.executable, os.path.join(HERE, "compare-fields.py"), tool, peer_dir],
                          capture_output=True, text=True)
    if peer.returncode == 77:
        print("pdf.js peer skipped:", peer.stdout.strip())
    else:
        expect("pdf.js peer: " + (peer.stdout.strip().splitlines() or ["?"])[-1], peer.returncode, 0)
        # The rows form apart: its fourth instance's Qty has no data, and the
        # list shows the merger's value for it where pdf.js shows none; the
        # two filled values are what this case is about.
        shown = subprocess.run(["node", os.path.join(HERE, "xfa-peer.mjs"), rows_out], capture_output=True,
                               text=True).stdout

        controls = [e["value"] for page in json.loads(shown).get("pages", []) for e in page
                    if e["name"] in ("input", "select", "textarea")]
        expect("repeated: pdf.js shows Row[2].Qty and Row[3].Item", (controls[5:6], controls[6:7]), (["30"], ["new"]))
        listed = subprocess.run([tool, "xfa-fields", rows_out], capture_output=True, text=True).stdout
        expect("repeated: listed values", ('"30"' in listed, '"new"' in listed), (True, True))
        if dynamic_saved:
            shown = json.loads(subprocess.run(["node", os.path.join(HERE, "xfa-peer.mjs"), dynamic_out],
                                              capture_output=True, text=True).stdout)
            # pdf.js names a control's wrapper after the field, the control
            # itself after its data id.
            by_field, named = {}, None
            for page in shown.get("pages", []):
                for e in page:
                    if e["name"] == "div" and e["field"]:
                        named = e["field"]
                    elif e["name"] in ("input", "textarea") and named:
                        by_field.setdefault(named, []).append(e["value"])
            expect("javascript: pdf.js shows the saved Amounts and Total",
                   (by_field.get("Amount"), by_field.get("Total")), (["2", "20", None], ["22"]))
    print(f"{len(FAILS)} failed" if FAILS else "all passed")
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
