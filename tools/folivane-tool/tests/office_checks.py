"""What the office export checks (docx, pptx, xlsx) share: a visible skip
(exit 77) when a reader is missing, the tally of checks, a scratch folder
that is also LibreOffice's home, PDF files of made objects, and the closing
line with the verdict."""
import os
import shutil
import sys
import tempfile

failures = []
checks = 0


def skip_without(*tools):
    """Exits 77 naming the first of TOOLS that is not on the path."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing")
            sys.exit(77)


def skip(what):
    """Exits 77 saying WHAT is missing (a Python module the caller failed to import)."""
    print(f"SKIP: {what} is missing")
    sys.exit(77)


def check(ok, what):
    global checks
    checks += 1
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def scratch(prefix):
    """A new scratch folder and an environment whose HOME is it, so LibreOffice
    keeps its profile there and not in the user's."""
    work = tempfile.mkdtemp(prefix=prefix)
    return work, dict(os.environ, HOME=work)


def pdf_bytes(objects, root):
    """A PDF file of the object bodies (numbered from 1) with a classic
    cross-reference table, object ROOT its catalog."""
    out = b"%PDF-1.7\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, root, xref)
    return out


def finish(work):
    """Removes WORK, prints the tally and exits with the verdict."""
    shutil.rmtree(work, ignore_errors=True)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)
