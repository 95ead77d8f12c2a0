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

# How long a whole write takes, and how much of it is opening and editing
# before any copy is written: the kills are spread over the writing part
# (with a margin on both sides), where a torn slot could arise.
start = time.monotonic()
subprocess.run(writer, env=env, capture_output=True, check=True)
whole = time.monotonic() - start
start = time.monotonic()
subprocess.run(writer[:writer.index("--write-recovery")] + writer[writer.index("--write-recovery") + 1:], env=env,
               capture_output=True, check=True)
before = time.monotonic() - start
for entry in json.loads(subprocess.run([exe, "invoke", "pending_recoveries", "{}"], env=env,
                                       capture_output=True).stdout)["ok"]:
    subprocess.run([exe, "invoke", "discard_recovery", json.dumps({"slot": entry["slot"]})], env=env,
                   capture_output=True)
low, high = 0.9 * before, 1.1 * whole
random.seed(7)
bad = 0
checked = 0
for n in range(args.runs):
    p = subprocess.Popen(writer, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    delay = random.uniform(low, high)
    time.sleep(delay)
    p.send_signal(signal.SIGKILL)
    p.wait()
    # Every slot that has a record must read as JSON, whether or not it is
    # offered: a torn record would be a slot lost silently.
    slots = os.path.join(root, "slots")
    for name in sorted(os.listdir(slots)) if os.path.isdir(slots) else []:
        record = os.path.join(slots, name, "record.json")
        if os.path.exists(record):
            try:
                json.load(open(record))
            except ValueError:
                bad += 1
                print(f"run {n}: slot {name} has a record that does not read", flush=True)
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
print(f"{args.runs} kills between {low:.2f}s and {high:.2f}s (open and edit {before:.2f}s, whole run {whole:.2f}s), "
      f"{checked} pending slots checked, {bad} bad")
shutil.rmtree(scratch, ignore_errors=True)
sys.exit(1 if bad else 0)
