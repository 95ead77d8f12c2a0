#!/usr/bin/env bash
# The PDF/A conversion end to end over real documents: every file through
# folivane-tool pdfa-convert at each level, then compare.sh (our validator,
# and Preflight on part 1) and fidelity.sh --tsv (qpdf --check, pdftotext,
# pdftoppm -r 72 renders) on each output.
#
#   bench/pdfa/conversion_acceptance.sh [OPTIONS] [FILE|DIR...]      (the corpus's real/ by default)
#   bench/pdfa/conversion_acceptance.sh [OPTIONS] --clause-folders DIR
#
#   --out DIR        results.tsv and the scratch go here (build/rel/pdfa-acceptance)
#   --levels "L..."  the levels of the first form ("1b 2b 2u 3b")
#   --jobs N         runs at a time (4)
#   --tool PATH      folivane-tool (build/rel, then build/release, then build/ci)
#   --pages N        render only the first N pages of each file (all)
#   --timeout S      seconds per conversion (120; 60 with --clause-folders)
#   --known TSV      the announced findings (conversion-known.tsv beside this script)
#   --keep           keep the outputs (OUT/runs/*/PDF_A-*/out.pdf)
#
# Each run has its seconds and a 2 GB address-space limit (ulimit -v). A run
# that ends without a report or one of the conversion's failure texts is a
# crash; a file the conversion refuses to open ("not a PDF file", "load
# failed", "encrypted PDF", "no pages could be recovered") is counted apart
# and checked no further.
#
# results.tsv, one row per run: file, level, exit (report, refused, timeout,
# crash, memory), ms, peak RSS in kB, qpdf --check's status, our verdict and
# clauses (each with its count), Preflight's verdict and codes, page counts
# in and out, the text kept ("same", "spacing", "reordered" or the share of
# words), the mean and largest page render difference (levels per channel),
# the fonts the report lists as failed and the report's warnings. Then a summary line; exit 1 when
# a run crashed, hung, ran over the memory limit, wrote a file qpdf rejects,
# or left a finding that neither the rule below nor conversion-known.tsv
# explains.
#
# A finding is explained when the report lists a font failure (any level) or
# a transparency warning (part 1), or when conversion-known.tsv lists it:
# file name, level ("*" for every level), clause or Preflight code ("*" for
# all), a text one of the report's warnings holds, and why. A changed text is
# explained by a warning of blanked or removed characters or of placeholder
# values, a render difference above 1 level (or text in another order) by a
# warning of removed content or of a substituted font's text geometry.
#
# --clause-folders DIR runs the clause-named files of a PDF/A test corpus
# (folders PDF_A-1a, PDF_A-1b, ... with a folder per clause, "-pass-" or
# "-fail-" in each name): each file converted at its folder's level; a
# "-fail-" file passes when the output has no finding of its clause (ours,
# and Preflight's on part 1), the same page count and at least 95 % of its
# words; a "-pass-" file when its output is compliant with its text and
# renders unchanged. It prints counts per level and per clause folder,
# never file names (results.tsv names them).
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
corpus="${FOLIVANE_CORPUS}"

out="$root/build/rel/pdfa-acceptance" levels="1b 2b 2u 3b" jobs=4 tool="" pages="" seconds="" clauses=""
known="$here/conversion-known.tsv" keep=0
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --levels) levels="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    --pages) pages="$2"; shift 2 ;;
    --timeout) seconds="$2"; shift 2 ;;
    --known) known="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --clause-folders) clauses="$2"; shift 2 ;;
    -h|--help) sed -n '2,50p' "$0"; exit 0 ;;
    -*) echo "conversion_acceptance.sh: unknown option $1" >&2; exit 2 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
for candidate in "$tool" "$root/build/rel/bin/folivane-tool" "$root/build/release/bin/folivane-tool" \
  "$root/build/ci/bin/folivane-tool"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then tool="$(realpath "$candidate")"; break; fi
done
[ -x "$tool" ] || { echo "conversion_acceptance.sh: folivane-tool not built" >&2; exit 77; }
for t in qpdf pdftoppm pdftotext pdfinfo compare; do
  command -v $t >/dev/null || { echo "conversion_acceptance.sh: $t missing" >&2; exit 77; }
done
[ -n "$seconds" ] || { if [ -n "$clauses" ]; then seconds=60; else seconds=120; fi; }
# shellcheck source=preflight_env.sh
. "$here/preflight_env.sh"
[ "$preflight" = 1 ] || echo "conversion_acceptance.sh: PDFBox Preflight not installed (scripts/setup --bench): its columns stay empty" >&2

mkdir -p "$out"
out="$(realpath "$out")"
rm -rf "$out/runs" "$out/inputs"
mkdir -p "$out/runs" "$out/inputs"

# The run list: "input<TAB>level<TAB>index" per run.
list="$out/runs.list"
: >"$list"
if [ -n "$clauses" ]; then
  [ -d "$clauses" ] || { echo "conversion_acceptance.sh: $clauses is no folder" >&2; exit 2; }
  n=0
  while IFS= read -r -d '' file; do
    d="$(dirname "$file")" level=""
    while [ "$d" != / ] && [ "$d" != . ]; do
      case "$(basename "$d")" in
        PDF_A-1a) level=1a ;; PDF_A-1b) level=1b ;; PDF_A-2a) level=2a ;; PDF_A-2b) level=2b ;;
        PDF_A-2u) level=2u ;; PDF_A-3a) level=3a ;; PDF_A-3b) level=3b ;; PDF_A-3u) level=3u ;;
      esac
      [ -z "$level" ] || break
      d="$(dirname "$d")"
    done
    # Level 4 folders and files outside a level folder are not the converter's.
    [ -n "$level" ] || continue
    case "$(basename "$file")" in *-pass-* | *-fail-*) ;; *) continue ;; esac
    n=$((n + 1))
    printf '%s\t%s\t%s\n' "$file" "$level" "$n" >>"$list"
  done < <(find "$clauses" -type f -iname '*.pdf' -print0 | sort -z)
else
  [ ${#inputs[@]} -gt 0 ] || inputs=("$corpus/real")
  n=0
  while IFS= read -r -d '' file; do
    n=$((n + 1))
    for level in $levels; do printf '%s\t%s\t%s\n' "$file" "$level" "$n" >>"$list"; done
  done < <(find "${inputs[@]}" -type f -iname '*.pdf' -print0 | sort -z)
fi
echo "conversion_acceptance.sh: $(wc -l <"$list") runs, $jobs at a time, $tool" >&2

# One run: its row to OUT/runs/KEY/row.tsv.
one_run() {
  local file="$1" level="$2" index="$3"
  local key="$index-$level" dir rc status="" ms rss qrc
  dir="$out/runs/$key"
  mkdir -p "$dir/PDF_A-$level"
  local pdf="$dir/PDF_A-$level/out.pdf"
  local start end
  start=$(date +%s%N)
  rc=0
  (
    ulimit -v 2097152
    # A fixed date, so that two runs of one file can be compared byte for byte.
    exec /usr/bin/time -o "$dir/time" -f %M timeout -k 5 "$seconds" "$tool" pdfa-convert "$file" "$pdf" \
      --level "$level" --time 1798761600
  ) >"$dir/report.json" 2>"$dir/stderr" || rc=$?
  end=$(date +%s%N)
  ms=$(((end - start) / 1000000))
  rss="$(grep -E '^[0-9]+$' "$dir/time" 2>/dev/null | tail -1)"
  [ -n "$rss" ] || rss=-
  # Exit 3: written, but not conforming; compare.sh below gives the verdicts.
  if { [ $rc = 0 ] || [ $rc = 3 ]; } && [ -s "$pdf" ]; then
    status=report
  elif [ $rc = 124 ] || [ $rc = 137 ]; then
    status=timeout
  elif [ $rc = 1 ]; then
    local message
    message="$(tail -1 "$dir/stderr" | /usr/bin/python3 -c 'import json,sys
try: print(json.loads(sys.stdin.read())["message"])
except Exception: print("")' 2>/dev/null)"
    case "$message" in
      "not a PDF file"* | "load failed"* | "no pages could be recovered"* | "encrypted PDF"*) status=refused ;;
      *"bad_alloc"* | *"std::bad_alloc"* | *"memory"*) status=memory ;;
      "") status=crash ;;
      *) status="failed: $message" ;;
    esac
  else
    if grep -q -i "bad_alloc\|out of memory" "$dir/stderr"; then status=memory; else status="crash($rc)"; fi
  fi
  local ours=- our_clauses=- pf=- pf_codes=- pin=- pout=- text=- rmean=- rmax=- failed=- warnings=- qrc=-
  if [ "$status" = report ]; then
    COMPARE_TIMEOUT=$((seconds * 2)) bash "$here/compare.sh" "$dir" --tool "$tool" --out "$dir/compare.tsv" \
      --divergences /dev/null >/dev/null 2>"$dir/compare.err"
    read -r ours our_clauses pf pf_codes < <(/usr/bin/python3 - "$dir/compare.tsv" <<'PY'
import collections, csv, sys
csv.field_size_limit(1 << 30)
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8"), delimiter="\t"))
if not rows:
    print("- - - -"); sys.exit()
r = rows[0]
def counted(items):
    c = collections.Counter(i for i in items if i and i != "-")
    return ",".join(f"{k}x{v}" for k, v in sorted(c.items())) or "-"
# Our findings are "clause:severity" joined by commas; the errors count.
ours = [item.split(":", 1)[0] for item in r["our_clauses"].split(",") if item.endswith(":error")]
print(r["ours"], counted(ours), r["preflight"], counted(r["preflight_codes"].split(",")))
PY
)
    read -r qrc pin pout text rmean rmax < <(bash "$here/fidelity.sh" --tsv ${pages:+--pages "$pages"} \
      --cache "$out/inputs/$index" "$file" "$pdf" | tr '\t' ' ' | sed 's/% -/%\//')
    read -r failed warnings < <(/usr/bin/python3 - "$dir/report.json" <<'PY'
import json, sys
try:
    r = json.loads(open(sys.argv[1], encoding="utf-8").read().strip().splitlines()[-1])
except Exception:
    print("- -"); sys.exit()
w = " | ".join(x.replace("\t", " ").replace("\n", " ") for x in r.get("warnings", [])) or "-"
print(len(r.get("fonts_failed", [])), w)
PY
)
  fi
  [ $keep = 1 ] || rm -f "$pdf"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$file" "$level" "$status" "$ms" "$rss" \
    "$qrc" "$ours" "$our_clauses" "$pf" "$pf_codes" "$pin" "$pout" "$text" "$rmean" "$rmax" "$failed" "$warnings" \
    >"$dir/row.tsv"
}
export -f one_run
export out here tool seconds pages keep

tr '\t\n' '\0\0' <"$list" | xargs -0 -n 3 -P "$jobs" bash -c 'one_run "$@"' _

results="$out/results.tsv"
printf 'file\tlevel\texit\tms\trss_kb\tqpdf\tours\tour_clauses\tpreflight\tpreflight_codes\tpages_in\tpages_out\ttext\trender_mean\trender_max\tfonts_failed\twarnings\n' >"$results"
while IFS=$'\t' read -r f l i; do
  cat "$out/runs/$i-$l/row.tsv" 2>/dev/null || printf '%s\t%s\tlost\n' "$f" "$l"
done <"$list" >>"$results"

/usr/bin/python3 - "$results" "$known" "${clauses:+clauses}" <<'PY'
import collections, csv, os, re, sys
csv.field_size_limit(1 << 30)
results, known_path, mode = sys.argv[1], sys.argv[2], sys.argv[3]
rows = list(csv.DictReader(open(results, encoding="utf-8"), delimiter="\t", quoting=csv.QUOTE_NONE))

def items(field):
    """The clause or code names of a "name x count, ..." field."""
    if field in ("", "-", None):
        return []
    return [re.sub(r"x\d+$", "", i) for i in field.split(",")]

def words_kept(text):
    if text in ("same", "spacing", "reordered"):
        return 100.0
    m = re.match(r"([0-9.]+)%", text or "")
    return float(m.group(1)) if m else 0.0

def num(v):
    try:
        return float(v)
    except (TypeError, ValueError):
        return None

if mode != "clauses":
    known = []
    if os.path.exists(known_path):
        for line in open(known_path, encoding="utf-8"):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                known.append((line.split("\t") + ["", "", "", ""])[:5])
    c = collections.Counter()
    unexplained = collections.Counter()
    unexplained_files = collections.defaultdict(set)
    for r in rows:
        c["runs"] += 1
        status = r["exit"]
        if status == "refused":
            c["refused"] += 1
            continue
        if status != "report":
            c["failed " + status.split(":")[0].split("(")[0]] += 1
            print(f"FAILED RUN: {r['file']} {r['level']}: {status}")
            continue
        c["converted"] += 1
        if num(r["rss_kb"]) and num(r["rss_kb"]) > 2 * 1024 * 1024:
            c["over 2 GB"] += 1
        if r["qpdf"] not in ("0", "3"):
            c["qpdf rejected"] += 1
            print(f"QPDF REJECTED: {r['file']} {r['level']} (qpdf --check status {r['qpdf']})")
        warnings = r["warnings"] or ""
        font_failed = r["fonts_failed"] not in ("0", "-", "")
        transparency = r["level"].startswith("1") and "transparency" in warnings
        name = os.path.basename(r["file"])
        part1 = r["level"].startswith("1")
        ok_ours = r["ours"] == "pass"
        ok_pf = r["preflight"] == "pass" if part1 and r["preflight"] != "-" else True
        if ok_ours:
            c["ours compliant"] += 1
        if part1 and r["preflight"] == "pass":
            c["preflight valid"] += 1
        if not (ok_ours and ok_pf):
            findings = [("ours", x) for x in items(r["our_clauses"])]
            if part1:
                findings += [("preflight", x) for x in items(r["preflight_codes"])]
            left = []
            for side, clause in findings:
                if font_failed or transparency:
                    continue
                if any(k[0] == name and k[1] in ("*", r["level"]) and k[2] in ("*", clause) and k[3] and k[3] in warnings
                       for k in known):
                    continue
                left.append(f"{side}:{clause}")
            if left:
                c["unexplained runs"] += 1
                for x in left:
                    unexplained[x] += 1
                    unexplained_files[x].add(name)
            else:
                c["explained findings"] += 1
        kept = words_kept(r["text"])
        # A substituted font's glyphs are wider or narrower: its warning
        # announces moved text and changed pixels.
        geometry = "text geometry" in warnings
        if r["text"] == "spacing":
            c["text spacing only"] += 1
        elif r["text"] in ("reordered", "100.00%/0"):
            c["text reordered"] += 1
            if not geometry:
                c["text reordered unannounced"] += 1
                print(f"TEXT REORDERED: {r['file']} {r['level']}")
        elif r["text"] != "same":
            c["text changed"] += 1
            if "blanked" not in warnings and "were removed" not in warnings and "placeholder" not in warnings:
                c["text changed unannounced"] += 1
                print(f"TEXT CHANGED: {r['file']} {r['level']} ({r['text']})")
        mean = num(r["render_mean"])
        if mean is not None and mean > 1.0:
            c["render over 1"] += 1
            if "removed" not in warnings and not geometry:
                c["render over 1 unannounced"] += 1
                print(f"RENDER: {r['file']} {r['level']} mean {r['render_mean']}, page at most {r['render_max']}")
        if r["pages_in"] != r["pages_out"]:
            c["page count changed"] += 1
    for x, n in unexplained.most_common():
        files = sorted(unexplained_files[x])
        print(f"UNEXPLAINED {x}: {n} runs ({', '.join(files[:6])}{' ...' if len(files) > 6 else ''})")
    per_level = collections.defaultdict(collections.Counter)
    for r in rows:
        if r["exit"] == "report":
            per_level[r["level"]]["n"] += 1
            per_level[r["level"]]["ours"] += r["ours"] == "pass"
            per_level[r["level"]]["pf"] += r["preflight"] == "pass"
    for level, v in sorted(per_level.items()):
        pf = f", Preflight valid {v['pf']}" if level.startswith("1") else ""
        print(f"level {level}: {v['n']} converted, ours compliant {v['ours']}{pf}")
    print("summary: " + ", ".join(f"{k} {v}" for k, v in sorted(c.items())))
    bad = sum(v for k, v in c.items() if k.startswith("failed ") or k in ("qpdf rejected", "over 2 GB", "unexplained runs"))
    sys.exit(1 if bad else 0)

# Clause folders: counts per level and clause folder, never file names.
per = collections.defaultdict(collections.Counter)
total = collections.Counter()
for r in rows:
    path = r["file"]
    clause = os.path.basename(os.path.dirname(path))
    level = r["level"]
    kind = "fail" if "-fail-" in os.path.basename(path) else "pass"
    key = (level, clause)
    per[key][kind] += 1
    total[(level, kind)] += 1
    status = r["exit"]
    ms = num(r["ms"]) or 0
    if status not in ("report", "refused"):
        per[key]["crash or timeout"] += 1
        total[(level, "crash or timeout")] += 1
        continue
    if status == "refused":
        per[key]["refused"] += 1
        continue
    if ms > 60000:
        per[key]["over 60 s"] += 1
    part1 = level.startswith("1")
    # The folder's clause is its name up to the first non-clause character
    # (such as "6.1.2-1" or "6-1-2"): our rules name clauses with dots.
    m = re.match(r"[0-9]+(?:[.-][0-9]+)*", clause)
    wanted = m.group(0).replace("-", ".") if m else clause
    ours = items(r["our_clauses"])
    ours_left = [x for x in ours if x == wanted or x.startswith(wanted + ".")]
    pages_ok = r["pages_in"] == r["pages_out"]
    kept = words_kept(r["text"])
    if kind == "fail":
        ok = not ours_left and pages_ok and kept >= 95.0 and r["qpdf"] in ("0", "3") and ms <= 60000
        if part1 and r["preflight"] not in ("pass", "-"):
            ok = False  # Preflight's codes do not name clauses: any finding fails the file
        per[key]["fail converted"] += ok
        total[(level, "fail converted")] += ok
    else:
        mean = num(r["render_mean"])
        ok = r["ours"] == "pass" and r["text"] in ("same", "spacing", "reordered") and (mean is None or mean <= 1.0) and r["qpdf"] in ("0", "3")
        if part1 and r["preflight"] not in ("pass", "-"):
            ok = False
        per[key]["pass kept"] += ok
        total[(level, "pass kept")] += ok
for (level, clause), v in sorted(per.items()):
    print(f"{level}\t{clause}\t" + ", ".join(f"{k} {n}" for k, n in sorted(v.items())))
fails = sum(total[(l, "fail")] for l in ("1b", "2b", "3b"))
done = sum(total[(l, "fail converted")] for l in ("1b", "2b", "3b"))
for level in sorted({l for l, _ in total}):
    print(f"level {level}: failing files {total[(level, 'fail')]}, converted clean {total[(level, 'fail converted')]}; "
          f"passing files {total[(level, 'pass')]}, kept valid {total[(level, 'pass kept')]}; "
          f"crashes or time-outs {total[(level, 'crash or timeout')]}")
share = 100.0 * done / fails if fails else 0.0
print(f"summary: 1b, 2b and 3b failing files converted clean {done} of {fails} ({share:.1f} %, goal 90 %)")
crashes = sum(v for (l, k), v in total.items() if k == "crash or timeout")
sys.exit(1 if crashes or share < 90.0 else 0)
PY
