#!/usr/bin/env bash
# Output identity of two builds over the corpus (real/ and derived/,
# passwords from derived/index.tsv). Two ways to use it:
#
# 1. Saves only, both builds at hand: every file rewritten with
#    `folivane-tool rewrite IN OUT` by each build and the outputs compared.
#    A change to the writable reader or the save must refuse nothing the
#    older build saved, and must write the same bytes wherever the older
#    build lost nothing (its output kept the input's page count).
#
#      bench/compare/rewrite_identity.sh --before TOOL --after TOOL [--jobs N] [--out DIR] [CORPUS|PDF...]
#
#    The table is DIR/identity.tsv (default /tmp/compare-rewrite-identity):
#    file, exit status before and after, pages the engine reads in the input
#    and in each output, whether the outputs are the same bytes ("decrypted":
#    encrypted outputs that differ only as fresh AES vectors make them differ,
#    their decrypted saves being the same bytes). The summary lists new
#    refusals, files saved only after, and differing outputs (split into
#    those where the older output had lost pages, which are expected to
#    change, and the rest).
#
# 2. The whole product, for refactors that must not change any output:
#    record what one build prints and writes, then check another against it.
#
#      bench/compare/rewrite_identity.sh --record TOOL --out DIR [--dpi N] [--pages N] [--jobs N] [CORPUS|PDF...]
#      bench/compare/rewrite_identity.sh --verify TOOL --against DIR [--out DIR2] [--jobs N] [CORPUS|PDF...]
#
#    Per file DIR/outputs.tsv holds the exit status and SHA-256 of
#    `info` (standard output), `text` (standard output), `render` (the PNG
#    bytes of the first N pages, default 3, at D dpi, default 40, one thread),
#    `rewrite` (the saved bytes; for an encrypted save also the bytes of
#    its `--decrypt` save, since AES draws fresh vectors each run) and
#    `incremental` (`rewrite --incremental` with a new title: the bytes of
#    the update appended to the file, and what it prints on either stream, so a refusal must
#    keep its text). With --qpdf each incremental save is also checked with
#    `qpdf --check` and its exit status recorded (qpdf_inc; qpdf_in is that
#    of the input, since qpdf warns about damaged inputs too). --verify
#    records the new build with the settings of DIR and lists every file
#    whose exit status or bytes differ, per verb; it exits 1 when any does.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
before=""
after=""
record=""
verify=""
against=""
dpi=40
pages=3
jobs=2
out=""
qpdf=0
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift 2 ;;
    --after) after=$2; shift 2 ;;
    --record) record=$2; shift 2 ;;
    --verify) verify=$2; shift 2 ;;
    --against) against=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --qpdf) qpdf=1; shift ;;
    -h|--help) sed -n '2,40p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
mode=pair
if [ -n "$record" ]; then
  mode=record
  [ -x "$record" ] || { echo "--record must name a folivane-tool binary" >&2; exit 1; }
  [ -n "$out" ] || { echo "--record needs --out DIR" >&2; exit 1; }
elif [ -n "$verify" ]; then
  mode=verify
  [ -x "$verify" ] || { echo "--verify must name a folivane-tool binary" >&2; exit 1; }
  [ -f "$against/outputs.tsv" ] || { echo "--against must name a folder written by --record" >&2; exit 1; }
  # The new build is recorded exactly as the old one was.
  source "$against/settings"
  [ -n "$out" ] || out=/tmp/compare-identity-verify
  [ "$(cd "$out" 2>/dev/null && pwd)" != "$(cd "$against" && pwd)" ] || { echo "--out must differ from --against" >&2; exit 1; }
else
  [ -x "$before" ] && [ -x "$after" ] || { echo "--before and --after must name folivane-tool binaries" >&2; exit 1; }
  [ -n "$out" ] || out=/tmp/compare-rewrite-identity
fi
[ ${#inputs[@]} -gt 0 ] || inputs=(${FOLIVANE_CORPUS})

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

# One file through every verb of one build: exit status and digest per verb.
record_file() {
  local file=$1 password=$2 tool=$3 out=$4 dpi=$5 pages=$6 qpdf=$7
  local work
  work="$out/work/$(echo "$file" | md5sum | cut -c1-12)"
  mkdir -p "$work/png"
  local pw=()
  [ -n "$password" ] && pw=(--password "$password")
  local s_info=0 s_text=0 s_render=0 s_rewrite=0 d_info d_text d_render d_rewrite d_plain="-"
  d_info=$({ timeout -s KILL 120 "$tool" info "$file" "${pw[@]}" 2>/dev/null || echo "exit $?" >&2; } 2>"$work/info.rc" | sha256sum | cut -c1-16)
  [ -s "$work/info.rc" ] && s_info=$(cut -d' ' -f2 "$work/info.rc")
  d_text=$({ timeout -s KILL 300 "$tool" text "$file" "${pw[@]}" 2>/dev/null || echo "exit $?" >&2; } 2>"$work/text.rc" | sha256sum | cut -c1-16)
  [ -s "$work/text.rc" ] && s_text=$(cut -d' ' -f2 "$work/text.rc")
  timeout -s KILL 300 "$tool" render "$file" --dpi "$dpi" --out "$work/png" --first 1 --last "$pages" \
    --threads 1 "${pw[@]}" >/dev/null 2>&1 || s_render=$?
  d_render=$(cd "$work/png" && find . -name '*.png' | sort | xargs -r sha256sum | sha256sum | cut -c1-16)
  timeout -s KILL 300 "$tool" rewrite "$file" "$work/out.pdf" "${pw[@]}" >/dev/null 2>&1 || s_rewrite=$?
  d_rewrite="-"
  if [ "$s_rewrite" = 0 ]; then
    d_rewrite=$(sha256sum < "$work/out.pdf" | cut -c1-16)
    if grep -aq '/Encrypt' "$work/out.pdf" &&
      timeout -s KILL 300 "$tool" rewrite "$file" "$work/plain.pdf" "${pw[@]}" --decrypt >/dev/null 2>&1; then
      d_plain=$(sha256sum < "$work/plain.pdf" | cut -c1-16)
    fi
  fi
  local s_inc=0 d_inc="-" q_in="-" q_inc="-"
  timeout -s KILL 300 "$tool" rewrite "$file" "$work/inc.pdf" --incremental --title "Identity check" "${pw[@]}" \
    >"$work/inc.out" 2>&1 || s_inc=$?
  if [ "$s_inc" = 0 ]; then
    d_inc=$(cat "$work/inc.pdf" "$work/inc.out" | sha256sum | cut -c1-16)
    # An encrypted update draws fresh AES vectors (and its literal strings
    # change length with them): when a second run differs, what is compared
    # is the update decrypted by qpdf into its normalised form.
    if grep -aq '/Encrypt' "$work/inc.pdf"; then
      mv "$work/inc.pdf" "$work/inc1.pdf"
      timeout -s KILL 300 "$tool" rewrite "$file" "$work/inc.pdf" --incremental --title "Identity check" "${pw[@]}" \
        >/dev/null 2>&1 || true
      if ! cmp -s "$work/inc.pdf" "$work/inc1.pdf"; then
        d_inc=varies
        if command -v qpdf >/dev/null; then
          # Exit status 3: written, with warnings.
          timeout -s KILL 300 qpdf ${password:+--password="$password"} --decrypt --qdf --static-id \
            "$work/inc.pdf" "$work/inc-plain.pdf" >/dev/null 2>&1 || true
          [ -s "$work/inc-plain.pdf" ] && d_inc="decrypted-$(sha256sum < "$work/inc-plain.pdf" | cut -c1-16)"
        fi
      fi
    fi
    if [ "$qpdf" = 1 ]; then
      q_in=0; q_inc=0
      timeout -s KILL 300 qpdf --check ${password:+--password="$password"} "$file" >/dev/null 2>&1 || q_in=$?
      timeout -s KILL 300 qpdf --check ${password:+--password="$password"} "$work/inc.pdf" >/dev/null 2>&1 || q_inc=$?
    fi
  else
    d_inc=$(sha256sum < "$work/inc.out" | cut -c1-16)
  fi
  echo -e "$file\t$s_info\t$d_info\t$s_text\t$d_text\t$s_render\t$d_render\t$s_rewrite\t$d_rewrite\t$d_plain\t$s_inc\t$d_inc\t$q_in\t$q_inc"
  rm -rf "$work"
}
export -f record_file

if [ "$mode" != pair ]; then
  tool=$record
  [ "$mode" = verify ] && tool=$verify
  printf 'dpi=%q\npages=%q\nqpdf=%q\n' "$dpi" "$pages" "$qpdf" > "$out/settings"
  printf 'file\tinfo\tinfo_sha\ttext\ttext_sha\trender\trender_sha\trewrite\trewrite_sha\tdecrypted_sha\tincremental\tincremental_sha\tqpdf_in\tqpdf_inc\n' > "$out/outputs.tsv"
  tr '\t' '\037' < "$list" | xargs -P "$jobs" -I{} bash -c \
    'IFS=$'"'"'\037'"'"' read -r f p <<< "$1"; record_file "$f" "$p" "$2" "$3" "$4" "$5" "$6"' \
    _ {} "$tool" "$out" "$dpi" "$pages" "$qpdf" > "$out/rows.tsv"
  sort "$out/rows.tsv" >> "$out/outputs.tsv"
  rm -f "$out/rows.tsv"
  echo "recorded $(($(wc -l < "$out/outputs.tsv") - 1)) files in $out/outputs.tsv (render: first $pages pages at $dpi dpi)"
  [ "$mode" = record ] && exit 0
  python3 - "$against/outputs.tsv" "$out/outputs.tsv" <<'PYEOF'
import sys
def table(path):
    rows = [l.rstrip("\n").split("\t") for l in open(path)]
    return rows[0], {r[0]: r for r in rows[1:]}
head, old = table(sys.argv[1])
b_head, new = table(sys.argv[2])
c = {n: i for i, n in enumerate(head)}
differ = []
for name in sorted(set(old) | set(new)):
    a, b = old.get(name), new.get(name)
    if a is None or b is None:
        differ.append((name, "only in one run"))
        continue
    verbs = []
    for verb in ("info", "text", "render", "rewrite", "incremental"):
        if verb not in c or verb not in b_head:
            continue
        if a[c[verb]] != b[c[verb]]:
            verbs.append(f"{verb} exit {a[c[verb]]} -> {b[c[verb]]}")
        elif a[c[verb + "_sha"]] != b[c[verb + "_sha"]]:
            # Encrypted saves differ run to run; their decrypted saves must not.
            if verb == "rewrite" and a[c["decrypted_sha"]] != "-" and a[c["decrypted_sha"]] == b[c["decrypted_sha"]]:
                continue
            verbs.append(f"{verb} bytes")
    if "qpdf_inc" in c and a[c["qpdf_inc"]] != b[c["qpdf_inc"]]:
        verbs.append(f"qpdf --check of the incremental save {a[c['qpdf_inc']]} -> {b[c['qpdf_inc']]}")
    if verbs:
        differ.append((name, ", ".join(verbs)))
if "qpdf_inc" in c:
    checked = [r for r in new.values() if r[c["qpdf_inc"]] != "-"]
    worse = [r for r in checked if r[c["qpdf_inc"]] != "0" and r[c["qpdf_in"]] == "0"]
    print(f"qpdf --check of {len(checked)} incremental saves: clean {sum(r[c['qpdf_inc']] == '0' for r in checked)}, "
          f"not clean where the input is clean {len(worse)}")
    for r in worse:
        print(f"  qpdf: {r[0]}: input {r[c['qpdf_in']]}, incremental {r[c['qpdf_inc']]}")
print(f"files {len(new)}: identical {len(new) - len(differ)}, differing {len(differ)}")
for name, what in differ:
    print(f"  differs: {name}: {what}")
sys.exit(1 if differ else 0)
PYEOF
  exit $?
fi

# Pages the engine reads in a file ("-" when it does not open).
pages_of() {
  local tool=$1 file=$2
  shift 2
  timeout -s KILL 120 "$tool" info "$file" "$@" 2>/dev/null | grep -o '"pages":[0-9]*' | cut -d: -f2 || true
}
export -f pages_of

run_file() {
  local file=$1 password=$2 before=$3 after=$4 out=$5
  local work
  work="$out/work/$(echo "$file" | md5sum | cut -c1-12)"
  mkdir -p "$work"
  local pw=()
  [ -n "$password" ] && pw=(--password "$password")
  local sb=0 sa=0
  timeout -s KILL 300 "$before" rewrite "$file" "$work/before.pdf" "${pw[@]}" >/dev/null 2>&1 || sb=$?
  timeout -s KILL 300 "$after" rewrite "$file" "$work/after.pdf" "${pw[@]}" >"$work/after.out" 2>&1 || sa=$?
  local pin pb="-" pa="-" same="-"
  pin=$(pages_of "$after" "$file" "${pw[@]}")
  [ "$sb" = 0 ] && pb=$(pages_of "$after" "$work/before.pdf" "${pw[@]}")
  [ "$sa" = 0 ] && pa=$(pages_of "$after" "$work/after.pdf" "${pw[@]}")
  if [ "$sb" = 0 ] && [ "$sa" = 0 ]; then
    if cmp -s "$work/before.pdf" "$work/after.pdf"; then
      same=yes
    else
      # AES saves draw fresh initialisation vectors: encrypted outputs differ
      # from run to run, so the decrypted saves are compared instead.
      same=no
      if timeout -s KILL 300 "$before" rewrite "$file" "$work/before-plain.pdf" "${pw[@]}" --decrypt >/dev/null 2>&1 &&
        timeout -s KILL 300 "$after" rewrite "$file" "$work/after-plain.pdf" "${pw[@]}" --decrypt >/dev/null 2>&1 &&
        cmp -s "$work/before-plain.pdf" "$work/after-plain.pdf"; then
        same=decrypted
      fi
    fi
  fi
  local note="-"
  [ "$sa" != 0 ] && note=$(head -c 160 "$work/after.out" | tr '\t\n' '  ')
  echo -e "$file\t$sb\t$sa\t${pin:--}\t${pb:--}\t${pa:--}\t$same\t$note"
  rm -rf "$work"
}
export -f run_file

printf 'file\tbefore\tafter\tpages_in\tpages_before\tpages_after\tsame_bytes\tnote\n' > "$out/identity.tsv"
tr '\t' '\037' < "$list" | xargs -P "$jobs" -I{} bash -c \
  'IFS=$'"'"'\037'"'"' read -r f p <<< "$1"; run_file "$f" "$p" "$2" "$3" "$4"' \
  _ {} "$before" "$after" "$out" >> "$out/identity.tsv"

python3 - "$out/identity.tsv" <<'PYEOF'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
head, rows = rows[0], sorted(rows[1:])
c = {n: i for i, n in enumerate(head)}
def lost(r):
    return r[c["pages_in"]] != "-" and r[c["pages_before"]] != r[c["pages_in"]]
new_refusals = [r for r in rows if r[c["before"]] == "0" and r[c["after"]] != "0"]
newly_saved = [r for r in rows if r[c["before"]] != "0" and r[c["after"]] == "0"]
both = [r for r in rows if r[c["same_bytes"]] in ("yes", "decrypted", "no")]
same = [r for r in both if r[c["same_bytes"]] in ("yes", "decrypted")]
differ_lost = [r for r in both if r[c["same_bytes"]] == "no" and lost(r)]
differ_kept = [r for r in both if r[c["same_bytes"]] == "no" and not lost(r)]
print(f"files {len(rows)}: saved before {sum(r[c['before']] == '0' for r in rows)}, "
      f"after {sum(r[c['after']] == '0' for r in rows)}")
print(f"new refusals {len(new_refusals)}; saved only after {len(newly_saved)}")
print(f"saved by both {len(both)}: same bytes {len(same)} "
      f"({sum(r[c['same_bytes']] == 'decrypted' for r in both)} compared decrypted), differing where the older save lost pages "
      f"{len(differ_lost)}, differing otherwise {len(differ_kept)}")
for name, group in (("new refusal", new_refusals), ("differs", differ_kept)):
    for r in group:
        print(f"  {name}: {r[c['file']]} (pages in {r[c['pages_in']]}, before {r[c['pages_before']]}, "
              f"after {r[c['pages_after']]}) {r[c['note']]}")
PYEOF
