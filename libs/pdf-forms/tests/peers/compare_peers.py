#!/usr/bin/python3
"""Compares folivane-tool's AcroForm field model with independent readers.

  compare_peers.py TOOL [--corpus DIR] [--libreoffice FILE]

Reads the fixtures that make_fixtures.py writes, an owner-password copy of
the corpus's form1.pdf made with qpdf, the LibreOffice form, and the corpus's
real forms, and checks every terminal field against
  qpdf --json --json-key=acroform: full name, field type, flags, value,
    widget count, each widget's page and appearance state;
  pypdf PdfReader.get_fields(): /FT and /Ff (inherited along the name), /V, /Opt;
  pikepdf: the /AP /N states of each widget qpdf names;
and that the read side's lookup by name and the writable side's give the
same object. Prints one line per file; exits 1 on any difference.
"""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[3] / "tests"))
from corpus_location import corpus_root, outcome  # noqa: E402
CORPUS_FILES = [
    "real/npm-pdftron-samples/form1.pdf",
    "real/npm-pdftron-samples/formfields-scanned-withfields.pdf",
    "real/npm-pdftron-samples/waiver_withApprovalField_certified.pdf",
    "real/texlive-latex-recommended-doc/l3pdffield-textfield.pdf",
    "real/texlive-latex-recommended-doc/l3pdffield-checkbox.pdf",
    "real/texlive-latex-extra-doc/gh-eforms.pdf",
]
FIELD_TYPE = {"text": "/Tx", "checkbox": "/Btn", "radio": "/Btn", "push-button": "/Btn", "combo": "/Ch",
              "list": "/Ch", "signature": "/Sig"}


def qpdf_text(v):
    """qpdf's JSON form of a string ("u:...", "b:<hex>") or name ("/Name")."""
    if v is None:
        return None
    if isinstance(v, list):
        return [qpdf_text(x) for x in v]
    if v.startswith("u:"):
        return v[2:]
    if v.startswith("/"):
        return v[1:]
    return v


def pypdf_text(v):
    if v is None:
        return None
    if isinstance(v, list):
        return [pypdf_text(x) for x in v]
    s = str(v)
    return s[1:] if s.startswith("/") and not isinstance(v, str.__class__) else s


PYPDF_SCRIPT = """
import json, sys, pypdf
fields = pypdf.PdfReader(sys.argv[1], password=sys.argv[2] or None).get_fields() or {}
def plain(v):
    if isinstance(v, list):
        return [plain(x) for x in v]
    return str(v)
print(json.dumps({n: {k: plain(v) if k != "/Ff" else int(v) for k, v in f.items() if k in ("/FT", "/Ff", "/V", "/Opt")}
                  for n, f in fields.items()}))
"""


# pypdf gave no answer on the 101-level tree within 200 s (nor within the 15 s
# given any file), a processor busy all the while: it is asked for 2 s there,
# which a pypdf that handles the tree would still meet.
PYPDF_NO_ANSWER = {"forms-deep.pdf": 2}


def pypdf_fields(path, password):
    """pypdf's get_fields() in a child process: it loops on a /Kids cycle and
    on deep trees, which says nothing about ours."""
    limit = PYPDF_NO_ANSWER.get(path.name, 15)
    try:
        run = subprocess.run(["/usr/bin/python3", "-c", PYPDF_SCRIPT, str(path), password or ""], capture_output=True,
                             text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        print(f"  (pypdf: no answer within {limit} s on {path.name})")
        return None
    if run.returncode != 0:
        print(f"  (pypdf failed on {path.name}: {run.stderr.strip().splitlines()[-1] if run.stderr.strip() else run.returncode})")
        return None
    return json.loads(run.stdout)


def ours(tool, path, password):
    cmd = [tool, "forms", str(path), "--both-sides"] + (["--password", password] if password else [])
    return json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)


def compare(tool, path, password=None):
    import pikepdf
    problems = []
    mine = ours(tool, path, password)
    fields = mine["fields"]
    by_name = {}
    for f in fields:
        by_name.setdefault(f["name"], f)
        if f["read_object"] != f["write_object"]:
            problems.append(f"{f['name']}: read side {f['read_object']}, writable side {f['write_object']}")

    # qpdf exits with 3 when it warned (the /Kids cycle): its output stands.
    run = subprocess.run(["qpdf", "--json", "--json-key=acroform"] + ([f"--password={password}"] if password else [])
                         + [str(path)], capture_output=True, text=True)
    if run.returncode not in (0, 3):
        raise RuntimeError(f"qpdf failed on {path}: {run.stderr}")
    q = json.loads(run.stdout)["acroform"]
    # qpdf also lists widgets that no /Fields entry reaches ("not reachable
    # from /AcroForm"), which a reader of the form does not see. (It says so
    # of the widget below a /Kids cycle too, while listing it under its
    # name: those are compared.)
    orphans = {f"{m[0]} {m[1]} R" for m in re.findall(r"object (\d+) (\d+)[^:]*: this widget annotation is not reachable",
                                                       run.stderr)}
    widgets = {}
    for w in q["fields"]:
        if w["annotation"]["object"] in orphans and w["fullname"] not in by_name:
            continue
        widgets.setdefault(w["fullname"], []).append(w)
    with_widgets = {n for n, f in by_name.items() if f["widgets"]}
    if with_widgets != set(widgets):
        problems.append(f"names: only ours {sorted(with_widgets - set(widgets))}, only qpdf's {sorted(set(widgets) - with_widgets)}")
    duplicates = {f["name"] for f in fields if sum(1 for g in fields if g["name"] == f["name"]) > 1}

    pike = pikepdf.open(path, password=password or "")
    for name in sorted(with_widgets & set(widgets)):
        f, ws = by_name[name], widgets[name]
        if name in duplicates:
            ws = [w for w in ws if w["parent"] is None and w["object"] == f["read_object"] + " R"] or ws[:1]
        if {w["fieldtype"] for w in ws} != {FIELD_TYPE[f["kind"]]}:
            problems.append(f"{name}: type {f['kind']} vs qpdf {ws[0]['fieldtype']}")
        if ws[0]["fieldflags"] != f["flags"]:
            problems.append(f"{name}: flags {f['flags']} vs qpdf {ws[0]['fieldflags']}")
        qv = qpdf_text(ws[0]["value"])
        mv = f["selected_values"] if isinstance(qv, list) else f["value"]
        # A signature's /V is its signature dictionary, no text (qpdf "N G R").
        signed = f["kind"] == "signature" and isinstance(qv, str) and qv.endswith(" R")
        if qv != mv and not (qv == "" and mv is None) and not signed:
            problems.append(f"{name}: value {mv!r} vs qpdf {qv!r}")
        if len(ws) != len(f["widgets"]):
            problems.append(f"{name}: {len(f['widgets'])} widgets vs qpdf {len(ws)}")
            continue
        for mw, qw in zip(f["widgets"], ws):
            if mw["page"] is not None and mw["page"] + 1 != qw["pageposfrom1"]:
                problems.append(f"{name}: widget page {mw['page'] + 1} vs qpdf {qw['pageposfrom1']}")
            if (mw["appearance_state"] or "") != qpdf_text(qw["annotation"]["appearancestate"]):
                problems.append(f"{name}: /AS {mw['appearance_state']} vs qpdf {qw['annotation']['appearancestate']}")
            num, gen, _ = qw["annotation"]["object"].split()
            ap = pike.get_object((int(num), int(gen))).get("/AP")
            n = ap.get("/N") if ap is not None else None
            states = [str(k)[1:] for k in n.keys()] if isinstance(n, pikepdf.Dictionary) else []
            on = next((s for s in states if s != "Off"), None)
            if f["kind"] in ("checkbox", "radio") and on != mw["on_state"]:
                problems.append(f"{name}: on state {mw['on_state']} vs pikepdf {on} ({states})")

    pf = pypdf_fields(path, password)
    if pf is not None:
        def inherited(name, key):
            parts = name.split(".")
            while parts:
                v = pf.get(".".join(parts), {}).get(key)
                if v:
                    return v
                parts.pop()
            return None
        for name, f in by_name.items():
            if name not in pf:
                problems.append(f"{name}: not among pypdf's fields")
                continue
            if inherited(name, "/FT") != FIELD_TYPE[f["kind"]]:
                problems.append(f"{name}: type {f['kind']} vs pypdf {inherited(name, '/FT')}")
            if (inherited(name, "/Ff") or 0) != f["flags"]:
                problems.append(f"{name}: flags {f['flags']} vs pypdf {inherited(name, '/Ff')}")
            pv = pf[name].get("/V")
            if name not in duplicates and pv is not None and f["kind"] != "signature":
                pv = [x.lstrip("/") for x in pv] if isinstance(pv, list) else (pv[1:] if f["kind"] in ("checkbox", "radio") and pv.startswith("/") else pv)
                mv = f["selected_values"] if isinstance(pv, list) else f["value"]
                if pv != mv:
                    problems.append(f"{name}: value {mv!r} vs pypdf {pv!r}")
            opt = pf[name].get("/Opt")
            if opt is not None:
                pairs = [(o[0], o[1]) if isinstance(o, list) else (o, o) for o in opt]
                mine_pairs = [(o["export"], o["display"]) for o in f.get("options", [])]
                if pairs != mine_pairs:
                    problems.append(f"{name}: options {mine_pairs} vs pypdf {pairs}")
    status = "ok" if not problems else "DIFFERS"
    print(f"{status} {path.name}: {len(fields)} fields, {sum(len(f['widgets']) for f in fields)} widgets")
    for p in problems:
        print(f"    {p}")
    return not problems


def main():
    tool = sys.argv[1]
    args = sys.argv[2:]
    corpus = Path(args[args.index("--corpus") + 1]) if "--corpus" in args else corpus_root()
    libreoffice = Path(args[args.index("--libreoffice") + 1]) if "--libreoffice" in args else HERE.parents[3] / "tests/fixtures/forms/libreoffice-form.pdf"
    try:
        import pikepdf  # noqa: F401
        import pypdf  # noqa: F401
    except ImportError as e:
        print(f"skipped: {e}")
        return 77
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        subprocess.run(["/usr/bin/python3", str(HERE / "make_fixtures.py"), str(tmp)], check=True)
        for f in sorted(tmp.glob("forms-*.pdf")):
            ok &= compare(tool, f)
        if libreoffice.exists():
            ok &= compare(tool, libreoffice)
        missing = []
        for rel in CORPUS_FILES:
            f = corpus / rel
            if not f.exists():
                print(f"  (missing {f})")
                missing.append(f)
                continue
            ok &= compare(tool, f)
        form1 = corpus / CORPUS_FILES[0]
        if form1.exists():
            locked = tmp / "form1-owner.pdf"
            subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--", str(form1), str(locked)], check=True)
            ok &= compare(tool, locked)
            # Opened with the owner password too.
            ok &= compare(tool, locked, "owner")
    return outcome(ok, missing)


if __name__ == "__main__":
    sys.exit(main())
