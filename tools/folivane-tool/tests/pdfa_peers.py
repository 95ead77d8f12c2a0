"""What the PDF/A conversion checks share: the failure list, running
folivane-tool and the peers, and PDFBox Preflight's codes."""
import json
import os
import re
import shutil
import subprocess
import sys

failures = []
PREFLIGHT_JARS = ["preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging", "javax.activation", "jaxb-api"]
# One small file a run, done within a second: the default JVM starts its
# optimising compiler and a parallel collector's threads for it, twice the
# processor time of the client compiler and one collector thread for the
# same codes.
PREFLIGHT_JVM = ["-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-Xshare:auto"]


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run(args, capture_output=True, check=False)


def convert(tool, src, dst, level, *extra, conforming=True):
    """`pdfa-convert`, its report as a dictionary (empty warnings when none).
    `conforming=False` for a source with what the level forbids and the
    converter keeps (transparency at 1b): the copy is written but the run
    exits 3 with the validator's verdict on standard error."""
    r = run(tool, "pdfa-convert", src, dst, "--level", level, *extra)
    err = r.stderr.decode("utf-8", "replace")
    if conforming:
        check(r.returncode == 0, f"pdfa-convert {os.path.basename(src)} {level}: {err[:300]}")
    else:
        check(r.returncode == 3 and '"error":"conformance"' in err and os.path.exists(dst),
              f"pdfa-convert {os.path.basename(src)} {level}: a copy that does not conform: exit {r.returncode}, {err[:300]}")
    try:
        return json.loads(r.stdout.decode().strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"warnings": []}


def preflight_codes(pdf):
    """Preflight's error codes for a file as PDF/A-1b; None when it is not installed."""
    paths = [f"/usr/share/java/{j}.jar" for j in PREFLIGHT_JARS]
    if shutil.which("java") is None or not all(os.path.exists(p) for p in paths):
        return None
    r = run("java", *PREFLIGHT_JVM, "-cp", ":".join(paths), "org.apache.pdfbox.preflight.Validator_A1b", "xml", pdf)
    return re.findall(r"<code>([^<]*)</code>", r.stdout.decode("utf-8", "replace"))


def finish():
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print("all checks passed")


NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def japan1_program(text, cmap_files):
    """A bare CID-keyed CFF of the text's glyphs, cut from Noto Sans CJK JP
    and numbered by the Adobe-Japan1 CIDs the CMap files give their UTF-16
    codes (the first file that maps a character wins)."""
    import io
    from fontTools import subset as ftsubset
    from fontTools.ttLib import TTFont
    cids = {}
    code_of = {c: int(c.encode("utf-16-be").hex(), 16) for c in text}
    for cmap_file in cmap_files:
        body = open(cmap_file, encoding="latin-1").read()
        for block in re.findall(r"begincidrange(.*?)endcidrange", body, re.S):
            for lo, hi, cid in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+)", block):
                for c in text:
                    if c not in cids and int(lo, 16) <= code_of[c] <= int(hi, 16):
                        cids[c] = int(cid) + code_of[c] - int(lo, 16)
        for block in re.findall(r"begincidchar(.*?)endcidchar", body, re.S):
            for code, cid in re.findall(r"<([0-9a-fA-F]+)>\s*(\d+)", block):
                for c in text:
                    if c not in cids and code_of[c] == int(code, 16):
                        cids[c] = int(cid)
    face = TTFont(NOTO_CJK, fontNumber=0)
    cmap = face.getBestCmap()
    options = ftsubset.Options()
    options.layout_features = []
    options.desubroutinize = True
    subsetter = ftsubset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(face)
    cff = face["CFF "].cff
    top = cff.topDictIndex[0]
    rename = {".notdef": ".notdef", **{cmap[ord(c)]: f"cid{cid:05d}" for c, cid in cids.items()}}
    # Glyphs the subsetter keeps beside the text's (a variant of 。) get CIDs no text here uses.
    for k, n in enumerate(n for n in top.charset if n not in rename):
        rename[n] = f"cid{65000 + k:05d}"
    top.CharStrings.charStrings = {rename[n]: top.CharStrings.charStrings[n] for n in top.charset}
    top.charset = [rename[n] for n in top.charset]
    top.ROS = ("Adobe", "Japan1", 6)
    out = io.BytesIO()
    cff.compile(out, face)
    return out.getvalue()
