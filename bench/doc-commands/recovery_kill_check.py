#!/usr/bin/env python3
"""Kills folivane-tool at random moments while it writes recovery copies of
a large document and checks, after every kill, that each pending slot has a
readable record and a document.pdf that passes qpdf --check.

Usage: recovery_kill_check.py [--build build/ci] [--runs 200] FILE.pdf
(HOME, XDG_STATE_HOME and TMPDIR point at a scratch folder for the run.)
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ap = argparse.ArgumentParser()
ap.add_argument("--build", default="build/ci")
ap.add_argument("--runs", type=int, default=200)
ap.add_argument("file")
args = ap.parse_args()
exe = os.path.abspath(os.path.join(args.build, "bin", "folivane-tool"))
scratch = tempfile.mkdtemp(prefix="recovery-kill-")
for d in ("home/Documents", "tmp"):
    os.makedirs(os.path.join(scratch, d))
env = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_STATE_HOME=os.path.join(scratch, "state"),
           TMPDIR=os.path.join(scratch, "tmp"))
root = os.path.join(scratch, "state", "com.folivane.app", "recovery")
writer = [exe, "invoke", "--open", os.path.abspath(args.file), "--write-recovery",
          "rotate_pages", json.dumps({"pageIndices": [0], "rotation": 90})]

# How long a whole write takes, to spread the kills over it.
start = time.monotonic()
subprocess.run(writer, env=env, capture_output=True, check=True)
whole = time.monotonic() - start
random.seed(7)
bad = 0
checked = 0
for n in range(args.runs):
    p = subprocess.Popen(writer, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    delay = random.uniform(0, whole)
    time.sleep(delay)
    p.send_signal(signal.SIGKILL)
    p.wait()
    listed = subprocess.run([exe, "invoke", "pending_recoveries", "{}"], env=env, capture_output=True)
    pending = json.loads(listed.stdout)["ok"]
    for entry in pending:
        doc = os.path.join(root, "slots", entry["slot"], "document.pdf")
        r = subprocess.run(["qpdf", "--check", doc], capture_output=True)
        checked += 1
        if r.returncode not in (0, 3):
            bad += 1
            print(f"run {n}: slot {entry['slot']} fails qpdf --check", flush=True)
        subprocess.run([exe, "invoke", "discard_recovery", json.dumps({"slot": entry["slot"]})], env=env,
                       capture_output=True)
    print(f"run {n + 1}: killed after {delay:.2f}s, {len(pending)} pending slot(s) checked", flush=True)
print(f"{args.runs} kills over {whole:.2f}s writes, {checked} pending slots checked, {bad} bad")
shutil.rmtree(scratch, ignore_errors=True)
sys.exit(1 if bad else 0)
