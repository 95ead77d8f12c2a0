#!/usr/bin/env bash
# The e-invoice reader and the two commands against their goals, on
# generated invoices (tests/fixtures/invoices/make_invoices.py --large):
#   - from_xml on the 50-line invoice and on one of 1.3 MB, whole process,
#     at most twice the time of xmllint --noout on the same bytes (hyperfine);
#   - extract_xml_attachment on a name tree of 2,000 entries: under 10 ms;
#   - extract_invoice_data plus validate_invoice through folivane-tool invoke:
#     under 20 ms each beyond the document open (list_attachments, which loads
#     the same writable model and walks the same tree, is the baseline), with
#     the split between lookup, decode, parse and check;
#   - the 1 GiB Flate bomb refused in under 1 s with a peak RSS under 100 MB.
#   bench/office/invoice.sh BUILD_DIR   (a release build: build/release)
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/invoice_bench"
tool="$build/bin/folivane-tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=(taskset -c "${BENCH_CPU:-2}")

/usr/bin/python3 "$here/../../tests/fixtures/invoices/make_invoices.py" "$work" --large >/dev/null

echo "== from_xml against xmllint --noout (whole process)"
for name in en16931-50-lines large-1300k; do
  xml="$work/$name.xml"
  "${pin[@]}" hyperfine -N --warmup 5 --runs 40 --export-json "$work/$name.json" \
    "$build/bench/cii_read $xml" "xmllint --noout $xml" >/dev/null
  ours=$(jq '.results[0].median * 1000' "$work/$name.json")
  peer=$(jq '.results[1].median * 1000' "$work/$name.json")
  ratio=$(echo "scale=2; $ours / $peer" | bc)
  verdict=$(echo "$ratio <= 2" | bc)
  printf '%-18s %7d bytes  ours %7.2f ms  xmllint %7.2f ms  ratio %s  %s\n' "$name" "$(stat -c %s "$xml")" \
    "$ours" "$peer" "$ratio" "$([ "$verdict" = 1 ] && echo ok || echo MISSED)"
done

echo "== extract_xml_attachment on a name tree of 2,000 entries (goal: under 10 ms)"
"${pin[@]}" "$bench" split "$work/tree-2000.pdf" 41

echo "== the steps on the open document"
for name in en16931-50-lines large-1300k large-16m; do
  printf '%-18s ' "$name"; "${pin[@]}" "$bench" split "$work/$name.pdf" 11
done

echo "== through folivane-tool invoke, beyond the open (goal: under 20 ms each)"
for name in en16931-50-lines large-1300k; do
  pdf="$work/$name.pdf"
  "${pin[@]}" hyperfine -N --warmup 3 --runs 30 --export-json "$work/invoke-$name.json" \
    "$tool invoke --open $pdf list_attachments {}" \
    "$tool invoke --open $pdf list_attachments {} extract_invoice_data {}" \
    "$tool invoke --open $pdf list_attachments {} validate_invoice {}" >/dev/null
  base=$(jq '.results[0].median * 1000' "$work/invoke-$name.json")
  extract=$(jq ".results[1].median * 1000 - $base" "$work/invoke-$name.json")
  validate=$(jq ".results[2].median * 1000 - $base" "$work/invoke-$name.json")
  printf '%-18s open+list %7.2f ms  extract_invoice_data +%6.2f ms  validate_invoice +%6.2f ms\n' \
    "$name" "$base" "$extract" "$validate"
done

echo "== the 1 GiB Flate bomb (goal: refused in under 1 s, peak RSS under 100 MB)"
/usr/bin/time -v "$tool" invoice "$work/bomb-1g.pdf" 2>"$work/time.txt" | head -1
grep -E 'Elapsed|Maximum resident' "$work/time.txt"
