#!/usr/bin/env bash
# Damaged files: how many pages of each damaged variant of the corpus
# (derived/<name>/dmg-*.pdf) folivane-tool, `mutool draw` and `pdftoppm`
# recover, and whether our rewrite of each damaged file we accept passes
# `qpdf --check`.
#
#   bench/compare/recovery.sh [--tool PATH] [--dpi N] [--jobs N] [--out DIR] [CORPUS]
#
# Counting rule, the same for the three tools: each renders the whole file
# to PNG at --dpi (default 20) in a fresh folder, with 120 s for the file; a
# page counts as recovered when the tool wrote a PNG for it (a file that
# starts with the PNG signature and has an IEND chunk), whatever the exit
# status (a tool that fails on one page may still have drawn the others),
# capped at the page count of the undamaged original (pdfinfo on real/...),
# so that pages a repair invents do not count. A crash (signal, or an exit
# status above 2 for ours) or a timeout is flagged. Ours: `folivane-tool
# render FILE --dpi N --out DIR`; mutool: `mutool draw -q -r N -o DIR/p%d.png
# FILE`; pdftoppm: `pdftoppm -r N -png FILE DIR/p`.
#
# For every damaged file we open, `folivane-tool rewrite FILE OUT` must
# succeed and OUT must pass `qpdf --check` (exit status 0; 3, warnings only,
# is listed apart). For a file we refuse, the first line of our message is
# shown. The table is DIR/recovery.tsv (default /tmp/compare-recovery).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
dpi=20
jobs=2
out=/tmp/compare-recovery
corpus=${FOLIVANE_CORPUS}
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) corpus=$1; shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
for cmd in mutool pdftoppm pdfinfo qpdf python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done
[ -f "$corpus/derived/index.tsv" ] || { echo "no $corpus/derived/index.tsv" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/work"
list="$out/files.tsv"
grep -v '^#' "$corpus/derived/index.tsv" | awk -F'\t' '$3 ~ /^dmg-/' > "$list"

# PNGs in a folder that are whole (signature and IEND), as page numbers.
count_pngs() {  # dir cap
  python3 - "$1" "$2" <<'EOF'
import os, re, sys
folder, cap = sys.argv[1], int(sys.argv[2])
pages = set()
for name in os.listdir(folder):
    m = re.search(r"(\d+)\.png$", name)
    if not m:
        continue
    with open(os.path.join(folder, name), "rb") as f:
        data = f.read()
    if data[:8] == b"\x89PNG\r\n\x1a\n" and b"IEND" in data[-16:]:
        pages.add(int(m.group(1)))
print(len([p for p in pages if 1 <= p <= cap]))
EOF
}
export -f count_pngs

# One damaged file: a TSV line.
run_file() {
  local derived=$1 base=$2 variant=$3 password=$4 tool=$5 dpi=$6 out=$7 corpus=$8
  local file="$corpus/$derived"
  local work
  work="$out/work/$(echo "$derived" | md5sum | cut -c1-12)"
  mkdir -p "$work"
  local pw=() qpw=() mpw=() ppw=()
  if [ -n "$password" ]; then
    pw=(--password "$password"); qpw=(--password="$password"); mpw=(-p "$password"); ppw=(-upw "$password")
  fi
  local expected
  expected=$(pdfinfo "${ppw[@]}" "$corpus/$base" 2>/dev/null | awk '/^Pages:/ {print $2}' || true)
  [ -n "$expected" ] || expected=0

  local status
  rm -rf "$work/ours" && mkdir -p "$work/ours"
  status=0
  timeout -s KILL 120 "$tool" render "$file" --dpi "$dpi" --out "$work/ours" "${pw[@]}" \
    >"$work/ours.out" 2>"$work/ours.err" || status=$?
  local ours ours_status=$status
  ours=$(count_pngs "$work/ours" "$expected")
  local message="-"
  if [ "$ours" = 0 ]; then
    message=$(grep -h -m1 -E '"message"|error' "$work/ours.out" "$work/ours.err" 2>/dev/null | head -1 | tr '\t' ' ' | cut -c1-160)
    [ -n "$message" ] || message="-"
  fi

  rm -rf "$work/mutool" && mkdir -p "$work/mutool"
  status=0
  timeout -s KILL 120 mutool draw -q "${mpw[@]}" -r "$dpi" -o "$work/mutool/p%d.png" "$file" \
    >/dev/null 2>&1 || status=$?
  local mutool mutool_status=$status
  mutool=$(count_pngs "$work/mutool" "$expected")

  rm -rf "$work/ppm" && mkdir -p "$work/ppm"
  status=0
  timeout -s KILL 120 pdftoppm "${ppw[@]}" -r "$dpi" -png "$file" "$work/ppm/p" >/dev/null 2>&1 || status=$?
  local ppm ppm_status=$status
  ppm=$(count_pngs "$work/ppm" "$expected")

  # The rewrite of a file we open, checked by qpdf.
  local rewrite="-" check="-"
  if [ "$ours" -gt 0 ] || [ "$ours_status" = 0 ]; then
    status=0
    timeout -s KILL 120 "$tool" rewrite "$file" "$work/out.pdf" "${pw[@]}" >"$work/rw.out" 2>&1 || status=$?
    rewrite=$status
    if [ "$status" = 0 ]; then
      status=0
      qpdf --check "${qpw[@]}" "$work/out.pdf" >"$work/check.out" 2>&1 || status=$?
      check=$status
    fi
  fi
  echo -e "$derived\t$variant\t$expected\t$ours\t$ours_status\t$mutool\t$mutool_status\t$ppm\t$ppm_status\t$rewrite\t$check\t$message"
  rm -rf "$work"
}
export -f run_file

printf 'file\tvariant\tpages\tours\tours_status\tmutool\tmutool_status\tpdftoppm\tpdftoppm_status\trewrite\tqpdf_check\tmessage\n' \
  > "$out/recovery.tsv"
tr '\t' '\037' < "$list" | xargs -P "$jobs" -I{} bash -c \
  'IFS=$'"'"'\037'"'"' read -r d b v p <<< "$1"; run_file "$d" "$b" "$v" "$p" "$2" "$3" "$4" "$5"' \
  _ {} "$tool" "$dpi" "$out" "$corpus" >> "$out/recovery.tsv"

python3 - "$out/recovery.tsv" <<'EOF'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
head, rows = rows[0], sorted(rows[1:])
col = {name: i for i, name in enumerate(head)}

def crashed(status, ours):
    # 137: killed by the timeout; above 128 a signal; ours exits 0, 1 or 2.
    s = int(status)
    return s >= 128 or (ours and s > 2)

print(f"{'file':48} {'pages':>5} {'ours':>5} {'mutool':>6} {'ppm':>5}  rewrite  qpdf")
totals = {"pages": 0, "ours": 0, "mutool": 0, "pdftoppm": 0}
by_variant = {}
flags = []
for r in rows:
    name = r[col["file"]].removeprefix("derived/")
    pages, ours, mutool, ppm = (int(r[col[k]]) for k in ("pages", "ours", "mutool", "pdftoppm"))
    for k, v in (("pages", pages), ("ours", ours), ("mutool", mutool), ("pdftoppm", ppm)):
        totals[k] += v
        by_variant.setdefault(r[col["variant"]], {}).setdefault(k, 0)
        by_variant[r[col["variant"]]][k] += v
    rewrite, check = r[col["rewrite"]], r[col["qpdf_check"]]
    print(f"{name[:48]:48} {pages:5} {ours:5} {mutool:6} {ppm:5}  {rewrite:>7}  {check:>4}")
    if crashed(r[col["ours_status"]], True):
        flags.append(f"CRASH   ours {name}: status {r[col['ours_status']]}")
    for peer in ("mutool", "pdftoppm"):
        if crashed(r[col[peer + "_status"]], False):
            flags.append(f"peer    {peer} {name}: status {r[col[peer + '_status']]}")
    if rewrite not in ("-", "0"):
        flags.append(f"REWRITE {name}: status {rewrite}")
    if check not in ("-", "0"):
        kind = "warnings only" if check == "3" else "errors"
        flags.append(f"QPDF    {name}: qpdf --check status {check} ({kind})")
    if ours < mutool:
        flags.append(f"BEHIND  {name}: ours {ours} mutool {mutool}")
    if ours == 0:
        flags.append(f"REFUSED {name}: {r[col['message']]}")
print()
print(f"{'variant':24} {'files':>5} {'pages':>6} {'ours':>6} {'mutool':>6} {'ppm':>6}")
for v, t in sorted(by_variant.items()):
    n = sum(1 for r in rows if r[col["variant"]] == v)
    print(f"{v:24} {n:5} {t['pages']:6} {t['ours']:6} {t['mutool']:6} {t['pdftoppm']:6}")
print(f"{'total':24} {len(rows):5} {totals['pages']:6} {totals['ours']:6} {totals['mutool']:6} {totals['pdftoppm']:6}")
opened = [r for r in rows if r[col["rewrite"]] != "-"]
checks = [r[col["qpdf_check"]] for r in opened if r[col["rewrite"]] == "0"]
print(f"rewrites of files we open: {len(opened)}, saved {len(checks)}, qpdf --check clean {checks.count('0')}, "
      f"warnings only {checks.count('3')}, errors {len(checks) - checks.count('0') - checks.count('3')}")
print()
print(f"flags: {len(flags)}")
for f in flags:
    print(f)
EOF
