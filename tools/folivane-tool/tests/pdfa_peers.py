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


def preflight_classpath():
    """Preflight's class path; None when it is not installed."""
    paths = [f"/usr/share/java/{j}.jar" for j in PREFLIGHT_JARS]
    if shutil.which("java") is None or not all(os.path.exists(p) for p in paths):
        return None
    return ":".join(paths)


def preflight_run(pdf):
    """One Preflight run on a file as PDF/A-1b: (its error codes, its exit
    status); None when Preflight is not installed."""
    classpath = preflight_classpath()
    if classpath is None:
        return None
    r = run("java", *PREFLIGHT_JVM, "-cp", classpath, "org.apache.pdfbox.preflight.Validator_A1b", "xml", pdf)
    return re.findall(r"<code>([^<]*)</code>", r.stdout.decode("utf-8", "replace")), r.returncode


def preflight_codes(pdf):
    """Preflight's error codes for a file as PDF/A-1b; None when it is not installed."""
    result = preflight_run(pdf)
    return None if result is None else result[0]


_queued = []
_queue_dir = None


def preflight_later(pdfs, then):
    """Preflight's (codes, exit status) for each of `pdfs`, handed as a list
    to `then` (None when Preflight is not installed) by preflight_pending().
    A Java start costs more processor time than the validation of a small
    file, so the files queued are validated by one JVM. Each file is copied
    at once: what is validated is the file as it is now, even if its name
    is written again before the run."""
    global _queue_dir
    if _queue_dir is None:
        import atexit
        import tempfile
        _queue_dir = tempfile.mkdtemp(prefix="preflight-queue-")
        # Gone even when a part fails before the queue is validated.
        atexit.register(shutil.rmtree, _queue_dir, True)
    copies = []
    for pdf in pdfs:
        # Plain names: the group report names each file, unescaped here.
        copy = os.path.join(_queue_dir, f"q{len(_queued):04d}-{len(copies)}.pdf")
        shutil.copyfile(pdf, copy)
        copies.append(copy)
    _queued.append((copies, then))


def preflight_group(pdfs):
    """Preflight's (codes, exit status) for each file (distinct names), from
    one JVM in its group mode; a file whose report is missing or tells of an
    exception is validated again alone, so that each result is the one a run
    of its own gives. None when Preflight is not installed."""
    classpath = preflight_classpath()
    if classpath is None:
        return None
    if not pdfs:
        return []
    import tempfile
    results = {}
    with tempfile.TemporaryDirectory(prefix="preflight-group-") as work:
        listing = os.path.join(work, "files.txt")
        with open(listing, "w") as f:
            f.write("".join(p + "\n" for p in pdfs))
        run("java", *PREFLIGHT_JVM, "-cp", classpath, "org.apache.pdfbox.preflight.Validator_A1b", "xml", "group",
            listing)
        report = listing + ".preflight.xml"
        xml = open(report, encoding="utf-8", errors="replace").read() if os.path.exists(report) else ""
    for name, body in re.findall(r'<preflight name="([^"]*)">(.*?)</preflight>', xml, re.S):
        if "<isValid" in body and "<exceptionThrown>" not in body:
            results[name] = (re.findall(r"<code>([^<]*)</code>", body), 0)
    return [results[os.path.basename(p)] if os.path.basename(p) in results else preflight_run(p) for p in pdfs]


def preflight_pending():
    """Validates every file queued by preflight_later and calls each `then`."""
    global _queue_dir
    queued = list(_queued)
    _queued.clear()
    everything = [p for copies, _ in queued for p in copies]
    results = preflight_group(everything)
    if _queue_dir is not None:
        shutil.rmtree(_queue_dir, ignore_errors=True)
        _queue_dir = None
    at = 0
    for copies, then in queued:
        then(None if results is None else results[at:at + len(copies)])
        at += len(copies)


def finish():
    preflight_pending()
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
