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


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run(args, capture_output=True, check=False)


def convert(tool, src, dst, level, *extra):
    """`pdfa-convert`, its report as a dictionary (empty warnings when none)."""
    r = run(tool, "pdfa-convert", src, dst, "--level", level, *extra)
    check(r.returncode == 0, f"pdfa-convert {os.path.basename(src)} {level}: {r.stderr.decode()[:300]}")
    try:
        return json.loads(r.stdout.decode().strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"warnings": []}


def preflight_codes(pdf):
    """Preflight's error codes for a file as PDF/A-1b; None when it is not installed."""
    paths = [f"/usr/share/java/{j}.jar" for j in PREFLIGHT_JARS]
    if shutil.which("java") is None or not all(os.path.exists(p) for p in paths):
        return None
    r = run("java", "-cp", ":".join(paths), "org.apache.pdfbox.preflight.Validator_A1b", "xml", pdf)
    return re.findall(r"<code>([^<]*)</code>", r.stdout.decode("utf-8", "replace"))


def finish():
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print("all checks passed")
