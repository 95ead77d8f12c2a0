#!/usr/bin/python3
"""Filled XFA forms read back by other tools (black boxes).

fill-peers.py TOOL XFA_FIXTURES COUNT [--seed S] [--keep DIR]

xfa-fixtures writes peer-readable forms until COUNT of them have a field a
user can fill; `TOOL xfa-fill` fills every such field of each with a random
valid value of its kind, then:
  - qpdf --check is clean and pdfinfo still says "Form: XFA";
  - the datasets packet, as qpdf prints the stream, passes xmllint --noout,
    and xmllint --xpath of each filled field's data element (its SOM path
    as data steps) gives the stored value;
  - `TOOL xfa-fields` of the output lists every stored value;
  - a patched datasets packet differs from the input's only inside the
    filled elements and by the elements added for new values;
  - the pdf.js peer (compare-fields.py over the outputs) shows the values.
Prints one line per disagreement and a summary; exit 1 on any, 77 without
qpdf, xmllint or pikepdf.
"""
import collections
import difflib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FILLABLE = {"Text", "Checkbox", "RadioGroup", "Dropdown", "DateTime", "Numeric", "Password"}


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def random_value(rng, field):
    kind = field["fieldType"]
    if kind == "Checkbox":
        return "--checkbox", "true" if rng.random() < 0.5 else "false"
    if kind == "RadioGroup":
        return "--radio", rng.choice(field["options"])["save"]
    if kind == "Dropdown":
        pick = rng.random()
        if field["options"] and pick < 0.4:
            return "--set", rng.choice(field["options"])["display"]
        if field["options"] and pick < 0.8:
            return "--set", rng.choice(field["options"])["save"]
        return "--set", f"free {rng.randrange(1000)}"
    if kind == "Numeric":
        return "--set", str(rng.randrange(1, 100000))
    if kind == "DateTime":
        return "--set", f"20{rng.randrange(10, 40)}-0{rng.randrange(1, 10)}-1{rng.randrange(0, 10)}"
    alphabet = "abcXYZ 019<&>\"'é€"
    return "--set", "".join(rng.choice(alphabet) for _ in range(rng.randrange(1, 12))).strip() or "v"


def xfa_streams(pdf):
    """(object number of the stream holding the datasets packet, whole XDP?)"""
    import pikepdf
    with pikepdf.open(pdf) as doc:
        xfa = doc.Root.AcroForm.XFA
        if isinstance(xfa, pikepdf.Array):
            for i in range(0, len(xfa) - 1, 2):
                if str(xfa[i]) == "datasets":
                    return xfa[i + 1].objgen[0], False
            return None, False
        return xfa.objgen[0], True


DATASETS_RE = re.compile(r"<(\w+:)?datasets\b.*?</\1?datasets>", re.S)


def datasets_text(pdf, folder):
    number, whole = xfa_streams(pdf)
    if number is None:
        return None
    out = run(["qpdf", f"--show-object={number}", "--filtered-stream-data", pdf])
    text = out.stdout
    if whole:
        m = DATASETS_RE.search(text)
        return m.group(0) if m else None
    return text


def template_binds(xdp_file):
    """Leaf name -> list of (match, ref) of the template's fields and exclusion groups of that name."""
    import xml.etree.ElementTree as ET
    binds = collections.defaultdict(list)
    root = ET.parse(xdp_file).getroot()
    for el in root.iter():
        local = el.tag.rsplit("}", 1)[-1]
        if local not in ("field", "exclGroup") or not el.get("name"):
            continue
        bind = next((c for c in el if c.tag.rsplit("}", 1)[-1] == "bind"), None)
        binds[el.get("name")].append((bind.get("match") if bind is not None else None,
                                      bind.get("ref") if bind is not None else None))
    return binds


def data_xpath(som_path, binds):
    """The data element a field is bound to, from its SOM path and its template bind; none when the
    bind is not one this check can follow (no data, or a ref other than $.NAME)."""
    steps = [tuple(step[:-1].split("[")) for step in som_path.split(".")]
    leaf = steps[-1][0]
    found = binds.get(leaf, [])
    if len(set(found)) > 1:
        return None
    match, ref = found[0] if found else (None, None)
    if match == "none":
        return None
    if match == "dataRef":
        if not ref or not re.fullmatch(r"\$\.\w+", ref):
            return None
        steps[-1] = (ref[2:], "0")
    parts = ["*[local-name()='datasets']", "*[local-name()='data']"]
    parts += [f"*[local-name()='{name}'][{int(index) + 1}]" for name, index in steps]
    return "string(/" + "/".join(parts) + ")"


# Between the answers of one xmllint run; no value the check writes holds it.
SEPARATOR = "\u241e"


def data_values(packet_file, xpaths):
    """What xmllint --xpath gives for each expression, from one run over the packet (a run per
    field cost most of this check). None for each when the answers cannot be told apart."""
    if not xpaths:
        return []
    if len(xpaths) == 1:
        return [run(["xmllint", "--xpath", xpaths[0], packet_file]).stdout]
    joined = "concat(" + f", '{SEPARATOR}', ".join(xpaths) + ")"
    got = run(["xmllint", "--xpath", joined, packet_file]).stdout.split(SEPARATOR)
    return got if len(got) == len(xpaths) else [None] * len(xpaths)


def xml_unescape(text):
    return (text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&apos;", "'")
            .replace("&#39;", "'").replace("&amp;", "&"))


def canonical(text, names):
    """The packet with every filled element emptied, so only the rest compares."""
    for name in names:
        n = re.escape(name)
        text = re.sub(rf"<({n})(\s[^<>]*?)?(?:/>|>[^<]*</{n}>)", lambda m: f"<{m.group(1)}{m.group(2) or ''}/>", text)
    return text


def untouched_outside(before, after, names):
    a, b = canonical(before, names), canonical(after, names)
    added = re.compile(r"^(\s*<(" + "|".join(map(re.escape, names)) + r")/>\s*)+$") if names else None
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if tag == "equal":
            continue
        if tag == "insert" and added and added.match(b[j1:j2]):
            continue
        return f"{tag} {a[i1:i2][:60]!r} -> {b[j1:j2][:60]!r}"
    return None


def main():
    tool, fixtures, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    seed = int(sys.argv[sys.argv.index("--seed") + 1]) if "--seed" in sys.argv else 1
    keep = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
    for need in ("qpdf", "xmllint", "pdfinfo"):
        if not shutil.which(need):
            print(f"skipped: no {need}")
            return 77
    try:
        import pikepdf  # noqa: F401
    except ImportError:
        print("skipped: no pikepdf")
        return 77
    rng = random.Random(seed)
    scratch = tempfile.TemporaryDirectory()
    src = os.path.join(scratch.name, "in")
    out_dir = keep or os.path.join(scratch.name, "out")
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run([fixtures, src, "--count", str(count + count // 4 + 5), "--seed", str(seed), "--peer-readable"],
                   check=True, stdout=subprocess.DEVNULL)
    faults = collections.Counter()
    counts = collections.Counter()

    def fault(kind, text):
        faults[kind] += 1
        print(text)

    for name in sorted(os.listdir(src)):
        if not name.endswith(".pdf") or counts["forms"] >= count:
            continue
        pdf = os.path.join(src, name)
        out = os.path.join(out_dir, name)
        listed = json.loads(run([tool, "xfa-fields", pdf, "--json"], check=True).stdout)["fields"]
        first = {}
        for f in listed:
            first.setdefault(f["somPath"], f)
        # What a user can fill: a field that shows, is open and of a fillable kind.
        chosen = [f for f in listed if first[f["somPath"]] is f and not f["readOnly"] and f["fieldType"] in FILLABLE
                  and not f["hidden"] and f["page"] is not None and (f["fieldType"] != "RadioGroup" or f["options"])]
        binds = template_binds(pdf[:-4] + ".xdp")
        if not chosen:
            counts["forms without fillable fields"] += 1
            continue
        args = [tool, "xfa-fill", pdf, "--out", out]
        for f in chosen:
            flag, value = random_value(rng, f)
            args += [flag, f"{f['somPath']}={value}"]
        filled = run(args)
        if filled.returncode != 0:
            fault("xfa-fill", f"{name}: xfa-fill failed: {filled.stderr.strip()}")
            continue
        result = json.loads(filled.stdout)
        counts["forms"] += 1
        counts["fields filled"] += len(chosen)
        counts["datasets " + result["datasets"]] += 1
        counts["form packet edits"] += result["formEdits"]
        stored = {r["name"]: r for r in result["fields"]}

        check = run(["qpdf", "--check", out])
        if check.returncode != 0:
            fault("qpdf", f"{name}: qpdf --check {check.returncode}: {check.stdout.strip()[-200:]}")
        if not re.search(r"^Form:\s+XFA$", run(["pdfinfo", out]).stdout, re.M):
            fault("pdfinfo", f"{name}: pdfinfo no longer says Form: XFA")

        packet = datasets_text(out, out_dir)
        packet_file = os.path.join(scratch.name, "datasets.xml")
        with open(packet_file, "w", encoding="utf-8") as fh:
            fh.write(packet or "")
        if not packet or run(["xmllint", "--noout", packet_file]).returncode != 0:
            fault("xmllint", f"{name}: datasets packet is not XML")
        else:
            followed = []
            for f in chosen:
                xpath = data_xpath(f["somPath"], binds)
                if not stored[f["somPath"]]["persisted"] or f["bindNone"] or not xpath:
                    counts["values kept out of the data or bound by a ref not followed here"] += 1
                else:
                    followed.append((f, xpath))
            for (f, _), got in zip(followed, data_values(packet_file, [x for _, x in followed])):
                r = stored[f["somPath"]]
                if got is None:
                    fault("xpath", f"{name}: {f['somPath']}: xmllint gave no answer for {r['value']!r}")
                elif got.rstrip("\n") != r["value"].rstrip("\n"):
                    fault("xpath", f"{name}: {f['somPath']}: data holds {got!r}, stored {r['value']!r}")
                else:
                    counts["data nodes checked"] += 1
            if result["datasets"] == "patched":
                before = datasets_text(pdf, out_dir)
                names = set()
                for f in chosen:
                    leaf = f["somPath"].rsplit(".", 1)[-1].split("[")[0]
                    names.add(leaf)
                    names.update(ref[2:] for match, ref in binds.get(leaf, []) if match == "dataRef" and ref)
                names = sorted(names)
                where = untouched_outside(before, packet, names)
                if where:
                    fault("bytes", f"{name}: datasets changed outside the filled elements: {where}")
                else:
                    counts["packets unchanged outside the filled elements"] += 1

        reread = {f["somPath"]: f for f in json.loads(run([tool, "xfa-fields", out, "--json"], check=True).stdout)["fields"]}
        for f in chosen:
            want = stored[f["somPath"]]["value"]
            have = reread.get(f["somPath"], {}).get("value")
            if f["bindNone"]:
                # Kept in the form packet only, which the list does not read values from.
                counts["bind-none values not relisted"] += 1
                continue
            if have != want and f["fieldType"] == "RadioGroup" and f["value"] == "" and have == "":
                # The list never showed this group's stored choice either (items that are not text).
                counts["radio groups the list shows no choice of, before and after"] += 1
                continue
            if have != want:
                fault("xfa-fields", f"{name}: {f['somPath']}: listed {have!r} after the fill, stored {want!r}")

    peer = run([sys.executable, os.path.join(HERE, "compare-fields.py"), tool, out_dir])
    if peer.returncode == 77:
        counts["pdf.js peer skipped"] += 1
    elif peer.returncode != 0:
        fault("pdf.js", "pdf.js peer: " + peer.stdout.strip())
    else:
        counts["pdf.js peer agreed"] += 1
    print("pdf.js peer:", peer.stdout.strip().splitlines()[-1] if peer.stdout.strip() else peer.stderr.strip())
    print(f"summary: {dict(counts)}; disagreements {dict(faults)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
