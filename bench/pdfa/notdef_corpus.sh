#!/usr/bin/env bash
# The "notdef_refs" step on real files and fixtures. The step alone
# (pdfa_notdef_dump notdef_refs) gives STEP.pdf, and the whole conversion
# (folivane-tool pdfa-convert) gives the 2b and 1b outputs. Per file:
# notdef_check.py's findings (shown codes that reach .notdef or a glyph the
# program lacks) in the input and after the step; pdftotext of the input
# against the step's output; pdftoppm renders (72 dpi, the first PAGES
# pages, default 3) compared pixel by pixel (compare -metric AE) on the
# pages without findings in the input; our validator's 6.2.11.8 findings on
# the input and the 2b output; Preflight's 3.x codes on the 1b output when
# PDFBox Preflight is installed; the step's warnings.
#
#   bench/pdfa/notdef_corpus.sh [--tool PATH] [--dump PATH] [--pages N] FILE...
#
# One line per file and a total; exit 1 when a check fails (a finding after
# the step, a changed text, a changed page, a 6.2.11.8 finding on 2b), 77
# when a peer or a program is missing.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="$here/../../build/ci/bin/folivane-tool"
dump="$here/../../build/ci/bench/pdfa_notdef_dump"
pages=3
files=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --dump) dump="$2"; shift 2 ;;
    --pages) pages="$2"; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
for t in pdftotext pdftoppm compare mutool; do command -v $t >/dev/null || { echo "SKIP: $t missing"; exit 77; }; done
[[ -x "$tool" && -x "$dump" ]] || { echo "SKIP: folivane-tool or pdfa_notdef_dump missing"; exit 77; }
# shellcheck source=preflight_env.sh
source "$here/preflight_env.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
n_files=0 n_before=0 n_after=0 n_text=0 n_pages=0 n_changed=0 n_v0=0 n_v2=0 n_warn=0
for f in "${files[@]}"; do
  name="$(basename "$f")"
  rm -rf "${work:?}"/*
  if ! "$dump" notdef_refs "$f" "$work/step.pdf" >"$work/step.txt" 2>"$work/err"; then
    echo "$name: the step failed: $(head -c 200 "$work/err")"
    failed=1
    continue
  fi
  n_files=$((n_files + 1))
  fonts=$(awk '/^notdef_refs/{print $2}' "$work/step.txt")
  warnings=$(grep -c '^warning' "$work/step.txt")
  /usr/bin/python3 "$here/notdef_check.py" --quiet "$f" >"$work/c0.txt" 2>&1
  /usr/bin/python3 "$here/notdef_check.py" --quiet "$work/step.pdf" >"$work/c1.txt" 2>&1
  before=$(grep -c '^NOTDEF' "$work/c0.txt")
  after=$(grep -c '^NOTDEF' "$work/c1.txt")
  pdftotext "$f" "$work/t0.txt" 2>/dev/null
  pdftotext "$work/step.pdf" "$work/t1.txt" 2>/dev/null
  text=same
  cmp -s "$work/t0.txt" "$work/t1.txt" || text=changed
  # Pages with a finding in the input may change (their .notdef glyph goes).
  bad_pages=" $(awk '/^NOTDEF/{print $4}' "$work/c0.txt" | sort -u | tr '\n' ' ')"
  mkdir -p "$work/r0" "$work/r1"
  pdftoppm -r 72 -f 1 -l "$pages" -png "$f" "$work/r0/p" 2>/dev/null
  pdftoppm -r 72 -f 1 -l "$pages" -png "$work/step.pdf" "$work/r1/p" 2>/dev/null
  compared=0 changed=0
  for png in "$work"/r0/*.png; do
    [[ -f "$png" ]] || continue
    page=$((10#$(basename "$png" .png | sed 's/^p-//')))
    [[ "$bad_pages" == *" $page "* ]] && continue
    ae=$(compare -metric AE "$png" "$work/r1/$(basename "$png")" null: 2>&1 >/dev/null | awk '{print int($1)}')
    compared=$((compared + 1))
    [[ "$ae" == 0 ]] || changed=$((changed + 1))
  done
  v0=-; v2=-; pf=-
  if "$tool" pdfa-convert "$f" "$work/2b.pdf" --level 2b >/dev/null 2>&1; then
    v2=$("$tool" pdfa "$work/2b.pdf" --level 2b 2>/dev/null | grep -cE '^6\.2\.11\.8[[:space:]]')
  fi
  v0=$("$tool" pdfa "$f" --level 2b 2>/dev/null | grep -cE '^6\.2\.11\.8[[:space:]]')
  if [[ $preflight = 1 ]] && "$tool" pdfa-convert "$f" "$work/1b.pdf" --level 1b >/dev/null 2>&1; then
    timeout 120 java -cp "$classpath" org.apache.pdfbox.preflight.Validator_A1b xml "$work/1b.pdf" >"$work/pf.xml" 2>/dev/null
    pf=$(grep -o '<code>3[^<]*</code>' "$work/pf.xml" | sed 's/<[^>]*>//g' | sort | uniq -c | awk '{printf "%s%s x%s", sep, $2, $1; sep=","}')
    [[ -n "$pf" ]] || pf=none
  fi
  echo "$name: fonts changed $fonts, warnings $warnings; findings $before -> $after; pdftotext $text;" \
    "pages compared $compared, changed $changed; 6.2.11.8 input $v0 -> 2b $v2; Preflight 3.x on 1b: $pf"
  grep '^warning' "$work/step.txt" | head -3
  [[ $after = 0 ]] || grep '^NOTDEF' "$work/c1.txt" | head -5
  n_before=$((n_before + before)); n_after=$((n_after + after)); n_pages=$((n_pages + compared))
  n_changed=$((n_changed + changed)); n_warn=$((n_warn + warnings))
  [[ $text = same ]] || n_text=$((n_text + 1))
  [[ $v0 =~ ^[0-9]+$ ]] && n_v0=$((n_v0 + v0))
  [[ $v2 =~ ^[0-9]+$ ]] && n_v2=$((n_v2 + v2))
  [[ $after = 0 && $text = same && $changed = 0 && ( $v2 = 0 || $v2 = - ) ]] || failed=1
done
echo "files $n_files; findings $n_before -> $n_after; texts changed $n_text; pages compared $n_pages, changed $n_changed;" \
  "6.2.11.8 input $n_v0 -> 2b $n_v2; warnings $n_warn"
exit $failed
