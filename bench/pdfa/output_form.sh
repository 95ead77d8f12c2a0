#!/usr/bin/env bash
# The form of converted files as peers read it:
#
#   bench/pdfa/output_form.sh OUTDIR LEVEL FILE...
#
# converts every FILE with folivane-tool pdfa-convert at LEVEL into OUTDIR
# and prints one row per file: the header, qpdf's account of the
# cross-reference data (table or object streams) and of the file, the
# trailer's /ID strings, the last bytes, whether xmllint accepts the packet
# pdfinfo -meta prints, the pdfaid part and conformance pikepdf's
# open_metadata() reads, whether pdfinfo's Title and Author equal the
# packet's dc:title and dc:creator, whether the Info and packet dates name
# the same instants, and whether pdftotext gives the input's text. Then
# bench/pdfa/compare.sh runs over OUTDIR at LEVEL (our validator, and
# Preflight at part 1). TOOL names the program (build/ci/bin/folivane-tool
# by default).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 3 ] || { echo "usage: output_form.sh OUTDIR LEVEL FILE..." >&2; exit 2; }
out="$1" level="$2"
shift 2
tool="${TOOL:-$root/build/ci/bin/folivane-tool}"
[ -x "$tool" ] || { echo "output_form.sh: build folivane-tool ($tool)" >&2; exit 77; }
for t in qpdf pdfinfo pdftotext xmllint; do command -v $t >/dev/null || { echo "output_form.sh: $t missing" >&2; exit 77; }; done
/usr/bin/python3 -c 'import pikepdf' 2>/dev/null || { echo "output_form.sh: pikepdf missing" >&2; exit 77; }
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'file\theader\txref\tqpdf\tid\ttail\txmllint\tpdfaid\tinfo=xmp\tdates\ttext\treport\n'
for in in "$@"; do
  name="$(basename "$in" .pdf)"
  o="$out/$name.pdf"
  if ! "$tool" pdfa-convert "$in" "$o" --level "$level" >"$work/report.json" 2>"$work/err"; then
    printf '%s\tconversion failed: %s\n' "$name" "$(head -c 200 "$work/err")"
    continue
  fi
  header="$(head -c 8 "$o")"
  if qpdf --show-xref "$o" 2>/dev/null | grep -q ': compressed'; then xref=objstm; else xref=table; fi
  qpdf --check "$o" >"$work/check" 2>&1
  case $? in 0) check=clean ;; 3) check=warnings ;; *) check=errors ;; esac
  tailb="$(tail -c 6 "$o" | od -An -c | tr -s ' ' | sed 's/^ //')"
  pdfinfo -meta "$o" 2>/dev/null >"$work/meta.xml"
  if xmllint --noout "$work/meta.xml" 2>/dev/null; then lint=ok; else lint=refused; fi
  read -r ids pdfaid same dates < <(/usr/bin/python3 - "$o" <<'PY'
import sys, pikepdf, subprocess, datetime
p = pikepdf.open(sys.argv[1])
ids = len(p.trailer.ID) if "/ID" in p.trailer else 0
m = p.open_metadata()
pdfaid = f"{m.get('pdfaid:part', '-')}{m.get('pdfaid:conformance', '-')}"
info = subprocess.run(["pdfinfo", "-isodates", sys.argv[1]], capture_output=True, text=True).stdout
fields = {}
for line in info.splitlines():
    k, _, v = line.partition(":")
    fields[k.strip()] = v.strip()
title = str(m.get("dc:title", ""))
creator = m.get("dc:creator", [])
creator = creator[0] if isinstance(creator, list) and creator else str(creator or "")
same = "yes" if fields.get("Title", "") == title and fields.get("Author", "") == creator else \
    f"no(title={fields.get('Title','')!r}/{title!r},author={fields.get('Author','')!r}/{creator!r})"
def instant(text):
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        return None
ok = True
for info_key, xmp_key in (("CreationDate", "xmp:CreateDate"), ("ModDate", "xmp:ModifyDate")):
    a, b = instant(fields.get(info_key, "")), instant(str(m.get(xmp_key, "")))
    if a is None or b is None or a != b:
        ok = False
print(ids, pdfaid, same.replace(" ", "_"), "same" if ok else "differ")
PY
)
  pdftotext "$in" "$work/a.txt" 2>/dev/null
  pdftotext "$o" "$work/b.txt" 2>/dev/null
  if cmp -s "$work/a.txt" "$work/b.txt"; then text=same; else text="differs($(diff "$work/a.txt" "$work/b.txt" | grep -c '^[<>]') lines)"; fi
  report="$(/usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(",".join(f"{k}={r[k]}" for k in ("js_actions_removed","embedded_files_removed","file_attachment_annotations_removed","long_string_fixes") if r.get(k)) or "-")' "$work/report.json")"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$header" "$xref" "$check" "$ids" "$tailb" "$lint" \
    "$pdfaid" "$same" "$dates" "$text" "$report"
done
echo
"$here/compare.sh" "$out" --level "$level" --tool "$tool" --out "$work/compare.tsv" --divergences /dev/null >/dev/null 2>&1
cp "$work/compare.tsv" "$out/compare.tsv"
cut -f1,4,5,6,7 "$out/compare.tsv" | sed "s|$out/||" | column -t -s $'\t'
