#!/usr/bin/env bash
# Rewrites: every file of the corpus (real/ and derived/, passwords from
# derived/index.tsv) loaded into the writable model and saved whole with
# `folivane-tool rewrite IN OUT` (an encrypted file keeps its protection),
# the output checked with `qpdf --check`, and the rendering of the output
# compared with the rendering of the input, both by folivane-tool.
#
#   bench/compare/rewrite.sh [--tool PATH] [--pages N] [--dpi N] [--jobs N] [--out DIR] [CORPUS|PDF...]
#
# Render equality: the first N pages (--pages, default 0 = all) of input and
# output at --dpi (default 72); a page is equal when the two PNGs are the same
# bytes, or when imgcmp.py gives a plain PSNR of 50 dB or more; any other
# page, a page count that differs, or an output that does not render is
# listed. qpdf --check passes with exit status 0 (3, warnings only, is
# listed apart). The table is DIR/rewrite.tsv (default /tmp/compare-rewrite).
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
pages=0
dpi=72
jobs=2
out=/tmp/compare-rewrite
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS})
. "$here/lib.sh"
find_folivane_tool
for cmd in qpdf python3; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/work"
list="$out/files.tsv"
: > "$list"
for input in "${inputs[@]}"; do
  if [ -d "$input" ]; then
    if [ -d "$input/real" ] || [ -f "$input/derived/index.tsv" ]; then
      [ -d "$input/real" ] && find "$input/real" -name '*.pdf' | sort | sed 's/$/\t/' >> "$list"
      if [ -f "$input/derived/index.tsv" ]; then
        grep -v '^#' "$input/derived/index.tsv" | while IFS=$'\t' read -r derived _ _ password; do
          echo -e "$input/$derived\t$password" >> "$list"
        done
      fi
    else
      find "$input" -name '*.pdf' | sort | sed 's/$/\t/' >> "$list"
    fi
  else
    echo -e "$input\t" >> "$list"
  fi
done

# One file: a TSV line (file, rewrite status, qpdf status, pages in, pages
# out, compared, identical, equal by PSNR, differing, worst PSNR, note).
run_file() {
  local file=$1 password=$2 tool=$3 dpi=$4 pages=$5 out=$6 imgcmp=$7
  local work
  work="$out/work/$(echo "$file" | md5sum | cut -c1-12)"
  rm -rf "$work"
  mkdir -p "$work/in" "$work/out"
  local pw=() qpw=()
  [ -n "$password" ] && { pw=(--password "$password"); qpw=(--password="$password"); }
  local range=()
  [ "$pages" -gt 0 ] && range=(--last "$pages")
  local status=0 check="-" note="-"
  timeout -s KILL 300 "$tool" rewrite "$file" "$work/out.pdf" "${pw[@]}" >"$work/rw.out" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    note=$(head -c 160 "$work/rw.out" | tr '\t\n' '  ')
    echo -e "$file\t$status\t-\t-\t-\t0\t0\t0\t0\t-\t$note"
    rm -rf "$work"
    return
  fi
  check=0
  qpdf --check "${qpw[@]}" "$work/out.pdf" >"$work/check.out" 2>&1 || check=$?
  [ "$check" != 0 ] && note="qpdf: $(grep -v -m1 -E '^(checking|PDF Version|File is|R = |P = |User password|Supplied|extract|print|modify|No syntax|errors that)' "$work/check.out" | head -c 120 | tr '\t' ' ')"
  local s1=0 s2=0
  timeout -s KILL 600 "$tool" render "$file" --dpi "$dpi" --out "$work/in" "${range[@]}" "${pw[@]}" >/dev/null 2>&1 || s1=$?
  timeout -s KILL 600 "$tool" render "$work/out.pdf" --dpi "$dpi" --out "$work/out" "${range[@]}" "${pw[@]}" \
    >/dev/null 2>&1 || s2=$?
  local n_in n_out
  n_in=$(find "$work/in" -name '*.png' | wc -l)
  n_out=$(find "$work/out" -name '*.png' | wc -l)
  local compared=0 identical=0 close=0 differ=0 worst="-"
  local img
  for img in "$work/in"/*.png; do
    [ -e "$img" ] || continue
    local name=${img##*/}
    compared=$((compared + 1))
    if [ ! -e "$work/out/$name" ]; then
      differ=$((differ + 1)); note="$note; $name missing"
      continue
    fi
    if cmp -s "$img" "$work/out/$name"; then
      identical=$((identical + 1))
      continue
    fi
    local psnr
    psnr=$(python3 "$imgcmp" "$img" "$work/out/$name" |
      python3 -c 'import json,sys; print(json.load(sys.stdin)["psnr"])' 2>/dev/null || echo 0)
    if python3 -c "import sys; sys.exit(0 if float('$psnr') >= 50 else 1)"; then
      close=$((close + 1))
    else
      differ=$((differ + 1)); note="$note; $name ${psnr} dB"
    fi
    if [ "$worst" = "-" ] || python3 -c "import sys; sys.exit(0 if float('$psnr') < float('$worst') else 1)"; then
      worst=$psnr
    fi
  done
  [ "$s1" != "$s2" ] && note="$note; render status in $s1 out $s2"
  echo -e "$file\t0\t$check\t$n_in\t$n_out\t$compared\t$identical\t$close\t$differ\t$worst\t$note"
  rm -rf "$work"
}
export -f run_file

printf 'file\trewrite\tqpdf_check\tpages_in\tpages_out\tcompared\tidentical\tpsnr50\tdiffer\tworst_psnr\tnote\n' \
  > "$out/rewrite.tsv"
tr '\t' '\037' < "$list" | xargs -P "$jobs" -I{} bash -c \
  'IFS=$'"'"'\037'"'"' read -r f p <<< "$1"; run_file "$f" "$p" "$2" "$3" "$4" "$5" "$6"' \
  _ {} "$tool" "$dpi" "$pages" "$out" "$here/imgcmp.py" >> "$out/rewrite.tsv"

python3 - "$out/rewrite.tsv" <<'EOF'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
head, rows = rows[0], sorted(rows[1:])
c = {name: i for i, name in enumerate(head)}
saved = [r for r in rows if r[c["rewrite"]] == "0"]
refused = [r for r in rows if r[c["rewrite"]] == "1"]
crashed = [r for r in rows if r[c["rewrite"]] not in ("0", "1")]
clean = [r for r in saved if r[c["qpdf_check"]] == "0"]
warned = [r for r in saved if r[c["qpdf_check"]] == "3"]
errors = [r for r in saved if r[c["qpdf_check"]] not in ("0", "3")]
total = lambda k, rs: sum(int(r[c[k]]) for r in rs)
print(f"files {len(rows)}: saved {len(saved)}, refused {len(refused)}, crashed or timed out {len(crashed)}")
print(f"qpdf --check on the saved: clean {len(clean)}, warnings only {len(warned)}, errors {len(errors)}")
print(f"pages compared {total('compared', saved)}: identical {total('identical', saved)}, "
      f"PSNR >= 50 dB {total('psnr50', saved)}, differing {total('differ', saved)}")
count_diff = [r for r in saved if r[c["pages_in"]] != r[c["pages_out"]]]
print(f"files whose rendered page count changed: {len(count_diff)}")
print()
for label, group in (("REFUSED", refused), ("CRASH", crashed), ("QPDF", errors + warned)):
    for r in group:
        print(f"{label:8} {r[c['file']]}: {r[c['note']]}")
for r in saved:
    if int(r[c["differ"]]) > 0 or r in count_diff:
        print(f"DIFFER   {r[c['file']]}: pages {r[c['pages_in']]} -> {r[c['pages_out']]}, differing {r[c['differ']]}, "
              f"worst {r[c['worst_psnr']]} dB {r[c['note']]}")
EOF
