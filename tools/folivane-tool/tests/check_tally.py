"""What the office export checks (docx, pptx, xlsx) share: a visible skip
(exit 77) when a reader is missing, the tally of checks, a scratch folder
that is also LibreOffice's home, and the closing line with the verdict."""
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


def finish(work):
    """Removes WORK, prints the tally and exits with the verdict."""
    shutil.rmtree(work, ignore_errors=True)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)
