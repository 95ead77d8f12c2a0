#!/usr/bin/python3
"""The trainer writes the same bytes from the same tables and seed: the row
boundary model trained on the committed table of 5,000 stand-in rows
(tests/fixtures/learned/train, made by toy_tables.py) with nthread 2 and
with nthread 1 must both be the committed model file.

    test_determinism.py            exit 0 when both match, 1 otherwise, 77 without python3-xgboost
    test_determinism.py --write    rewrites the committed model and its margins fixture

The committed model is also the C++ test's trained example: the generated
evaluator must give reference.py's margins on it, bit for bit.
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "fixtures", "learned", "train"))
MODEL = "table_row_boundary"
SEED = 263
ORIGIN = "stand-in rows of tools/learned/toy_tables.py (no document), the trainer's determinism check"

try:
    import xgboost  # noqa: F401
except ImportError:
    print("test_determinism.py: python3-xgboost missing: skipped")
    sys.exit(77)


def train(data, out, nthread):
    env = dict(os.environ, OMP_NUM_THREADS="2")
    run = subprocess.run([sys.executable, os.path.join(HERE, "train.py"), MODEL, "--data", data, "--seed",
                          str(SEED), "--out", out, "--nthread", str(nthread), "--origin", ORIGIN], env=env, capture_output=True, text=True)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    return run.returncode


def main():
    expected = os.path.join(FIXTURE, MODEL + ".model")
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        os.mkdir(data)
        shutil.copy(os.path.join(FIXTURE, "manifest.tsv"), data)
        for ext in (".npy", ".tsv"):
            with gzip.open(os.path.join(FIXTURE, MODEL + ext + ".gz"), "rb") as f, \
                    open(os.path.join(data, MODEL + ext), "wb") as g:
                shutil.copyfileobj(f, g)
        outs = {}
        for nthread in (2, 1):
            outs[nthread] = os.path.join(tmp, f"nthread{nthread}.model")
            if train(data, outs[nthread], nthread) != 0:
                print(f"test_determinism.py: training with nthread {nthread} failed")
                return 1
        if "--write" in sys.argv:
            shutil.copy(outs[2], expected)
            subprocess.run([sys.executable, os.path.join(HERE, "exported_margins.py"), expected,
                            os.path.join(FIXTURE, MODEL + ".margins")], check=True)
        with open(expected, "rb") as f:
            want = f.read()
        bad = 0
        for nthread, path in outs.items():
            with open(path, "rb") as f:
                got = f.read()
            same = got == want
            bad += not same
            print(f"nthread {nthread}: {'the same bytes as' if same else 'DIFFERS from'} {expected}")
        return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
