#!/usr/bin/env bash
# Our PDF/A verdicts against the file names and against Apache PDFBox
# Preflight (Debian's 2.0.27, PDF/A-1b only):
#
#   bench/pdfa/compare.sh DIR [--level L] [--tool PATH] [--out RESULTS] [--divergences TSV]
#
# Every PDF under DIR (names may hold spaces) is validated at the level of
# its nearest enclosing folder named PDF_A-1a, PDF_A-1b, PDF_A-2a, PDF_A-2b,
# PDF_A-2u, PDF_A-3b, PDF_A-4, PDF_A-4e or PDF_A-4f, else at --level; a file
# with neither is passed over. Its expected verdict comes from its name
# ("-pass-" or "-fail-"), whatever a description inside the file says.
# Each validator gets 10 s per file, COMPARE_TIMEOUT seconds when set (a
# time-out is counted apart from a verdict). PDF/A-1 files also go to
# Preflight, as PDF/A-1b.
#
# RESULTS (default results.tsv) gets one row per file: file, level,
# expected, ours, our clauses, Preflight's verdict and codes, our and
# Preflight's times in ms, and the peak RSS of each in kB (GNU time; "-"
# without /usr/bin/time). A divergence is our verdict against the expected
# one ("expected") or against Preflight's on a part 1 file ("preflight");
# the ones listed in the divergences file (default known-divergences.tsv
# beside this script: file name, side, reason) are expected. Exit status 1
# when a divergence is not listed, 0 otherwise; 77 when folivane-tool is
# missing. Preflight missing (scripts/setup --bench) leaves its column "-".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

dir="" level="" tool="" out="results.tsv" known="$here/known-divergences.tsv"
while [ $# -gt 0 ]; do
  case "$1" in
    --level) level="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --divergences) known="$2"; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$dir" ] || { echo "compare.sh: one folder only" >&2; exit 2; }; dir="$1"; shift ;;
  esac
done
[ -n "$dir" ] && [ -d "$dir" ] || { echo "usage: compare.sh DIR [--level L] [--tool PATH] [--out RESULTS] [--divergences TSV]" >&2; exit 2; }
for candidate in "$tool" "$root/build/release/bin/folivane-tool" "$root/build/ci/bin/folivane-tool"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then tool="$candidate"; break; fi
done
[ -x "$tool" ] || { echo "compare.sh: folivane-tool not built (cmake --build build/release)" >&2; exit 77; }

jars=(preflight pdfbox2 fontbox2 xmpbox commons-logging javax.activation jaxb-api)
classpath=""
preflight=1
for jar in "${jars[@]}"; do
  if [ ! -f "/usr/share/java/$jar.jar" ]; then preflight=0; fi
  classpath="${classpath:+$classpath:}/usr/share/java/$jar.jar"
done
if [ $preflight = 1 ] && ! command -v java >/dev/null; then preflight=0; fi
[ $preflight = 1 ] || echo "compare.sh: PDFBox Preflight not installed (scripts/setup --bench); its column stays empty" >&2

level_of() {
  local path="$1" d
  d="$(dirname "$path")"
  while [ "$d" != "/" ] && [ "$d" != "." ]; do
    case "$(basename "$d")" in
      PDF_A-1a) echo 1a; return ;; PDF_A-1b) echo 1b; return ;; PDF_A-2a) echo 2a; return ;;
      PDF_A-2b) echo 2b; return ;; PDF_A-2u) echo 2u; return ;; PDF_A-3b) echo 3b; return ;;
      PDF_A-4) echo 4; return ;; PDF_A-4e) echo 4e; return ;; PDF_A-4f) echo 4f; return ;;
    esac
    d="$(dirname "$d")"
  done
}

seconds="${COMPARE_TIMEOUT:-10}"
now_ms() { date +%s%3N; }
# Runs the command under GNU time when it is there, the peak RSS in kB to
# the file $1 (its last line; time writes a note on a failed status first).
measured() {
  local rss="$1"; shift
  if [ -x /usr/bin/time ]; then /usr/bin/time -o "$rss" -f %M "$@"; else echo - >"$rss"; "$@"; fi
}
rss_of() { tail -n 1 "$1" 2>/dev/null | grep -E '^[0-9]+$' || echo -; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'file\tlevel\texpected\tours\tour_clauses\tpreflight\tpreflight_codes\tours_ms\tpreflight_ms\tours_rss_kb\tpreflight_rss_kb\n' >"$out"
while IFS= read -r -d '' file; do
  file_level="$(level_of "$file")"
  [ -n "$file_level" ] || file_level="$level"
  [ -n "$file_level" ] || continue
  name="$(basename "$file")"
  expected="-"
  case "$name" in *-pass-*) expected=pass ;; *-fail-*) expected=fail ;; esac
  start=$(now_ms)
  status=0
  measured "$work/ours.rss" timeout "$seconds" "$tool" pdfa "$file" --level "$file_level" >"$work/ours.txt" 2>"$work/ours.err" || status=$?
  ours_ms=$(( $(now_ms) - start ))
  if [ $status = 124 ]; then
    ours=timeout clauses="-"
  elif [ $status != 0 ]; then
    ours=error clauses="-"
  else
    if grep -qx 'compliant: yes' "$work/ours.txt"; then ours=pass; else ours=fail; fi
    clauses="$({ grep -v '^compliant: ' "$work/ours.txt" || true; } | cut -f1,2 | tr '\t' ':' | paste -sd, -)"
    [ -n "$clauses" ] || clauses="-"
  fi
  pf="-" codes="-" pf_ms="-" pf_rss="-"
  if [ $preflight = 1 ] && [ "${file_level:0:1}" = 1 ]; then
    start=$(now_ms)
    status=0
    measured "$work/pf.rss" timeout "$seconds" java -cp "$classpath" org.apache.pdfbox.preflight.Validator_A1b xml "$file" >"$work/pf.xml" 2>/dev/null || status=$?
    pf_rss="$(rss_of "$work/pf.rss")"
    pf_ms=$(( $(now_ms) - start ))
    if [ $status = 124 ]; then
      pf=timeout
    else
      # Preflight's own report: its verdict, its error codes in order, and
      # the time it measured itself. Read by pattern: a message may quote
      # bytes of the file that are not well-formed XML.
      read -r pf codes own_ms < <(/usr/bin/python3 - "$work/pf.xml" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
valid = re.search(r"<isValid[^>]*>(true|false)</isValid>", text)
codes = re.findall(r"<code>([^<]*)</code>", text)
ms = re.search(r"<executionTimeMS>(\d+)</executionTimeMS>", text)
print({"true": "pass", "false": "fail"}[valid.group(1)] if valid else "error", ",".join(codes) or "-",
      ms.group(1) if ms else "-")
PY
)
      [ "$own_ms" = "-" ] || pf_ms="$pf_ms/$own_ms"
    fi
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$file" "$file_level" "$expected" "$ours" "$clauses" "$pf" \
    "$codes" "$ours_ms" "$pf_ms" "$(rss_of "$work/ours.rss")" "$pf_rss" >>"$out"
done < <(find "$dir" -type f -iname '*.pdf' -print0 | sort -z)

# The table, and the divergences with the listed ones marked.
column -t -s $'\t' "$out"
/usr/bin/python3 - "$out" "$known" <<'PY'
import csv, os, sys
# A file with thousands of findings has an our_clauses field past csv's
# default limit.
csv.field_size_limit(1 << 30)
results, known_path = sys.argv[1], sys.argv[2]
known = {}
if os.path.exists(known_path):
    with open(known_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, side, reason = (line.split("\t") + ["", ""])[:3]
            known[(name, side)] = reason
unlisted = 0
listed = 0
with open(results, encoding="utf-8") as f:
    for row in csv.DictReader(f, delimiter="\t"):
        name = os.path.basename(row["file"])
        sides = []
        if row["expected"] in ("pass", "fail") and row["ours"] != row["expected"]:
            sides.append(("expected", f"expected {row['expected']}, ours {row['ours']}"))
        if row["preflight"] in ("pass", "fail") and row["ours"] in ("pass", "fail") and row["ours"] != row["preflight"]:
            sides.append(("preflight", f"Preflight {row['preflight']} ({row['preflight_codes']}), ours {row['ours']}"))
        for side, what in sides:
            if (name, side) in known:
                listed += 1
                print(f"divergence (listed): {name} [{side}] {what}: {known[(name, side)]}")
            else:
                unlisted += 1
                print(f"DIVERGENCE: {name} [{side}] {what}")
print(f"{listed} listed divergences, {unlisted} not listed")
sys.exit(1 if unlisted else 0)
PY
