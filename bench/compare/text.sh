#!/usr/bin/env bash
# Plain text of whole documents: folivane-tool text against pdftotext and
# mutool draw -F txt.
#
# Usage: bench/compare/text.sh [PDF_DIR] [FOLIVANE_TOOL]
#   PDF_DIR        folder searched recursively for *.pdf (default ${FOLIVANE_CORPUS}/real)
#   FOLIVANE_TOOL  the folivane-tool binary (default build/release/bin/folivane-tool)
#
# Per document it prints, against pdftotext as the reference:
#   f1     token F1 of folivane's text (Unicode NFKC, split on white space)
#   order  reading-order similarity: longest common subsequence of the token
#          sequences over the reference's token count
#   mu_f1 / mu_order  the same for mutool's text, to show how far two mature
#          extractors agree with each other on the document
#   layout "1col" or "multi": a line of `pdftotext -layout` with a run of 3 or
#          more spaces between two words counts as multi-column or tabular;
#          a document with more than 20 % of such lines is "multi"
#   times  wall seconds of each tool
# and a summary (mean and median F1 over all and over single-column documents).
# Needs python3 (standard library only), pdftotext and mutool.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dir="${1:-${FOLIVANE_CORPUS}/real}"
tool="${2:-$root/build/release/bin/folivane-tool}"
[ -x "$tool" ] || { echo "no folivane-tool at $tool" >&2; exit 2; }
command -v pdftotext >/dev/null || { echo "pdftotext is missing" >&2; exit 2; }
command -v mutool >/dev/null || { echo "mutool is missing" >&2; exit 2; }
exec python3 - "$dir" "$tool" "$here" <<'PY'
import collections, os, statistics, subprocess, sys, time

pdf_dir, tool = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
from textmetrics import f1, tokens
TIMEOUT = 300

def run(cmd):
    t0 = time.perf_counter()
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        out, ok = p.stdout.decode("utf-8", "replace"), p.returncode == 0
    except subprocess.TimeoutExpired:
        out, ok = "", False
    return out, ok, time.perf_counter() - t0

def lcs(a, b):
    # Bit-parallel longest common subsequence (Allison and Dix).
    ids = {}
    masks = collections.defaultdict(int)
    for i, t in enumerate(a):
        masks[ids.setdefault(t, len(ids))] |= 1 << i
    s = 0
    for t in b:
        k = ids.get(t)
        if k is None:
            continue
        x = masks[k] | s
        s = x & ((x - ((s << 1) | 1)) ^ x)
    return s.bit_count()

def order(cand_text, ref_text):
    # Page by page when both texts have the same pages (form feeds), which
    # keeps the bit vectors short; the whole text otherwise.
    ref_pages, cand_pages = ref_text.split("\f"), cand_text.split("\f")
    if len(ref_pages) != len(cand_pages):
        ref_pages, cand_pages = [ref_text], [cand_text]
    total = common = 0
    for r, c in zip(ref_pages, cand_pages):
        rt, ct = tokens(r), tokens(c)
        total += len(rt)
        common += lcs(rt, ct) if rt and ct else 0
    if total == 0:
        return 1.0 if not tokens(cand_text) else 0.0
    return common / total

def layout(pdf):
    out, ok, _ = run(["pdftotext", "-layout", "-q", pdf, "-"])
    lines = [l.strip() for l in out.splitlines() if l.strip()]
    if not lines:
        return "1col"
    wide = sum(1 for l in lines if "   " in l)
    return "multi" if wide / len(lines) > 0.2 else "1col"

pdfs = sorted(os.path.join(d, f) for d, _, fs in os.walk(pdf_dir) for f in fs if f.lower().endswith(".pdf"))
rows = []
print(f"{'document':58} {'layout':6} {'tokens':>7} {'f1':>6} {'order':>6} {'mu_f1':>6} {'mu_ord':>6} {'t_fol':>7} {'t_p2t':>7} {'t_mu':>7}")
for pdf in pdfs:
    ref_text, ok_ref, t_ref = run(["pdftotext", "-q", pdf, "-"])
    fol_text, ok_fol, t_fol = run([tool, "text", pdf])
    mu_text, ok_mu, t_mu = run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf])
    ref, fol, mu = tokens(ref_text), tokens(fol_text), tokens(mu_text)
    name = os.path.relpath(pdf, pdf_dir)
    if not ok_ref or not ref:
        print(f"{name[:58]:58} skipped: pdftotext gives no text")
        continue
    row = dict(name=name, layout=layout(pdf), tokens=len(ref), f1=f1(fol, ref), order=order(fol_text, ref_text),
               mu_f1=f1(mu, ref), mu_order=order(mu_text, ref_text), t_fol=t_fol, t_ref=t_ref, t_mu=t_mu, ok=ok_fol)
    rows.append(row)
    flag = "" if ok_fol else "  (folivane failed)"
    print(f"{name[:58]:58} {row['layout']:6} {row['tokens']:7d} {row['f1']:6.3f} {row['order']:6.3f} "
          f"{row['mu_f1']:6.3f} {row['mu_order']:6.3f} {t_fol:7.3f} {t_ref:7.3f} {t_mu:7.3f}{flag}", flush=True)

def summary(label, sel):
    if not sel:
        return
    fs, os_ = [r["f1"] for r in sel], [r["order"] for r in sel]
    mfs = [r["mu_f1"] for r in sel]
    good = sum(1 for r in sel if r["f1"] >= 0.95)
    print(f"{label:10} docs {len(sel):3d}  f1 mean {statistics.mean(fs):.3f} median {statistics.median(fs):.3f}"
          f"  order mean {statistics.mean(os_):.3f}  f1>=0.95: {good}/{len(sel)}"
          f"  (mutool f1 mean {statistics.mean(mfs):.3f})")

print()
summary("all", rows)
summary("1col", [r for r in rows if r["layout"] == "1col"])
summary("multi", [r for r in rows if r["layout"] == "multi"])
if rows:
    print(f"wall time median: folivane {statistics.median(r['t_fol'] for r in rows):.3f} s, "
          f"pdftotext {statistics.median(r['t_ref'] for r in rows):.3f} s, "
          f"mutool {statistics.median(r['t_mu'] for r in rows):.3f} s")
PY
