"""Where the real-document corpus (real/, derived/) is, for the checks that read it.

FOLIVANE_CORPUS names it (CTest passes the build's setting); without it, the
folder `corpus` beside the source tree. A check that needs a corpus file that
is not there exits SKIPPED once its other cases ran: a failure among them
still fails, and a missing file never counts as a pass.
"""

import os
from pathlib import Path

SKIPPED = 77
SOURCE = Path(__file__).resolve().parents[1]


def corpus_root():
    return Path(os.environ.get("FOLIVANE_CORPUS") or SOURCE.parent / "corpus")


def outcome(ok, missing):
    """The exit status: 1 on a failure, else SKIPPED when a corpus file was missing, else 0."""
    if not ok:
        return 1
    if missing:
        print(f"skipped: not in the corpus at {corpus_root()} (FOLIVANE_CORPUS): " + ", ".join(str(m) for m in missing))
        return SKIPPED
    return 0
