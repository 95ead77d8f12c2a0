"""What the comparisons with the pdf.js XFA peer (tests/xfa-peer) share: where
the peer's script is, and a visible skip (exit 77) when it is not installed."""
import argparse
import os
import shutil
import sys


def peer_script_or_skip(source):
    """The path of tests/xfa-peer/xfa-peer.mjs under SOURCE; exits 77 without Node or the peer's packages."""
    peer_dir = os.path.join(source, 'tests', 'xfa-peer')
    if not shutil.which('node') or not os.path.exists(
            os.path.join(peer_dir, 'node_modules', 'pdfjs-dist', 'legacy', 'build', 'pdf.mjs')):
        print('skipped: the pdf.js peer is not installed (scripts/setup installs it)')
        sys.exit(77)
    return os.path.join(peer_dir, 'xfa-peer.mjs')


def fixture_comparison_args(count, seed):
    """The arguments of a comparison over generated fixtures: FOLIVANE_TOOL XFA_FIXTURES SOURCE_DIR [--count N]
    [--seed S], and the peer's script (or the skip)."""
    ap = argparse.ArgumentParser()
    ap.add_argument('tool')
    ap.add_argument('fixtures')
    ap.add_argument('source')
    ap.add_argument('--count', type=int, default=count)
    ap.add_argument('--seed', type=int, default=seed)
    args = ap.parse_args()
    return args, peer_script_or_skip(args.source)


def finish(failures, summary, ok):
    """Prints the first 30 disagreements, the summary and the verdict, and exits with it."""
    for f in failures[:30]:
        print('FAIL:', f)
    print(summary)
    print('1 passed, 0 failed' if ok else '0 passed, 1 failed')
    sys.exit(0 if ok else 1)
