#!/usr/bin/env bash
# Per-document wall time of folivane-tool against its peers, one thread
# each: page rendering at 150 dpi against `mutool draw` and `pdftoppm`, and
# a full rewrite against `qpdf`. Each command runs --runs times (best time
# kept). Prints one line per document with the times and our time divided by
# each peer's, the median ratios, and our all-cores render throughput (pages
# a second over the rendered pages, pages spread over one process per core)
# against one thread, and the tile-parallel speed-up of one large page.
#
#   bench/compare/speed.sh [--tool PATH] [--pages N] [--runs N] [FOLDER|PDF...]
#
# --pages N renders the first N pages (default 5). FOLDER defaults to
# ${FOLIVANE_CORPUS}/real. Report the machine's load average with the figures:
# the all-cores numbers mean little on a busy machine.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
pages=5
runs=3
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS}/real)
. "$here/lib.sh"
find_folivane_tool
for cmd in mutool pdftoppm qpdf pdfinfo python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/compare-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
export PDF_RENDER_THREADS=1

docs=()
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    while IFS= read -r f; do docs+=("$f"); done < <(find "$input" -name '*.pdf' | sort)
  else
    docs+=("$input")
  fi
done

# Best wall time of `runs` runs of a command (seconds); "-" when it fails.
best() {
  python3 - "$runs" "$@" <<'EOF'
import subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
best = None
for _ in range(runs):
    t = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    t = time.perf_counter() - t
    if r.returncode != 0:
        print("-"); sys.exit(0)
    best = t if best is None else min(best, t)
print(f"{best:.4f}")
EOF
}
ratio() { python3 -c "import sys; a,b=sys.argv[1:]; print('-' if '-' in (a,b) or float(b)==0 else f'{float(a)/float(b):.2f}')" "$1" "$2"; }

printf '%-52s %5s %8s %8s %8s %7s %7s | %8s %8s %7s\n' document pages ours mutool pdftoppm /mutool /ppm rewrite qpdf /qpdf
: > "$work/ratios"
total_pages=0
for doc in "${docs[@]}"; do
  n=$(pdfinfo "$doc" 2>/dev/null | awk '/^Pages:/ {print $2}' || true)
  [ -n "$n" ] || continue
  last=$(( n < pages ? n : pages ))
  o="$work/out"; rm -rf "$o"; mkdir -p "$o"
  ours=$(best "$tool" render "$doc" --dpi 150 --out "$o" --first 1 --last "$last" --threads 0)
  mut=$(best mutool draw -q -r 150 -o "$o/m-%d.png" "$doc" "1-$last")
  ppm=$(best pdftoppm -r 150 -png -f 1 -l "$last" "$doc" "$o/p")
  rw=$(best "$tool" rewrite "$doc" "$o/r.pdf")
  qp=$(best qpdf "$doc" "$o/q.pdf")
  [ "$qp" = "-" ] && qp=$(python3 - "$doc" "$o/q.pdf" <<'EOF'
import subprocess, sys, time
# qpdf exits 3 after warnings, with the output written.
t = time.perf_counter()
r = subprocess.run(["qpdf", sys.argv[1], sys.argv[2]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(f"{time.perf_counter() - t:.4f}" if r.returncode in (0, 3) else "-")
EOF
)
  rm_=$(ratio "$ours" "$mut"); rp=$(ratio "$ours" "$ppm"); rq=$(ratio "$rw" "$qp")
  echo -e "$rm_\t$rp\t$rq" >> "$work/ratios"
  name=${doc#${FOLIVANE_CORPUS}/real/}
  printf '%-52s %5s %8s %8s %8s %7s %7s | %8s %8s %7s\n' "${name:0:52}" "$last" "$ours" "$mut" "$ppm" "$rm_" "$rp" "$rw" "$qp" "$rq"
  total_pages=$((total_pages + last))
done
python3 - "$work/ratios" <<'EOF'
import statistics, sys
cols = list(zip(*[l.split() for l in open(sys.argv[1]) if l.strip()]))
names = ["render ours/mutool", "render ours/pdftoppm", "rewrite ours/qpdf"]
for name, col in zip(names, cols):
    vals = [float(v) for v in col if v != "-"]
    if vals:
        print(f"median {name}: {statistics.median(vals):.2f} over {len(vals)} documents")
EOF

# Throughput: every (document, page) of the set rendered once, on one
# process, then spread over one process per core.
cores=$(nproc)
: > "$work/jobs"
for doc in "${docs[@]}"; do
  n=$(pdfinfo "$doc" 2>/dev/null | awk '/^Pages:/ {print $2}' || true)
  [ -n "$n" ] || continue
  last=$(( n < pages ? n : pages ))
  for p in $(seq 1 "$last"); do echo -e "$doc\t$p" >> "$work/jobs"; done
done
count=$(wc -l < "$work/jobs")
run_pages() {  # parallelism
  local start end
  start=$(date +%s.%N)
  tr '\t' '\037' < "$work/jobs" | xargs -P "$1" -I{} bash -c \
    'IFS=$'"'"'\037'"'"' read -r f p <<< "$1"; d=$(mktemp -d '"$work"'/t-XXXXXX); "$2" render "$f" --dpi 150 --out "$d" --first "$p" --last "$p" --threads 0 >/dev/null 2>&1; rm -rf "$d"' \
    _ {} "$tool" || true
  end=$(date +%s.%N)
  python3 -c "import sys; print(f'{float(sys.argv[2])-float(sys.argv[1]):.2f}')" "$start" "$end"
}
echo
echo "load average before throughput: $(cut -d' ' -f1-3 /proc/loadavg)"
one=$(run_pages 1)
all=$(run_pages "$cores")
python3 -c "
import sys
n, one, all_, cores = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
print(f'throughput over {n} pages at 150 dpi: 1 process {n/one:.2f} pages/s, {cores} processes {n/all_:.2f} pages/s, {one/all_:.2f}x')
" "$count" "$one" "$all" "$cores"
big=${FOLIVANE_CORPUS}/real/graphviz-doc/dotguide.pdf
if [ -f "$big" ]; then
  o="$work/big"; mkdir -p "$o"
  t1=$(best "$tool" render "$big" --dpi 600 --out "$o" --first 1 --last 1 --threads 0)
  tn=$(PDF_RENDER_THREADS=$cores best "$tool" render "$big" --dpi 600 --out "$o" --first 1 --last 1 --threads "$cores")
  echo "one large page (dotguide p1, 600 dpi): 1 thread ${t1} s, $cores threads ${tn} s, speed-up $(ratio "$t1" "$tn")x"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
