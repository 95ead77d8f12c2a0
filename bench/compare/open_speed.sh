#!/usr/bin/env bash
# Whole-process time to open a document and count its pages, one thread:
# `folivane-tool info FILE` against `mutool info`, `mutool pages`,
# `qpdf --show-npages` and `pdfinfo`, plus the bare start-up of each program
# (`folivane-tool version`, `mutool -v`, `qpdf --version`, `pdfinfo -v`).
#
# Each command runs --runs times after --warmup runs; the commands of one
# document take turns run by run, so a burst of load elsewhere hits all of
# them alike. A run is spawned directly (no shell) with its output thrown
# away; wall time and CPU time (user + system, from wait4) are kept and the
# median of each is reported. Runs that fail count as "-" and leave that
# command out for the document (damaged variants make some peers fail).
#
# Prints one line per document with the median wall times (ms), the fastest
# peer and our time divided by its; then, over the documents, the median of
# that ratio and of the ratio against each peer (wall and CPU), and the times
# on the median document (by the fastest peer's time).
#
#   bench/compare/open_speed.sh [--tool PATH] [--runs N] [--warmup N] [--cpu N] [--out DIR] [FOLDER|PDF...]
#
# FOLDER defaults to ${FOLIVANE_CORPUS}/real and ${FOLIVANE_CORPUS}/derived; passwords of
# the derived encrypted variants come from derived/index.tsv. --runs defaults
# to 15, --warmup to 2; --cpu pins every command to that CPU (taskset).
# The per-run table is kept in DIR/open_speed.tsv (default /tmp/compare-open-speed).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
runs=15
warmup=2
cpu=""
out=/tmp/compare-open-speed
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real ${FOLIVANE_CORPUS}/derived)
. "$here/lib.sh"
find_folivane_tool
for cmd in mutool qpdf pdfinfo python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
[ -z "$cpu" ] || command -v taskset >/dev/null || { echo "taskset is not installed" >&2; exit 1; }
mkdir -p "$out"

docs=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do docs+=("$f"); done < <(find "$input" -name '*.pdf' | sort)
  else
    docs+=("$input")
  fi
done
[ ${#docs[@]} -gt 0 ] || { echo "no PDF files found" >&2; exit 1; }

printf '%s\n' "${docs[@]}" > "$out/documents.txt"
python3 - "$tool" "$runs" "$warmup" "$cpu" "$out" <<'PY'
import os, shutil, statistics, sys, time

tool, runs, warmup, cpu, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
docs = [l.rstrip("\n") for l in open(os.path.join(out, "documents.txt"), encoding="utf-8") if l.strip()]

# Passwords of the derived variants, keyed by absolute path.
passwords = {}
corpus = os.environ["FOLIVANE_CORPUS"]
index = os.path.join(corpus, "derived", "index.tsv")
if os.path.exists(index):
    for line in open(index, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        parts = line.rstrip("\n").split("\t")
        if len(parts) >= 4 and parts[3]:
            passwords[os.path.join(corpus, parts[0])] = parts[3]

prefix = ["taskset", "-c", cpu] if cpu else []
resolved = {}
def which(name):
    if name not in resolved:
        resolved[name] = shutil.which(name) or name
    return resolved[name]

def commands(doc):
    pw = passwords.get(doc)
    return {
        "ours": [tool, "info", doc] + (["--password", pw] if pw else []),
        "mutool info": [which("mutool"), "info"] + (["-p", pw] if pw else []) + [doc],
        "mutool pages": [which("mutool"), "pages"] + (["-p", pw] if pw else []) + [doc],
        "qpdf": [which("qpdf"), "--show-npages"] + ([f"--password={pw}"] if pw else []) + [doc],
        "pdfinfo": [which("pdfinfo")] + (["-upw", pw] if pw else []) + [doc],
    }

PEERS = ["mutool info", "mutool pages", "qpdf", "pdfinfo"]
NAMES = ["ours"] + PEERS
devnull = os.open(os.devnull, os.O_WRONLY)
file_actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]

def run_once(argv, ok_codes=(0,)):
    argv = prefix + argv
    t = time.perf_counter()
    pid = os.posix_spawn(argv[0] if os.path.isabs(argv[0]) else which(argv[0]), argv, os.environ,
                         file_actions=file_actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - t
    ok = os.waitstatus_to_exitcode(status) in ok_codes
    return ok, wall, usage.ru_utime + usage.ru_stime

def measure(cmds):
    """Median wall and CPU seconds per command; None when a run failed."""
    for _ in range(warmup):
        for argv in cmds.values():
            run_once(argv)
    walls = {k: [] for k in cmds}
    cpus = {k: [] for k in cmds}
    failed = set()
    for _ in range(runs):
        for k, argv in cmds.items():
            if k in failed:
                continue
            # qpdf exits 3 when it succeeded with warnings (repaired files).
            ok, wall, cpu_s = run_once(argv, (0, 3) if k == "qpdf" else (0,))
            if not ok:
                failed.add(k)
                continue
            walls[k].append(wall)
            cpus[k].append(cpu_s)
    return {k: None if k in failed else (statistics.median(walls[k]), statistics.median(cpus[k])) for k in cmds}

def ms(v):
    return f"{'-':>7}" if v is None else f"{v * 1000:7.2f}"

print(f"load average: {open('/proc/loadavg').read().split()[:3]}")
startup = measure({
    "ours": [tool, "version"],
    "mutool": [which("mutool"), "-v"],
    "qpdf": [which("qpdf"), "--version"],
    "pdfinfo": [which("pdfinfo"), "-v"],
})
print("== start-up alone (median wall ms / cpu ms): " +
      ", ".join(f"{k} {ms(v[0]).strip()} / {ms(v[1]).strip()}" if v else f"{k} -" for k, v in startup.items()))
print()
print(f"{'document':<56} {'ours':>7} {'mu.info':>7} {'mu.pages':>8} {'qpdf':>7} {'pdfinfo':>7}  {'fastest':<12} {'ratio':>5}")

rows = []
with open(os.path.join(out, "open_speed.tsv"), "w", encoding="utf-8") as tsv:
    tsv.write("document\t" + "\t".join(f"{n} wall ms\t{n} cpu ms" for n in NAMES) + "\n")
    for doc in docs:
        res = measure(commands(doc))
        rows.append((doc, res))
        tsv.write(doc + "\t" + "\t".join(
            "-\t-" if res[n] is None else f"{res[n][0]*1000:.3f}\t{res[n][1]*1000:.3f}" for n in NAMES) + "\n")
        peers = {p: res[p] for p in PEERS if res[p] is not None}
        fastest = min(peers, key=lambda p: peers[p][0]) if peers else None
        ratio = "-" if fastest is None or res["ours"] is None else f"{res['ours'][0] / peers[fastest][0]:5.2f}"
        name = doc.replace(corpus + "/", "")
        print(f"{name[-56:]:<56} {ms(res['ours'] and res['ours'][0])} {ms(res['mutool info'] and res['mutool info'][0])}"
              f" {ms(res['mutool pages'] and res['mutool pages'][0]):>8} {ms(res['qpdf'] and res['qpdf'][0])}"
              f" {ms(res['pdfinfo'] and res['pdfinfo'][0])}  {fastest or '-':<12} {ratio:>5}", flush=True)

def summary(label, subset):
    print()
    print(f"== {label}: {len(subset)} documents")
    for idx, kind in ((0, "wall"), (1, "cpu")):
        best_ratios = []
        per_peer = {p: [] for p in PEERS}
        for _, res in subset:
            if res["ours"] is None:
                continue
            peers = {p: res[p][idx] for p in PEERS if res[p] is not None and res[p][idx] > 0}
            if not peers:
                continue
            best_ratios.append(res["ours"][idx] / min(peers.values()))
            for p, v in peers.items():
                per_peer[p].append(res["ours"][idx] / v)
        if not best_ratios:
            continue
        parts = [f"fastest peer {statistics.median(best_ratios):.2f} (n={len(best_ratios)}, "
                 f"ours faster on {sum(r <= 1.0 for r in best_ratios)})"]
        parts += [f"{p} {statistics.median(v):.2f}" for p, v in per_peer.items() if v]
        print(f"  median ratio ours/peer ({kind}): " + ", ".join(parts))
    # The median document by the fastest peer's wall time.
    ranked = sorted((min(res[p][0] for p in PEERS if res[p] is not None), doc, res)
                    for doc, res in subset if res["ours"] is not None and any(res[p] is not None for p in PEERS))
    if ranked:
        _, doc, res = ranked[len(ranked) // 2]
        print(f"  median document {doc.replace(corpus + '/', '')}: " +
              ", ".join(f"{n} {ms(res[n][0]).strip()} ms" for n in NAMES if res[n] is not None))
    failed = [doc for doc, res in subset if res["ours"] is None]
    if failed:
        print(f"  ours failed on {len(failed)}: " + ", ".join(d.replace(corpus + '/', '') for d in failed[:8]))

summary("all", rows)
real = [r for r in rows if "/real/" in r[0]]
derived = [r for r in rows if "/derived/" in r[0]]
if real and derived:
    summary("real", real)
    summary("derived", derived)
print(f"\nload average after: {open('/proc/loadavg').read().split()[:3]}")
PY
