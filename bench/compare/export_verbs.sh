#!/usr/bin/env bash
# Runs the export and structure verbs robustness.sh and five_verbs.sh leave
# out over a set of PDFs, each run under a timeout and a memory cap, meant
# for the "dev" preset's tool (ASan/UBSan), and lists every run that
# crashed, hung, raised a sanitizer report, ended with a status above 2, or
# left its output file other than whole or untouched.
#
#   bench/compare/export_verbs.sh [--tool PATH] [--jobs N] [--out DIR] [--timeout S]
#       [--verbs "V..."] [--real-sample N] [--sets "external derived real"] [--disk-full] [--fresh] [FILE|FOLDER...]
#
# Files: those given, else the sets named by --sets (default all three):
# every PDF of /work/shared/corpus/external, the corpus's derived/ variants
# (passwords from derived/index.tsv) and N documents of its real/ spread
# evenly by size (--real-sample, default 24).
# Verbs (--verbs picks some): docx, pptx, xlsx, tables-xlsx (tables --xlsx),
# blocks-learned (blocks --json with stages 0, 5, 6, 7 and 8 on), tables-json,
# annots, page-images, page-images-delete (image 0 of page 1 deleted, saved),
# images, pdfa-1b, pdfa-2b, pdfa-3b (pdfa-convert), rewrite-incremental
# (rewrite --incremental, and -title with --title), learned-features.
#
# Every verb that writes a file finds one already there (a few bytes of its
# own): after a failure it must be left as it was, after a success it must
# be whole (a zip that reads back for the Office files, qpdf --check for the
# PDFs, the input's bytes first for an incremental save that did not repair),
# and no other file may be left beside it. --disk-full runs each verb that
# writes a file a second time (verb@full) with writes past 1 KB refused
# (RLIMIT_FSIZE, SIGXFSZ ignored, as a full disk answers): it must fail,
# leaving the file that was there. --fresh runs without the file there
# before: after a failure there must be none. Memory: 4 GB, through
# ASAN_OPTIONS=hard_rss_limit_mb for a sanitizer build (ASan maps more
# address space than any cap), else an address-space cap. The peak RSS is
# kept. Table: DIR/runs.tsv (default /tmp/compare-export-verbs): file, verb,
# status, seconds, peak MB, flags.
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/compare/lib.sh
. "$here/lib.sh"
root=$(cd "$here/../.." && pwd)
export here
tool=""
jobs=3
out=/tmp/compare-export-verbs
limit=120
sample=24
corpus=${FOLIVANE_CORPUS}
sets="external derived real"
disk_full=0
fresh=0
all_verbs="docx pptx xlsx tables-xlsx blocks-learned tables-json annots page-images page-images-delete images
pdfa-1b pdfa-2b pdfa-3b rewrite-incremental rewrite-incremental-title learned-features"
verbs=$all_verbs
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --verbs) verbs=$2; shift 2 ;;
    --real-sample) sample=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --disk-full) disk_full=1; shift ;;
    --fresh) fresh=1; shift ;;
    -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
find_sweep_tool
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 77; }
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 77; }
for v in $verbs; do
  grep -qw -- "$v" <<<"$all_verbs" || { echo "unknown verb $v (one of: $all_verbs)" >&2; exit 2; }
done

rm -rf "$out"
mkdir -p "$out/work"
list=$out/files.tsv
# Without inputs: N documents of real/ at evenly spaced ranks by size.
corpus_file_list "$list" "$sets" "$corpus" "{ f[NR] = \$0 } END { n = $sample; if (n > NR) n = NR; for (i = 0; i < n; i++) print f[int(i * NR / n) + 1] }" ${inputs[@]+"${inputs[@]}"}

# One run: "file<TAB>password<TAB>verb" in, one TSV line out.
one() {
  local tool=$1 out=$2 limit=$3 sanitized=$4 fresh=$5 file=$6 password=$7 verb=$8
  local full=0 tag dir
  tag=$(printf '%s %s' "$file" "$verb" | md5sum | cut -c1-12)
  [ "${verb%@full}" != "$verb" ] && { full=1; verb=${verb%@full}; }
  dir=$out/work/$tag
  rm -rf "$dir"
  mkdir -p "$dir/out"
  local pw=() target="" kind=""
  [ -n "$password" ] && pw=(--password "$password")
  local args=()
  case $verb in
    docx|pptx|xlsx) target=$dir/out/out.$verb; kind=zip; args=("$verb" "$file" "$target" "${pw[@]}") ;;
    tables-xlsx) target=$dir/out/out.xlsx; kind=zip; args=(tables "$file" --xlsx "$target" "${pw[@]}") ;;
    blocks-learned) args=(blocks "$file" --json --stage "0=1" --stage "5=1" --stage "6=1" --stage "7=1" --stage "8=1" "${pw[@]}") ;;
    tables-json) args=(tables "$file" --json "${pw[@]}") ;;
    annots) args=(annots "$file" "${pw[@]}") ;;
    page-images) args=(page-images "$file" "${pw[@]}") ;;
    page-images-delete) target=$dir/out/out.pdf; kind=pdf; args=(page-images "$file" --page 1 --delete 0 --out "$target" "${pw[@]}") ;;
    images) args=(images "$file" --out "$dir/out" "${pw[@]}") ;;
    pdfa-*) target=$dir/out/out.pdf; kind=pdf; args=(pdfa-convert "$file" "$target" --level "${verb#pdfa-}" --time 1700000000) ;;
    rewrite-incremental) target=$dir/out/out.pdf; kind=update; args=(rewrite "$file" "$target" --incremental "${pw[@]}") ;;
    rewrite-incremental-title) target=$dir/out/out.pdf; kind=update; args=(rewrite "$file" "$target" --incremental --title "Swept" "${pw[@]}") ;;
    learned-features) args=(learned-features "$file" --json "${pw[@]}") ;;
  esac
  local seed="folivane export_verbs.sh: the file that was there before"
  printf '%s\n' "$seed" >"$dir/seed"
  [ -n "$target" ] && [ "$fresh" = 0 ] && cp "$dir/seed" "$target"
  local cap=()
  [ $full = 1 ] && { trap '' XFSZ; cap=(prlimit --fsize=1024); }
  if [ "$sanitized" = 1 ]; then
    export ASAN_OPTIONS="hard_rss_limit_mb=4096:detect_leaks=1:exitcode=99:${ASAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$here/lsan.supp:${LSAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:exitcode=99:${UBSAN_OPTIONS:-}"
  else
    cap+=(prlimit --as=4294967296)
  fi
  /usr/bin/time -f '%e %M' -o "$dir/time" "${cap[@]}" timeout -s KILL "$limit" "$tool" "${args[@]}" >"$dir/stdout" 2>"$dir/stderr"
  local status=$?
  local wall rss
  read -r wall rss < <(tail -1 "$dir/time" 2>/dev/null) || true
  # GNU time reports a killed child on its first line.
  grep -q 'Command terminated by signal' "$dir/time" 2>/dev/null && status=$((128 + $(awk '/signal/ { print $NF; exit }' "$dir/time")))
  local flags=()
  if [ $status = 137 ]; then flags+=(HANG)
  elif [ $status -gt 2 ]; then flags+=(CRASH)
  fi
  grep -q -E 'ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:|SUMMARY: (Address|Undefined)' "$dir/stderr" && flags+=(SANITIZER)
  grep -q -E 'hard rss limit exhausted|allocator is out of memory|requested allocation size .* exceeds' "$dir/stderr" && flags+=(MEMORY)
  if [ -n "$target" ]; then
    if [ $status != 0 ]; then
      if [ "$fresh" = 1 ]; then [ ! -e "$target" ] || flags+=(PARTIAL)
      elif [ ! -e "$target" ]; then flags+=(REMOVED)
      elif ! cmp -s "$target" "$dir/seed"; then flags+=(PARTIAL)
      fi
    elif [ ! -s "$target" ] || cmp -s "$target" "$dir/seed"; then
      flags+=(NOT-WRITTEN)
    elif [ $full = 1 ] && [ "$(stat -c %s "$target")" -ge 1024 ]; then
      flags+=(CUT-SUCCESS)
    else
      case $kind in
        zip) /usr/bin/python3 - "$target" <<'EOF' || flags+=(BROKEN)
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None and "[Content_Types].xml" in z.namelist()
EOF
          ;;
        pdf|update)
          qpdf ${password:+--password="$password"} --check "$target" >"$dir/qpdf" 2>&1
          local q=$?
          # Stream data the input already held damaged is carried as it was
          # (nothing lost); any other error is a file that does not read back.
          if [ $q != 0 ] && [ $q != 3 ] &&
            grep -E '^(ERROR|qpdf:)' "$dir/qpdf" | grep -v -E 'errors while decoding content stream|^qpdf: errors detected' | grep -q .; then
            flags+=(BROKEN)
          fi
          if [ $kind = update ] && ! grep -q '"repaired":true' "$dir/stdout"; then
            cmp -s -n "$(stat -c %s "$file")" "$file" "$target" || flags+=(NOT-PREFIX)
          fi
          ;;
      esac
    fi
    local others
    others=$(find "$dir/out" -mindepth 1 ! -path "$target" | wc -l)
    [ "$others" = 0 ] || flags+=(STRAY)
  fi
  if [ $verb = images ] && [ $status = 0 ] && find "$dir/out" -type f -empty | grep -q .; then flags+=(EMPTY-IMAGE); fi
  local flag=${flags[*]:-}
  [ $full = 1 ] && verb=$verb@full
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$file" "$verb" "$status" "${wall:--}" "$(( ${rss:-0} / 1024 ))" "${flag// /,}"
  if [ -n "$flag" ]; then
    # Kept for the report: what the run said.
    mkdir -p "$out/flagged"
    { echo "# $file $verb: status $status, flags $flag"; echo "# ${args[*]}"; head -c 20000 "$dir/stderr"; } >"$out/flagged/$tag.txt"
  fi
  rm -rf "$dir"
}
export -f one

while IFS=$'\t' read -r f p; do
  for v in $verbs; do
    printf '%s\037%s\037%s\n' "$f" "$p" "$v"
    case $v in docx|pptx|xlsx|tables-xlsx|page-images-delete|pdfa-*|rewrite-*)
      [ $disk_full = 1 ] && printf '%s\037%s\037%s@full\n' "$f" "$p" "$v" ;;
    esac
  done
done <"$list" >"$out/tasks"
printf 'file\tverb\tstatus\tseconds\tpeak_mb\tflags\n' >"$out/runs.tsv"
xargs -P "$jobs" -d '\n' -I{} bash -c 'IFS=$'"'"'\037'"'"' read -r f p v <<<"$1"; one "$2" "$3" "$4" "$5" "$6" "$f" "$p" "$v"' _ {} \
  "$tool" "$out" "$limit" "$sanitized" "$fresh" <"$out/tasks" >>"$out/runs.tsv"

echo "tool: $tool (sanitizer build: $sanitized), $(wc -l <"$list") files, timeout $limit s"
echo "flagged runs (HANG: killed at the timeout; CRASH: a signal or a status above 2; PARTIAL/REMOVED: the file"
echo "that was there changed or went after a failure; BROKEN: a written file that does not read back; STRAY: files"
echo "left beside the output; details in $out/flagged):"
awk -F'\t' 'NR > 1 && $6 != "" { print }' "$out/runs.tsv"
echo
printf "%-26s %6s %6s %8s %8s %6s %8s %7s %8s\n" verb runs ok refused crashed hung flagged max_s max_MB
awk -F'\t' 'NR > 1 { n[$2]++; if ($3 == 0) ok[$2]++; else if ($3 <= 2) ref[$2]++; if ($6 != "") bad[$2]++;
    if ($6 ~ /HANG/) hang[$2]++; if ($6 ~ /CRASH|SANITIZER/) crash[$2]++; if ($4 + 0 > mx[$2]) mx[$2] = $4 + 0;
    if ($5 + 0 > mm[$2]) mm[$2] = $5 + 0 }
  END { for (v in n) printf "%-26s %6d %6d %8d %8d %6d %8d %7.1f %8d\n", v, n[v], ok[v], ref[v], crash[v], hang[v], bad[v], mx[v], mm[v] }' "$out/runs.tsv" | sort
awk -F'\t' 'NR > 1 && $6 != "" { bad++ } END { exit bad > 0 }' "$out/runs.tsv"
