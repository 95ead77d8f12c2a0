#!/usr/bin/env bash
# The whole validator against its peers, in one run:
#
#   bench/pdfa/run_all.sh [--tool PATH] [--out DIR] [--corpus DIR|--no-corpus] [FOLDER...]
#   bench/pdfa/run_all.sh --summary --out DIR    (the summary of an earlier run again)
#
# compare.sh over the committed peer-made files, the ghostscript outputs
# (make_peer_files.sh --ghostscript), every variant of variants.tsv
# (mutate.py), the dev corpus at level 2b (default ${FOLIVANE_CORPUS};
# real documents that are not PDF/A) and every FOLDER given (levels from
# their PDF_A-* folders, else 2b). Each set's rows go to OUT/<set>.tsv
# (default OUT is a new folder under /tmp) and its log to OUT/<set>.log.
#
# Then the summary (OUT/summary.txt): per clause, the files we give it on,
# how many of those the file name calls pass or fail, and on part 1 files
# the verdict and the most frequent codes of PDFBox Preflight on them; then
# per set the agreement of our verdict with the names and with Preflight,
# and the time and peak RSS of both validators (median and maximum).
# A set whose tool is missing is skipped with its reason; exit status 1 when
# a compare.sh run found a divergence that known-divergences.tsv does not
# list, 77 when folivane-tool is missing.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
fixtures="$root/tests/fixtures/pdfa"

tool="" out="" corpus="${FOLIVANE_CORPUS}" extra=() summary_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --corpus) corpus="$2"; shift 2 ;;
    --no-corpus) corpus=""; shift ;;
    --summary) summary_only=1; shift ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    -*) echo "run_all.sh: unknown option $1" >&2; exit 2 ;;
    *) extra+=("$1"); shift ;;
  esac
done
summary() {
python3 - "$out" <<'PY' | tee "$out/summary.txt"
import collections, csv, glob, os, statistics, sys
csv.field_size_limit(1 << 30)
out = sys.argv[1]
sets = {}
for path in sorted(glob.glob(os.path.join(out, "*.tsv"))):
    with open(path, encoding="utf-8") as f:
        sets[os.path.basename(path)[:-4]] = list(csv.DictReader(f, delimiter="\t"))

clauses = collections.defaultdict(lambda: {"files": 0, "pass": 0, "fail": 0, "p1": 0, "pf_fail": 0,
                                           "codes": collections.Counter()})
for rows in sets.values():
    for row in rows:
        seen = set()
        for item in row["our_clauses"].split(","):
            clause, _, severity = item.partition(":")
            if item == "-" or severity != "error" or clause in seen:
                continue
            seen.add(clause)
            c = clauses[clause]
            c["files"] += 1
            if row["expected"] in ("pass", "fail"):
                c[row["expected"]] += 1
            if row["level"].startswith("1") and row["preflight"] in ("pass", "fail"):
                c["p1"] += 1
                c["pf_fail"] += row["preflight"] == "fail"
                for code in set(row["preflight_codes"].split(",")) - {"-"}:
                    c["codes"][code] += 1

def key(clause):
    return [int(p) if p.isdigit() else 0 for p in clause.replace("-", ".").split(".")]

print("clause      files  named-pass  named-fail  part1  preflight-fail  preflight codes (files)")
for clause in sorted(clauses, key=key):
    c = clauses[clause]
    codes = " ".join(f"{code}({n})" for code, n in c["codes"].most_common(4)) or "-"
    print(f"{clause:<11} {c['files']:>5}  {c['pass']:>10}  {c['fail']:>10}  {c['p1']:>5}  {c['pf_fail']:>14}  {codes}")

def median_max(values):
    return (f"{statistics.median(values):.0f}/{max(values):.0f}") if values else "-"

def rss(value):
    return float(value) / 1024 if value not in ("", "-", None) else None

print()
print("set        files  named  agree  part1  agree-preflight  ours ms med/max  preflight ms med/max  "
      "ours MB med/max  preflight MB med/max  timeouts  errors")
for name, rows in sets.items():
    named = [r for r in rows if r["expected"] in ("pass", "fail")]
    agree = sum(r["ours"] == r["expected"] for r in named)
    p1 = [r for r in rows if r["preflight"] in ("pass", "fail") and r["ours"] in ("pass", "fail")]
    agree_pf = sum(r["ours"] == r["preflight"] for r in p1)
    ours_ms = [float(r["ours_ms"]) for r in rows if r["ours_ms"] not in ("", "-")]
    pf_ms = [float(r["preflight_ms"].split("/")[-1]) for r in rows if r["preflight_ms"] not in ("", "-")]
    ours_mb = [v for v in (rss(r.get("ours_rss_kb")) for r in rows) if v is not None]
    pf_mb = [v for v in (rss(r.get("preflight_rss_kb")) for r in rows) if v is not None]
    timeouts = sum(r["ours"] == "timeout" for r in rows)
    errors = sum(r["ours"] == "error" for r in rows)
    print(f"{name:<10} {len(rows):>5}  {len(named):>5}  {agree:>5}  {len(p1):>5}  {agree_pf:>15}  "
          f"{median_max(ours_ms):>15}  {median_max(pf_ms):>20}  {median_max(ours_mb):>15}  {median_max(pf_mb):>20}  "
          f"{timeouts:>8}  {errors:>6}")
PY
}
if [ $summary_only = 1 ]; then
  [ -n "$out" ] && [ -d "$out" ] || { echo "run_all.sh: --summary needs --out DIR of an earlier run" >&2; exit 2; }
  summary
  exit 0
fi
for candidate in "$tool" "$root/build/release/bin/folivane-tool" "$root/build/ci/bin/folivane-tool"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then tool="$candidate"; break; fi
done
[ -x "$tool" ] || { echo "run_all.sh: folivane-tool not built" >&2; exit 77; }
[ -n "$out" ] || out="$(mktemp -d /tmp/pdfa-run-all.XXXXXX)"
mkdir -p "$out"

status=0
compare() {  # set-name folder [--level L]
  local name="$1" dir="$2"; shift 2
  local rc=0
  bash "$here/compare.sh" "$dir" --tool "$tool" --out "$out/$name.tsv" "$@" >"$out/$name.log" 2>&1 || rc=$?
  echo "$name: $(tail -n 1 "$out/$name.log") (exit $rc)"
  if [ $rc = 1 ]; then status=1; fi
}

compare peer "$fixtures/peer"
gs_dir="$out/gs"
gs_rc=0
bash "$fixtures/make_peer_files.sh" --ghostscript "$gs_dir" >"$out/gs-make.log" 2>&1 || gs_rc=$?
if [ $gs_rc = 0 ]; then
  compare gs "$gs_dir"
  python3 "$fixtures/mutate.py" "$fixtures/variants.tsv" "$out/variants" --gs "$gs_dir" >"$out/variants-make.log" 2>&1
else
  echo "gs: skipped (make_peer_files.sh exit $gs_rc; see $out/gs-make.log); variants of gs files left out"
  python3 "$fixtures/mutate.py" "$fixtures/variants.tsv" "$out/variants" >"$out/variants-make.log" 2>&1 || true
fi
[ -d "$out/variants" ] && compare variants "$out/variants"
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
  compare corpus "$corpus" --level 2b
elif [ -n "$corpus" ]; then
  echo "corpus: skipped ($corpus not found; ../shared/corpus/build-dev.sh DIR makes it)"
fi
i=0
for dir in "${extra[@]}"; do
  i=$((i + 1))
  compare "folder$i" "$dir" --level 2b
done

summary
echo "results in $out"
exit $status
