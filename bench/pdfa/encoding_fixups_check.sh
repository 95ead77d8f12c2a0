#!/usr/bin/env bash
# The simple-font encoding repairs on real files: each FILE is converted at
# LEVEL (2b by default; folivane-tool pdfa-convert) and `mutool trace` must draw the same
# glyph for every shown character as before (glyph names or ids, in drawing
# order, every font: meant for files with simple TrueType fonts, which the
# steps change; other steps may show up too), `pdftotext` must give the
# same text, and our validator must report no 6.2.11.6 (TrueType encodings;
# 6.3.7 at part 1) finding on the output. At part 1 PDFBox Preflight's
# verdict is a last column ("-" without it), which a file with a Preflight
# 3.1.5 (encoding) code fails. One line a file, a summary last; exit 1 when
# a file differs.
#
#   LEVEL=1b bench/pdfa/encoding_fixups_check.sh FILE...
#
# TOOL names the program (build/ci/bin/folivane-tool by default).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${TOOL:-$root/build/ci/bin/folivane-tool}"
[ -x "$tool" ] || { echo "encoding_fixups_check.sh: build folivane-tool ($tool)" >&2; exit 77; }
for peer in mutool pdftotext; do
  command -v "$peer" >/dev/null || { echo "encoding_fixups_check.sh: $peer missing" >&2; exit 77; }
done
level="${LEVEL:-2b}"
clause=6.2.11.6
preflight=0
if [ "${level:0:1}" = 1 ]; then
  clause=6.3.7
  # shellcheck source=preflight_env.sh
  . "$(dirname "$0")/preflight_env.sh"
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The glyphs drawn, one a line: the font's name without its subset tag, then
# the glyph.
tt_glyphs() {
  mutool trace "$1" 2>/dev/null | /usr/bin/python3 -c '
import re, sys
font = None
for line in sys.stdin:
    m = re.search(r"<span font=\"([^\"]*)\"", line)
    if m:
        font = re.sub(r"^[A-Z]{6}\+", "", m.group(1))
        continue
    if font is None:
        continue
    g = re.search(r"<g unicode=\"[^\"]*\" glyph=\"([^\"]*)\"", line)
    if g:
        print(font, g.group(1))
'
}

files=0 same=0 differ=0 failed=0
printf 'file\tglyphs\tglyphs changed\ttext lines changed\t%s\tPreflight\n' "$clause"
for file in "$@"; do
  files=$((files + 1))
  out="$tmp/out.pdf"
  if ! timeout 300 "$tool" pdfa-convert "$file" "$out" --level "$level" >/dev/null 2>"$tmp/err"; then
    failed=$((failed + 1)); printf '%s\tconversion failed: %s\n' "$file" "$(tail -c 200 "$tmp/err" | tr '\n' ' ')"; continue
  fi
  tt_glyphs "$file" >"$tmp/before"
  tt_glyphs "$out" >"$tmp/after"
  glyphs=$(wc -l <"$tmp/before")
  changed=$(diff "$tmp/before" "$tmp/after" | grep -c '^<')
  pdftotext "$file" "$tmp/t1" 2>/dev/null; pdftotext "$out" "$tmp/t2" 2>/dev/null
  lines=$(diff "$tmp/t1" "$tmp/t2" | grep -c '^<')
  findings=$("$tool" pdfa "$out" --level "$level" 2>/dev/null | grep -c "^${clause//./\\.}[[:space:]]")
  pf=- encoding_code=0
  if [ "$preflight" = 1 ]; then
    timeout 300 java -cp "$classpath" org.apache.pdfbox.preflight.Validator_A1b xml "$out" >"$tmp/pf.xml" 2>/dev/null
    pf="$(grep -o '<isValid[^>]*>[a-z]*' "$tmp/pf.xml" | sed 's/.*>//')"
    [ -n "$pf" ] || pf=error
    grep -q '<code>3\.1\.5</code>' "$tmp/pf.xml" && encoding_code=1
  fi
  if [ "$changed" -eq 0 ] && [ "$lines" -eq 0 ] && [ "$findings" -eq 0 ] && [ "$encoding_code" = 0 ]; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$file" "$glyphs" "$changed" "$lines" "$findings" "$pf"
done
printf 'files %s, unchanged %s, differing %s, conversion failed %s\n' "$files" "$same" "$differ" "$failed"
[ "$differ" -eq 0 ] && [ "$failed" -eq 0 ]
