#!/usr/bin/env python3
"""Our speed beside the peers' on the same jobs, each pair in one run.

    bench/compare/side_by_side.py [--tool T] [--before T] [--runs N] [--cpu C]
                                  [--part text|docs|all] [--text-count 20]
                                  [--docs-count 5] [FOLDER...]

Every program runs pinned to one CPU (taskset -c C, default 3) and its CPU
time is read from the kernel (user + system of the child, os.wait4); the
programs of one document run in turn, RUNS times each (default 3), so swings
of the machine's load hit them alike, and the median run counts.

text: `folivane-tool text` (and the --before build when given) against
`mutool draw -F txt` and `pdftotext` on TEXT_COUNT documents with text: the 3
largest and the others spread evenly over the rest by size. Prints each
document's times and ratios, then the median ratio and the ratio of totals.

docs: on the DOCS_COUNT largest documents, the jobs of the document commands
against the peer doing the same job: full save (`rewrite`, and the --before
build's) against `qpdf IN OUT`; split, rotate, compress and image extraction
(`folivane-tool invoke`) against `qpdf --split-pages`, `qpdf --rotate=+90`,
`qpdf --object-streams=generate --compress-streams=y` and `mutool extract`;
wall and CPU time and output sizes.

FOLDER defaults to real/ and derived/ of the corpus (FOLIVANE_CORPUS).
Encrypted documents (those pdfinfo cannot open without a password) are
left out.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from corpus_location import corpus_root  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_timed(cmd, cpu, cwd=None, env=None):
    """(wall seconds, CPU seconds, exit status) of one pinned run."""
    start = time.perf_counter()
    proc = subprocess.Popen(["taskset", "-c", str(cpu)] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, cwd=cwd, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def median_runs(make_cmd, runs, cpu, before=None, env=None):
    """Median (wall, cpu) of RUNS runs; `before` runs ahead of each (not timed)."""
    walls, cpus = [], []
    status = 0
    for _ in range(runs):
        if before:
            before()
        wall, cpu_s, status = run_timed(make_cmd(), cpu, env=env)
        walls.append(wall)
        cpus.append(cpu_s)
    return statistics.median(walls), statistics.median(cpus), status


def pdfs(folders):
    out = []
    for folder in folders:
        for base, _, files in os.walk(folder):
            out += [os.path.join(base, f) for f in files if f.lower().endswith(".pdf")]
    return sorted(out, key=lambda p: (os.path.getsize(p), p))


def opens_plain(doc):
    return subprocess.run(["pdfinfo", doc], capture_output=True).returncode == 0


def has_text(doc):
    r = subprocess.run(["pdftotext", "-q", doc, "-"], capture_output=True)
    return any(not chr(b).isspace() for b in r.stdout[:4096])


def pick_text_documents(docs, count):
    usable = [d for d in docs if opens_plain(d) and has_text(d)]
    if len(usable) <= count:
        return usable
    largest = usable[-3:]
    rest = usable[:-3]
    k = count - 3
    spread = [rest[round(i * (len(rest) - 1) / max(k - 1, 1))] for i in range(k)]
    return sorted(set(spread + largest), key=lambda p: (os.path.getsize(p), p))


def ratio(a, b):
    return a / b if b > 0 else float("nan")


def text_part(args, docs):
    chosen = pick_text_documents(docs, args.text_count)
    print(f"## text: {len(chosen)} documents, CPU seconds (median of {args.runs}), CPU {args.cpu}")
    programs = [("ours", lambda d: [args.tool, "text", d])]
    if args.before:
        programs.append(("before", lambda d: [args.before, "text", d]))
    programs += [("mutool", lambda d: ["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", d]),
                 ("pdftotext", lambda d: ["pdftotext", "-q", d, "/dev/null"])]
    names = [n for n, _ in programs]
    print("\t".join(names + ["ours/mutool", "ours/pdftotext", "document"]))
    table = []
    for doc in chosen:
        row = {}
        for name, make in programs:
            _, cpu_s, _ = median_runs(lambda: make(doc), args.runs, args.cpu)
            row[name] = cpu_s
        table.append(row)
        cells = [f"{row[n]:.3f}" for n in names]
        cells += [f"{ratio(row['ours'], row['mutool']):.2f}", f"{ratio(row['ours'], row['pdftotext']):.2f}"]
        print("\t".join(cells + [os.path.relpath(doc, corpus_root())]), flush=True)
    for name in [n for n in names if n in ("ours", "before")]:
        for peer in ("mutool", "pdftotext"):
            med = statistics.median(ratio(r[name], r[peer]) for r in table)
            tot = ratio(sum(r[name] for r in table), sum(r[peer] for r in table))
            print(f"{name} / {peer}: median ratio {med:.2f}, total ratio {tot:.2f}")
    for name in names:
        print(f"total {name}: {sum(r[name] for r in table):.2f} s")


def docs_part(args, docs):
    chosen = [d for d in reversed(docs) if opens_plain(d)][:args.docs_count]
    print(f"## document commands: the {len(chosen)} largest documents, median of {args.runs}, CPU {args.cpu}")
    work = tempfile.mkdtemp(prefix="compare-side-")
    home = os.path.join(work, "home")
    out = os.path.join(home, "Documents")
    os.makedirs(out)
    env = dict(os.environ, HOME=home, TMPDIR=work, XDG_STATE_HOME=os.path.join(work, "state"))

    def fresh(path, make=False):
        def go():
            shutil.rmtree(path, ignore_errors=True)
            if os.path.exists(path):
                os.remove(path)
            if make:
                os.makedirs(path)
        return go

    def size(path):
        if os.path.isdir(path):
            return sum(os.path.getsize(os.path.join(b, f)) for b, _, fs in os.walk(path) for f in fs)
        return os.path.getsize(path) if os.path.exists(path) else 0

    def invoke(doc, command, payload, save=None):
        cmd = [args.tool, "invoke", "--open", doc]
        if save:
            cmd += ["--save", save]
        return cmd + [command, payload]

    o = lambda name: os.path.join(out, name)  # noqa: E731
    jobs = [
        ("full save", lambda d: [args.tool, "rewrite", d, o("save.pdf")], o("save.pdf"),
         lambda d: ["qpdf", d, o("save-qpdf.pdf")], o("save-qpdf.pdf"), False),
        ("split", lambda d: invoke(d, "split_into_pages", '{"outputDir":"%s"}' % o("pages")), o("pages"),
         lambda d: ["qpdf", "--split-pages", d, o("qpages/p.pdf")], o("qpages"), True),
        ("rotate", lambda d: invoke(d, "rotate_pages", '{"pageIndices":[0],"rotation":90}', o("rot.pdf")),
         o("rot.pdf"), lambda d: ["qpdf", "--rotate=+90:1", d, o("rot-qpdf.pdf")], o("rot-qpdf.pdf"), False),
        ("compress", lambda d: invoke(d, "compress_pdf", '{"outputPath":"%s"}' % o("small.pdf")), o("small.pdf"),
         lambda d: ["qpdf", "--object-streams=generate", "--compress-streams=y", d, o("small-qpdf.pdf")],
         o("small-qpdf.pdf"), False),
        ("images", lambda d: invoke(d, "extract_images", '{"outputDir":"%s"}' % o("img")), o("img"),
         lambda d: ["sh", "-c", f"cd {o('mimg')} && mutool extract '{d}'"], o("mimg"), True),
    ]
    if args.before:
        jobs.insert(1, ("full save (before)", lambda d: [args.before, "rewrite", d, o("save-b.pdf")],
                        o("save-b.pdf"), lambda d: ["qpdf", d, o("save-qpdf.pdf")], o("save-qpdf.pdf"), False))
    print("job\tours wall\tours cpu\tpeer wall\tpeer cpu\twall ratio\tours bytes\tpeer bytes\tinput bytes\tdocument")
    ratios = {}
    for doc in chosen:
        for name, ours, ours_out, peer, peer_out, peer_dir in jobs:
            ow, oc, ost = median_runs(lambda: ours(doc), args.runs, args.cpu, fresh(ours_out), env)
            pw, pc, pst = median_runs(lambda: peer(doc), args.runs, args.cpu,
                                      fresh(peer_out, make=peer_dir), env)
            flag = "" if ost == 0 else f" (ours exit {ost})"
            flag += "" if pst in (0, 3) else f" (peer exit {pst})"
            ratios.setdefault(name, []).append(ratio(ow, pw))
            print(f"{name}\t{ow:.2f}\t{oc:.2f}\t{pw:.2f}\t{pc:.2f}\t{ratio(ow, pw):.2f}\t{size(ours_out)}\t"
                  f"{size(peer_out)}\t{os.path.getsize(doc)}\t{os.path.relpath(doc, corpus_root())}{flag}",
                  flush=True)
    for name, rs in ratios.items():
        print(f"{name}: median wall ratio to the peer {statistics.median(rs):.2f}")
    shutil.rmtree(work, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tool", default=os.path.join(ROOT, "build/release/bin/folivane-tool"))
    p.add_argument("--before")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--cpu", type=int, default=3)
    p.add_argument("--part", choices=("text", "docs", "all"), default="all")
    p.add_argument("--text-count", type=int, default=20)
    p.add_argument("--docs-count", type=int, default=5)
    p.add_argument("folders", nargs="*", default=[str(corpus_root() / "real"), str(corpus_root() / "derived")])
    args = p.parse_args()
    for tool in [args.tool] + ([args.before] if args.before else []):
        if not os.access(tool, os.X_OK):
            sys.exit(f"no folivane-tool at {tool} (use --tool)")
    for cmd in ("taskset", "mutool", "pdftotext", "pdfinfo", "qpdf"):
        if not shutil.which(cmd):
            sys.exit(f"{cmd} is not installed")
    docs = pdfs(args.folders)
    if args.part in ("text", "all"):
        text_part(args, docs)
    if args.part in ("docs", "all"):
        docs_part(args, docs)


if __name__ == "__main__":
    main()
