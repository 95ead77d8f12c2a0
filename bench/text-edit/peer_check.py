"""What the peer-tool checks of this folder share: running a tool, and the
loop over FILE:PAGE arguments that prints one JSON line per page and a
summary, failing when a page failed. A peer that is not installed makes the
run say so and end skipped (exit 77): a check that could not run never
passes."""
import json
import shutil
import subprocess
import sys
from pathlib import Path

SKIPPED = 77


class MissingPeer(Exception):
    """A peer tool or module is not installed."""


def require_module(name):
    try:
        __import__(name)
    except ImportError as e:
        raise MissingPeer(f"python3 module {name} is not installed") from e


def run(cmd, check=True):
    if not shutil.which(str(cmd[0])):
        raise MissingPeer(f"{cmd[0]} is not installed")
    r = subprocess.run([str(c) for c in cmd], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, cmd))}: {r.stderr.strip()[:300]}")
    return r


def qpdf_clean(pdf):
    q = run(["qpdf", "--check", pdf], check=False)
    return q.returncode == 0 and "WARNING" not in q.stdout + q.stderr


def finish(result, problems):
    """The page's result with its verdict and, when it failed, why."""
    result["ok"] = not problems
    if problems:
        result["why"] = "; ".join(problems)
    return result


def main_over_pages(check_page):
    """argv: TOOL OUTDIR FILE:PAGE ...; check_page(tool, outdir, pdf, page) gives a dict with "ok"."""
    tool, outdir = sys.argv[1], Path(sys.argv[2])
    outdir.mkdir(parents=True, exist_ok=True)
    failed = 0
    for spec in sys.argv[3:]:
        pdf, page = spec.rsplit(":", 1)
        try:
            result = check_page(tool, outdir, pdf, int(page))
        except MissingPeer as e:
            print(f"skipped: {e}")
            return SKIPPED
        except Exception as e:  # a peer tool failing counts as a failed page
            result = {"page": int(page), "ok": False, "why": str(e)}
        result["file"] = pdf
        failed += not result["ok"]
        print(json.dumps(result), flush=True)
    print(f"pages: {len(sys.argv) - 3}, failed: {failed}")
    return 1 if failed else 0
