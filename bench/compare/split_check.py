#!/usr/bin/env python3
"""Splits documents into pages with `folivane-tool invoke ... split_into_pages`
and with `qpdf --split-pages`, each pinned to one CPU, and checks every part
we wrote against independent readers.

    bench/compare/split_check.py [--tool T] [--cpu C] [--jobs N] [--every K] PDF...

Per document: wall and CPU time of both splits, their total bytes, and for
every K-th part (default every part): `qpdf --check` clean, one page by
`qpdf --show-npages`, `pdftotext` of the part equal to `pdftotext -f i -l i`
of the original, and (pikepdf) every outline item of the part either going
to the part's own page, going elsewhere than a page (a web link), or holding
items below it; every named destination going to the part's page. Prints
one line per document and the parts that failed a check.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def timed(cmd, cpu, env=None):
    start = time.perf_counter()
    proc = subprocess.Popen(["taskset", "-c", str(cpu)] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def text(cmd):
    return subprocess.run(cmd, capture_output=True).stdout


def target_page(pdf, dest):
    """The page object a destination (array, name or string) names, or None."""
    import pikepdf
    if isinstance(dest, (pikepdf.String, pikepdf.Name)):
        key = str(dest)
        try:
            tree = pikepdf.NameTree(pdf.Root.Names.Dests)
            dest = tree[key]
        except Exception:
            try:
                dest = pdf.Root.Dests[pikepdf.Name("/" + key.lstrip("/"))]
            except Exception:
                return None
    if isinstance(dest, pikepdf.Dictionary) and "/D" in dest:
        dest = dest.D
    if isinstance(dest, pikepdf.Array) and len(dest) > 0 and isinstance(dest[0], pikepdf.Dictionary):
        return dest[0]
    return None


def outline_faults(path):
    import pikepdf
    faults = []
    with pikepdf.open(path) as pdf:
        own = [p.obj.objgen for p in pdf.pages]
        if "/Names" in pdf.Root and "/Dests" in pdf.Root.Names:
            for key, dest in pikepdf.NameTree(pdf.Root.Names.Dests).items():
                page = target_page(pdf, dest)
                if page is None or page.objgen not in own:
                    faults.append(f"named destination {key} leads outside the part")
        if "/Outlines" not in pdf.Root:
            return faults
        seen = set()
        stack = [pdf.Root.Outlines.get("/First")]
        while stack:
            item = stack.pop()
            while item is not None and item.objgen not in seen:
                seen.add(item.objgen)
                dest = item.get("/Dest")
                if dest is None and "/A" in item and item.A.get("/S") == "/GoTo":
                    dest = item.A.D
                goes_elsewhere = dest is None and "/A" in item
                if "/First" in item:
                    stack.append(item.First)
                elif not goes_elsewhere:
                    page = target_page(pdf, dest) if dest is not None else None
                    if page is None or page.objgen not in own:
                        faults.append(f"outline item {item.get('/Title')} leads outside the part")
                item = item.get("/Next")
    return faults


def check_part(original, part, number):
    faults = []
    r = subprocess.run(["qpdf", "--check", part], capture_output=True, text=True)
    if r.returncode != 0:
        faults.append("qpdf --check: " + (r.stdout + r.stderr).strip().splitlines()[-1])
    r = subprocess.run(["qpdf", "--show-npages", part], capture_output=True, text=True)
    if r.stdout.strip() != "1":
        faults.append(f"qpdf --show-npages says {r.stdout.strip() or r.stderr.strip()}")
    want = text(["pdftotext", "-q", "-f", str(number), "-l", str(number), original, "-"])
    got = text(["pdftotext", "-q", part, "-"])
    if want != got:
        faults.append(f"text differs ({len(got)} bytes, the original page {len(want)})")
    try:
        faults += outline_faults(part)
    except Exception as e:  # a part pikepdf cannot read is a fault too
        faults.append(f"pikepdf: {e}")
    return number, faults


def size(folder):
    return sum(os.path.getsize(os.path.join(b, f)) for b, _, fs in os.walk(folder) for f in fs)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tool", default=os.path.join(ROOT, "build/release/bin/folivane-tool"))
    p.add_argument("--cpu", type=int, default=3)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--every", type=int, default=1)
    p.add_argument("pdfs", nargs="+")
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="split-check-")
    home = os.path.join(work, "home")
    docs = os.path.join(home, "Documents")
    os.makedirs(docs)
    env = dict(os.environ, HOME=home, TMPDIR=work, XDG_STATE_HOME=os.path.join(work, "state"))
    failed = 0
    print("document\tpages\tours wall\tours cpu\tqpdf wall\tqpdf cpu\twall ratio\tours bytes\tqpdf bytes\t"
          "parts checked\tparts failing")
    for original in args.pdfs:
        original = os.path.abspath(original)
        ours_dir, peer_dir = os.path.join(docs, "pages"), os.path.join(work, "qpages")
        for d in (ours_dir, peer_dir):
            shutil.rmtree(d, ignore_errors=True)
        os.makedirs(peer_dir)
        ow, oc, ost = timed([args.tool, "invoke", "--open", original, "split_into_pages",
                             '{"outputDir":"%s"}' % ours_dir], args.cpu, env)
        pw, pc, _ = timed(["qpdf", "--split-pages", original, os.path.join(peer_dir, "p.pdf")], args.cpu)
        count = len(os.listdir(ours_dir)) if os.path.isdir(ours_dir) else 0
        numbers = list(range(1, count + 1, args.every))
        bad = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for number, faults in pool.map(
                    lambda n: check_part(original, os.path.join(ours_dir, f"page_{n}.pdf"), n), numbers):
                if faults:
                    bad.append((number, faults))
        if ost != 0:
            bad.append((0, [f"split exit status {ost}"]))
        print(f"{os.path.basename(original)}\t{count}\t{ow:.2f}\t{oc:.2f}\t{pw:.2f}\t{pc:.2f}\t{ow / pw:.2f}\t"
              f"{size(ours_dir) if count else 0}\t{size(peer_dir)}\t{len(numbers)}\t{len(bad)}", flush=True)
        for number, faults in bad[:20]:
            for f in faults:
                print(f"  part {number}: {f}")
        failed += len(bad)
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
