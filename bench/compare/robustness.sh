#!/usr/bin/env bash
# Runs every folivane-tool verb over every file of the corpus, its real
# documents and their derived variants (passwords from derived/index.tsv),
# under GNU time: exit status, signal, wall time and peak memory per file
# and verb. Flags crashes (a signal, or an exit status above 2), a render or
# interpret slower than 30 s a page, and more than 2 GB of memory.
#
#   bench/compare/robustness.sh [--tool PATH] [--dpi N] [--jobs N] [--out DIR] [CORPUS]
#
# Verbs: info, walk, interpret, render (all pages at --dpi, default 72),
# rewrite, and text when the tool has it. --jobs runs that many files at
# once (default 2). The table is DIR/robustness.tsv (default
# /tmp/compare-robustness).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
dpi=72
jobs=2
out=/tmp/compare-robustness
corpus=${FOLIVANE_CORPUS}
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) corpus=$1; shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
command -v pdfinfo >/dev/null || { echo "pdfinfo is not installed" >&2; exit 1; }

mkdir -p "$out"
list="$out/files.tsv"
: > "$list"
while IFS= read -r f; do echo -e "$f\t" >> "$list"; done < <(find "$corpus/real" -name '*.pdf' | sort)
if [ -f "$corpus/derived/index.tsv" ]; then
  grep -v '^#' "$corpus/derived/index.tsv" | while IFS=$'\t' read -r derived _ _ password; do
    echo -e "$corpus/$derived\t$password" >> "$list"
  done
fi
verbs="info walk interpret render rewrite"
# text joins when the tool knows the verb.
if ! { "$tool" text 2>&1 || true; } | grep -q "unknown verb"; then verbs="$verbs text"; fi

# One file: every verb, one TSV line each.
run_file() {
  local file=$1 password=$2 tool=$3 dpi=$4 out=$5 verbs=$6
  local id
  id=$(echo "$file" | md5sum | cut -c1-12)
  local work="$out/work/$id"
  mkdir -p "$work"
  local pages
  pages=$(pdfinfo ${password:+-upw "$password"} "$file" 2>/dev/null | awk '/^Pages:/ {print $2}' || true)
  [ -n "$pages" ] || pages=1
  local pw=()
  [ -n "$password" ] && pw=(--password "$password")
  local verb
  for verb in $verbs; do
    local args
    case $verb in
      render) rm -rf "$work/png"; mkdir -p "$work/png"; args=(render "$file" --dpi "$dpi" --out "$work/png" "${pw[@]}") ;;
      rewrite) args=(rewrite "$file" "$work/out.pdf" "${pw[@]}") ;;
      *) args=("$verb" "$file" "${pw[@]}") ;;
    esac
    local limit=$((pages * 30 + 60))
    /usr/bin/time -v -o "$work/time" timeout -s KILL "$limit" "$tool" "${args[@]}" >/dev/null 2>"$work/stderr" || true
    local status signal wall rss
    status=$(awk -F': ' '/Exit status/ {print $2}' "$work/time")
    signal=$(awk '/Command terminated by signal/ {print $NF}' "$work/time")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time" |
      awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
    # timeout's own status 137 is a kill by timeout.
    [ "$status" = 137 ] && signal=${signal:-9}
    echo -e "$file\t$verb\t$pages\t${status:--}\t${signal:--}\t${wall:--}\t${rss:--}"
  done
  rm -rf "$work"
}
export -f run_file

printf 'file\tverb\tpages\tstatus\tsignal\twall_s\tpeak_kb\n' > "$out/robustness.tsv"
tr '\t' '\037' < "$list" | xargs -P "$jobs" -I{} bash -c \
  'IFS=$'"'"'\037'"'"' read -r f p <<< "$1"; run_file "$f" "$p" "$2" "$3" "$4" "$5"' _ {} "$tool" "$dpi" "$out" "$verbs" \
  >> "$out/robustness.tsv"

python3 - "$out/robustness.tsv" "$corpus" <<'EOF'
import sys, statistics
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])][1:]
corpus = sys.argv[2].rstrip("/") + "/"
flags = []
by_verb = {}
for file, verb, pages, status, signal, wall, rss in rows:
    name = file[len(corpus):] if file.startswith(corpus) else file
    v = by_verb.setdefault(verb, {"n": 0, "ok": 0, "fail": 0, "crash": 0, "walls": [], "rss": []})
    v["n"] += 1
    wall_s = float(wall) if wall != "-" else 0.0
    rss_kb = int(rss) if rss != "-" else 0
    v["walls"].append(wall_s)
    v["rss"].append(rss_kb)
    crashed = signal != "-" or (status not in ("-", "0", "1", "2"))
    if crashed:
        v["crash"] += 1
        flags.append(f"CRASH  {name} {verb}: status {status} signal {signal}")
    elif status == "0":
        v["ok"] += 1
    else:
        v["fail"] += 1
    if verb in ("render", "interpret", "text") and wall_s > 30 * max(1, int(pages)):
        flags.append(f"SLOW   {name} {verb}: {wall_s:.1f} s for {pages} pages")
    if rss_kb > 2 * 1024 * 1024:
        flags.append(f"MEMORY {name} {verb}: {rss_kb / 1024:.0f} MB")
print(f"{'verb':10} {'files':>6} {'ok':>6} {'failed':>7} {'crashed':>8} {'median_s':>9} {'max_s':>8} {'max_MB':>8}")
for verb, v in by_verb.items():
    print(f"{verb:10} {v['n']:6} {v['ok']:6} {v['fail']:7} {v['crash']:8} {statistics.median(v['walls']):9.3f} "
          f"{max(v['walls']):8.2f} {max(v['rss']) / 1024:8.0f}")
print(f"\nflags: {len(flags)}")
for f in flags:
    print("  " + f)
EOF
