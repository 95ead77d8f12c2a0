#!/usr/bin/env bash
# A text repair step (pdfa_notdef_dump STEP IN OUT) on real files: per file,
# notdef_check.py's findings in the input and after the step; the streams
# the step rewrote (it must rewrite none on a file whose input shows no
# .notdef); the characters the step's warnings count against those that
# differ between pdftotext of the input and of the step's output (difflib;
# a removed character that pdftotext now reads as a space counts once);
# layout_check.py (mutool trace positions within 0.01 pt, renders on the
# removed glyphs only) on the step's output; our validator's 6.2.11.8 on
# the 2b conversion and notdef_check.py on it; Preflight's 3.x codes on
# the 1b conversion when PDFBox
# Preflight is installed.
#
#   bench/pdfa/text_repair_corpus.sh [--tool PATH] [--dump PATH] STEP FILE...
#
# One line per file and a total; exit 1 when a check fails, 77 when a peer
# or a program is missing.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="$here/../../build/ci/bin/folivane-tool"
dump="$here/../../build/ci/bench/pdfa_notdef_dump"
files=()
step=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --dump) dump="$2"; shift 2 ;;
    *) if [[ -z "$step" ]]; then step="$1"; else files+=("$1"); fi; shift ;;
  esac
done
for t in pdftotext pdftoppm mutool; do command -v $t >/dev/null || { echo "SKIP: $t missing"; exit 77; }; done
[[ -x "$tool" && -x "$dump" ]] || { echo "SKIP: folivane-tool or pdfa_notdef_dump missing"; exit 77; }
# shellcheck source=preflight_env.sh
source "$here/preflight_env.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
n_files=0 n_before=0 n_after=0 n_streams=0 n_clean_changed=0 n_counted=0 n_differ=0 n_moved=0 n_v2=0 n_c2=0
for f in "${files[@]}"; do
  name="$(basename "$f")"
  rm -rf "${work:?}"/*
  if ! "$dump" "$step" "$f" "$work/step.pdf" >"$work/step.txt" 2>"$work/err"; then
    echo "$name: the step failed: $(head -c 200 "$work/err")"
    failed=1
    continue
  fi
  n_files=$((n_files + 1))
  streams=$(awk -v s="$step" '$1 == s {t = 0; for (i = 2; i <= NF; i++) t += $i; print t}' "$work/step.txt")
  counted=$(grep '^warning' "$work/step.txt" | sed -E 's/.*: ([0-9]+) shown characters.*/\1/' | awk '{t += $1} END {print t + 0}')
  /usr/bin/python3 "$here/notdef_check.py" --quiet "$f" >"$work/c0.txt" 2>&1
  /usr/bin/python3 "$here/notdef_check.py" --quiet "$work/step.pdf" >"$work/c1.txt" 2>&1
  before=$(grep -c '^NOTDEF' "$work/c0.txt")
  after=$(grep -c '^NOTDEF' "$work/c1.txt")
  pdftotext "$f" "$work/t0.txt" 2>/dev/null
  pdftotext "$work/step.pdf" "$work/t1.txt" 2>/dev/null
  differ=$(/usr/bin/python3 - "$work/t0.txt" "$work/t1.txt" <<'PY'
import difflib, sys
a = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
b = open(sys.argv[2], encoding="utf-8", errors="replace").read().splitlines()
n = 0
# Lines first (the texts are long), characters only within changed lines.
for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
    if op == "equal":
        continue
    x, y = "\n".join(a[i1:i2]), "\n".join(b[j1:j2])
    for op2, k1, k2, l1, l2 in difflib.SequenceMatcher(None, x, y, autojunk=False).get_opcodes():
        if op2 != "equal":
            n += max(k2 - k1, l2 - l1)
print(n)
PY
)
  layout=$(/usr/bin/python3 "$here/layout_check.py" --render "$f" "$work/step.pdf" 2>&1 | tr '\n' ' ')
  moved=$(sed -E 's/.* ([0-9]+) moved.*/\1/' <<<"$layout")
  outside=$(sed -nE 's/.* ([0-9]+) outside.*/\1/p' <<<"$layout")
  v2=-; pf=-; c2=-
  if "$tool" pdfa-convert "$f" "$work/2b.pdf" --level 2b >/dev/null 2>&1; then
    v2=$("$tool" pdfa "$work/2b.pdf" --level 2b 2>/dev/null | grep -cE '^6\.2\.11\.8[[:space:]]')
    c2=$(/usr/bin/python3 "$here/notdef_check.py" --quiet "$work/2b.pdf" 2>&1 | grep -c '^NOTDEF')
  fi
  if [[ $preflight = 1 ]] && "$tool" pdfa-convert "$f" "$work/1b.pdf" --level 1b >/dev/null 2>&1; then
    timeout 120 java -cp "$classpath" org.apache.pdfbox.preflight.Validator_A1b xml "$work/1b.pdf" >"$work/pf.xml" 2>/dev/null
    pf=$(grep -o '<code>3[^<]*</code>' "$work/pf.xml" | sed 's/<[^>]*>//g' | sort | uniq -c | awk '{printf "%s%s x%s", sep, $2, $1; sep=","}')
    [[ -n "$pf" ]] || pf=none
  fi
  echo "$name: streams $streams, characters counted $counted, pdftotext differs $differ; findings $before -> $after;" \
    "$layout; 6.2.11.8 on 2b $v2; findings on 2b $c2; Preflight 3.x on 1b: $pf"
  grep '^warning' "$work/step.txt" | head -3
  n_before=$((n_before + before)); n_after=$((n_after + after)); n_streams=$((n_streams + streams))
  n_counted=$((n_counted + counted)); n_differ=$((n_differ + differ)); n_moved=$((n_moved + moved))
  [[ $before = 0 && $streams != 0 ]] && n_clean_changed=$((n_clean_changed + 1))
  [[ $v2 =~ ^[0-9]+$ ]] && n_v2=$((n_v2 + v2))
  [[ $c2 =~ ^[0-9]+$ ]] && n_c2=$((n_c2 + c2))
  [[ $moved = 0 && ${outside:-0} = 0 && $differ -le $counted && ! ( $before = 0 && $streams != 0 ) ]] || failed=1
done
echo "files $n_files; findings $n_before -> $n_after; streams rewritten $n_streams (on clean inputs: $n_clean_changed files);" \
  "characters counted $n_counted, pdftotext differs $n_differ; glyphs moved $n_moved; 6.2.11.8 on 2b $n_v2; findings on 2b $n_c2"
exit $failed
