#!/usr/bin/env bash
# Small saves against mutool, in one run: time and peak memory of an
# incremental update that changes the document's title, and of one that adds
# a comment annotation to the first page of a signed copy of the document.
#
#   bench/compare/incremental_speed.sh [--tool PATH] [--cpu N] [--runs R] [--whole] [FILE.pdf ...]
#
# Ours: `folivane-tool rewrite IN OUT --incremental --title T` and
# `folivane-tool invoke --open SIGNED --save OUT add_comment_annotation ...`
# (the application's own save of a signed document, written from the file's
# newest revision where the file allows it; with --whole also with
# --whole-open, which opens the whole document, as "comment-whole"). The
# peer: `mutool run` with a script that does the same and saves with
# "incremental". Each command runs R times (default 7, after one warm-up)
# pinned to one core (default 8, one of those kept for timing), ours and the
# peer's in turn; the medians of
# wall time and of peak resident memory are printed with their ratios (ours /
# mutool).
# Every output must keep the input's bytes as its start, pass `qpdf --check`
# and give pdftotext's text of the input; the signed ones must still verify
# with pdfsig. Without files, the five largest documents of the dev corpus
# that both tools open are used.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
cpu=8
runs=7
whole=0
docs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --whole) whole=1; shift ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) docs+=("$1"); shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
tool=$(realpath "$tool")
for cmd in mutool qpdf pdftotext pdfsig openssl python3 certutil pk12util; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 77; }
done
corpus=${FOLIVANE_CORPUS}
if [ ${#docs[@]} -eq 0 ]; then
  while IFS= read -r f && [ ${#docs[@]} -lt 5 ]; do
    mutool info "$f" >/dev/null 2>&1 && "$tool" info "$f" >/dev/null 2>&1 && docs+=("$f")
  done < <(find "$corpus/real" -name '*.pdf' -printf '%s\t%p\n' | sort -rn | cut -f2)
fi

work=$(mktemp -d /tmp/incremental-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/Documents" "$work/tmp"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_STATE_HOME="$work/state"
out="$work/home/Documents"

cat > "$work/title.js" <<'EOF'
var doc = new PDFDocument(scriptArgs[0]);
doc.setMetaData("info:Title", scriptArgs[2]);
doc.save(scriptArgs[1], "incremental");
EOF
cat > "$work/comment.js" <<'EOF'
var doc = new PDFDocument(scriptArgs[0]);
var page = doc.loadPage(0);
var annot = page.createAnnotation("Text");
annot.setContents(scriptArgs[2]);
annot.setRect([100, 100, 120, 120]);
annot.update();
doc.save(scriptArgs[1], "incremental");
EOF

# The signing identity and a trust store for pdfsig.
(cd "$work" && bash "$root/libs/pdf-sign/tests/make_identities.sh" >make.log 2>&1)
printf 'pw\n' > "$work/pw.txt"
mkdir "$work/nss"
certutil -N -d "sql:$work/nss" --empty-password
certutil -A -d "sql:$work/nss" -n testca -t "CT,C,C" -i "$work/ca.pem"

# One timed run: wall seconds and peak kB of the command, appended to FILE.
timed() {  # FILE COMMAND...
  local file=$1; shift
  /usr/bin/time -o "$work/t" -f '%e %M' taskset -c "$cpu" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $* ($(head -c 300 "$work/err"))" >&2; return 1; }
  # %e has only hundredths: the wall time is taken again with nanoseconds.
  cat "$work/t" >> "$file"
}
precise() {  # FILE COMMAND...: seconds with nanoseconds, appended to FILE
  local file=$1; shift
  local a b
  a=$(date +%s%N)
  taskset -c "$cpu" "$@" >/dev/null 2>&1
  b=$(date +%s%N)
  echo "$(( (b - a) / 1000 ))" >> "$file"
}
median() { sort -n "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
median_col() { awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Checks an output: the input's bytes first, qpdf clean (or no worse than
# the input), and for signed inputs every signature still valid.
check_output() {  # INPUT OUTPUT SIGNED
  local in=$1 result=$2 signed=$3 size
  size=$(stat -c %s "$in")
  cmp -s -n "$size" "$in" "$result" || { echo "not an update of the input: $result"; return 1; }
  if qpdf --check "$in" >/dev/null 2>&1; then
    qpdf --check "$result" >/dev/null 2>&1 || { echo "qpdf --check fails: $result"; return 1; }
  fi
  pdftotext -q "$in" "$work/in.txt" 2>/dev/null || :
  pdftotext -q "$result" "$work/out.txt" 2>/dev/null || :
  cmp -s "$work/in.txt" "$work/out.txt" || { echo "pdftotext differs: $result"; return 1; }
  if [ "$signed" = 1 ]; then
    pdfsig -nssdir "sql:$work/nss" -no-ocsp "$result" 2>&1 | grep -q "Signature is Valid" ||
      { echo "signature no longer valid: $result"; return 1; }
  fi
  echo "$(( $(stat -c %s "$result") - size ))"
}

compare() {  # LABEL INPUT OURS-COMMAND -- PEER-COMMAND (outputs $out/ours.pdf and $out/peer.pdf)
  local label=$1 in=$2; shift 2
  local ours=() peer=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  : > "$work/ours.us"; : > "$work/peer.us"; : > "$work/ours.mem"; : > "$work/peer.mem"
  "${ours[@]}" >/dev/null 2>&1; "${peer[@]}" >/dev/null 2>&1
  local i
  for ((i = 0; i < runs; i++)); do
    precise "$work/ours.us" "${ours[@]}"
    precise "$work/peer.us" "${peer[@]}"
    timed "$work/ours.mem" "${ours[@]}"
    timed "$work/peer.mem" "${peer[@]}"
  done
  local signed=0
  [ "${label%-whole}" = comment ] && signed=1
  local grown_ours grown_peer
  grown_ours=$(check_output "$in" "$out/ours.pdf" "$signed") || { echo "$label $(basename "$in"): ours: $grown_ours"; return; }
  grown_peer=$(check_output "$in" "$out/peer.pdf" "$signed") || grown_peer="($grown_peer)"
  local t_ours t_peer m_ours m_peer
  t_ours=$(median "$work/ours.us"); t_peer=$(median "$work/peer.us")
  m_ours=$(median_col "$work/ours.mem" 2); m_peer=$(median_col "$work/peer.mem" 2)
  printf '%-8s %-34s %9.1f %9.1f %6.2f %8.1f %8.1f %6.2f %7s %7s\n' "$label" "$(basename "$in")" \
    "$(echo "$t_ours / 1000" | bc -l)" "$(echo "$t_peer / 1000" | bc -l)" "$(echo "$t_ours / $t_peer" | bc -l)" \
    "$(echo "$m_ours / 1024" | bc -l)" "$(echo "$m_peer / 1024" | bc -l)" "$(echo "$m_ours / $m_peer" | bc -l)" \
    "$grown_ours" "$grown_peer"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), core $cpu, $runs runs each"
printf '%-8s %-34s %9s %9s %6s %8s %8s %6s %7s %7s\n' save document ours_ms mutool_ms ratio ours_MB mutool_MB ratio ours_B mutool_B
for doc in "${docs[@]}"; do
  name=$(basename "$doc" .pdf)
  compare title "$doc" "$tool" rewrite "$doc" "$out/ours.pdf" --incremental --title "Saved title" -- \
    mutool run "$work/title.js" "$doc" "$out/peer.pdf" "Saved title"
  signed="$out/$name-signed.pdf"
  if "$tool" sign "$doc" --p12 "$work/leaf.p12" --password-file "$work/pw.txt" --out "$signed" >/dev/null 2>&1; then
    compare comment "$signed" "$tool" invoke --open "$signed" --save "$out/ours.pdf" add_comment_annotation \
      '{"pageIndex":0,"text":"Checked","x":100,"y":100}' -- \
      mutool run "$work/comment.js" "$signed" "$out/peer.pdf" "Checked"
    if [ "$whole" = 1 ]; then
      compare comment-whole "$signed" "$tool" invoke --whole-open --open "$signed" --save "$out/ours.pdf" \
        add_comment_annotation '{"pageIndex":0,"text":"Checked","x":100,"y":100}' -- \
        mutool run "$work/comment.js" "$signed" "$out/peer.pdf" "Checked"
    fi
  else
    echo "comment  $(basename "$doc"): could not be signed"
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
