#!/usr/bin/env bash
# Stamps the application's watermark (open document, add_watermark, full
# save) on real documents and checks every output against peer tools:
#   - qpdf --check passes (warnings only where the input has them too);
#   - pdftotext -raw finds the text on every page that can hold it (pages
#     smaller than the turned text are counted apart);
#   - a 20 dpi picture of the first and the middle page (pdftoppm) differs
#     from the original's near the page centre, where the text is. The
#     watermark goes under the page content, so opaque content (a scanned
#     page, a filled background) may hide it: such a page is counted as
#     hidden when the same watermark drawn over the content does show there.
#   [WATERMARK_TEXT=...] bench/pdf-manip/watermark_corpus.sh BUILD_DIR [CORPUS_DIR] [MAX_FILES]
# BUILD_DIR is a build with FOLIVANE_BENCH on (bench/watermark_corpus).
set -u
. "$(dirname "$0")/../corpus.sh"
build=${1:?build folder}
corpus=${2:-${FOLIVANE_CORPUS}/real}
max_files=${3:-100000}
tool="$build/bench/watermark_corpus"
[ -x "$tool" ] || { echo "missing $tool (build the watermark_corpus target)"; exit 2; }
# A word no document holds.
text=${WATERMARK_TEXT:-QZWMARK}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Counts pixels that differ by more than 8 in a channel inside the middle
# fifth of the picture (the text is centred there).
centre_diff() {
  python3 - "$1" "$2" <<'PY'
import sys
def ppm(path):
    data = open(path, 'rb').read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos+1].isspace(): pos += 1
        if data[pos:pos+1] == b'#':
            while data[pos:pos+1] != b'\n': pos += 1
            continue
        start = pos
        while not data[pos:pos+1].isspace(): pos += 1
        parts.append(data[start:pos])
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[pos+1:]
wa, ha, a = ppm(sys.argv[1]); wb, hb, b = ppm(sys.argv[2])
if (wa, ha) != (wb, hb): print(-1); sys.exit()
cx, cy = wa // 2, ha // 2
n = 0
for y in range(max(0, cy - int(0.1 * ha)), min(ha, cy + int(0.1 * ha) + 1)):
    for x in range(max(0, cx - int(0.1 * wa)), min(wa, cx + int(0.1 * wa) + 1)):
        i = 3 * (y * wa + x)
        if max(abs(a[i] - b[i]), abs(a[i+1] - b[i+1]), abs(a[i+2] - b[i+2])) > 8: n += 1
print(n)
PY
}

files=0; pass=0; fail=0; pages_total=0; pages_text=0; inherited_files=0; shifted_files=0; renders=0; renders_ok=0
hidden=0; skipped=0; off_pages=0; unreadable=0
for pdf in $(find "$corpus" -name '*.pdf' | sort); do
  [ $files -ge "$max_files" ] && break
  files=$((files+1))
  out="$work/out.pdf"; rm -f "$out"
  line=$(timeout 300 "$tool" "$pdf" "$out" "$text" 2>/dev/null)
  IFS=$'\t' read -r status n inherited shifted ms off <<<"$line"
  if [ "$status" != ok ] && qpdf --is-encrypted "$pdf" >/dev/null 2>&1; then
    echo "skip $pdf: needs a password"; skipped=$((skipped+1)); files=$((files-1)); continue
  fi
  if [ "$status" != ok ]; then echo "FAIL run $pdf: $line"; fail=$((fail+1)); continue; fi
  [ "$inherited" -gt 0 ] && inherited_files=$((inherited_files+1))
  [ "$shifted" -gt 0 ] && shifted_files=$((shifted_files+1))
  ok=1
  qpdf --check "$pdf" >/dev/null 2>&1; in_status=$?
  # A file poppler cannot draw at all (damaged beyond its repair) only gets
  # the qpdf check.
  rm -f "$work"/o-*
  pdftoppm -q -r 5 -f 1 -l 1 "$pdf" "$work/o" 2>/dev/null
  drawable=1; ls "$work"/o-*.ppm >/dev/null 2>&1 || drawable=0
  qpdf --check "$out" >"$work/check.txt" 2>&1; out_status=$?
  if [ $out_status -ne 0 ] && ! { [ $out_status -eq 3 ] && [ $in_status -eq 3 ]; }; then
    echo "FAIL qpdf $pdf (status $out_status, input $in_status): $(grep -m1 -E 'ERROR|WARNING' "$work/check.txt")"; ok=0
  fi
  if [ $drawable = 0 ]; then
    echo "unreadable $pdf: pdftoppm cannot draw the original"; unreadable=$((unreadable+1))
    if [ $ok = 1 ]; then pass=$((pass+1)); else fail=$((fail+1)); fi
    continue
  fi
  # Text of every page in content order (sorted by position, the letters of
  # the turned text would be shuffled among the page's lines), white space
  # removed (they may come out one per line).
  missing=$(pdftotext -q -raw "$out" - 2>/dev/null | python3 -c '
import sys, re
off = set("'"$off"'".split(","))
pages = sys.stdin.read().split("\f")[:'"$n"']
pages += [""] * ('"$n"' - len(pages))
print(" ".join(str(i + 1) for i, p in enumerate(pages)
               if str(i + 1) not in off and "'"$text"'" not in re.sub(r"\s", "", p)) or "-")
')
  n_off=0; [ "$off" != - ] && n_off=$(tr , '\n' <<<"$off" | wc -l)
  off_pages=$((off_pages+n_off))
  found=$((n - n_off))
  if [ "$missing" != - ]; then
    found=$((found - $(wc -w <<<"$missing")))
    echo "FAIL text $pdf: pages without the text: $(cut -c1-80 <<<"$missing")"; ok=0
  fi
  pages_total=$((pages_total+n-n_off)); pages_text=$((pages_text+found))
  middle=$(( (n + 1) / 2 )); check_pages=1; [ "$middle" -gt 1 ] && check_pages="1 $middle"
  for p in $check_pages; do
    # A page smaller than the text shows only a piece of it, perhaps none
    # of it in the few pixels of its middle.
    grep -qx "$p" <<<"$(tr , '\n' <<<"$off")" && continue
    renders=$((renders+1))
    rm -f "$work"/a-* "$work"/b-*
    pdftoppm -q -r 20 -f "$p" -l "$p" "$pdf" "$work/a" 2>/dev/null
    pdftoppm -q -r 20 -f "$p" -l "$p" "$out" "$work/b" 2>/dev/null
    a=$(ls "$work"/a-*.ppm 2>/dev/null | head -1); b=$(ls "$work"/b-*.ppm 2>/dev/null | head -1)
    d=$([ -n "$a" ] && [ -n "$b" ] && centre_diff "$a" "$b" || echo -1)
    if [ "$d" -gt 0 ]; then
      renders_ok=$((renders_ok+1))
    else
      over="$work/over.pdf"; rm -f "$over" "$work"/c-*
      "$tool" "$pdf" "$over" "$text" over >/dev/null 2>&1
      pdftoppm -q -r 20 -f "$p" -l "$p" "$over" "$work/c" 2>/dev/null
      c=$(ls "$work"/c-*.ppm 2>/dev/null | head -1)
      e=$([ -n "$a" ] && [ -n "$c" ] && centre_diff "$a" "$c" || echo -1)
      if [ "$e" -gt 0 ]; then
        hidden=$((hidden+1)); echo "hidden $pdf page $p: under opaque content ($e pixels differ when drawn over it)"
      else
        echo "FAIL picture $pdf page $p: $d pixels differ near the centre (drawn over the content: $e)"; ok=0
      fi
    fi
  done
  printf '%s\tpages %s\tinherited %s\tshifted %s\t%s ms\n' "$pdf" "$n" "$inherited" "$shifted" "$ms"
  if [ $ok = 1 ]; then pass=$((pass+1)); else fail=$((fail+1)); fi
done
echo "files $files: pass $pass, fail $fail (skipped: $skipped needing a password);" \
     "pages with the text $pages_text/$pages_total (pages too small for it: $off_pages);" \
     "pictures differing near the centre $renders_ok/$renders (hidden under opaque content: $hidden);" \
     "files poppler cannot draw (qpdf check only): $unreadable;" \
     "files with inherited boxes $inherited_files, with boxes not at 0 0 $shifted_files"
[ $fail -eq 0 ]
