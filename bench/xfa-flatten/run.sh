#!/usr/bin/env bash
# The XFA flattener on generated flowed forms of about 1, 10 and 100 pages
# (bench/xfa-merge/make_form.py rows N): wall time of the whole
# `folivane-tool xfa-flatten` process (extraction, merge, fonts, layout,
# drawing, writing) and its peak RSS; for the layout part against the pdf.js
# peer's whole process on the same file (tests/xfa-peer, Node: load and
# layout), and for the drawing part `mutool draw -r 72` of our output, all
# with hyperfine. Goal: the 10-page form flattened in under 1 s and no
# slower than the peer's layout alone. Then hostile input, each with its
# peak RSS: a datasets packet of about 50 MB (refused by its element count
# before any model of it is built: 0.5 s and 214 MB, where it took 3.9 s and
# 1.17 GB before the merge refused it), one of about 23 MB just under that
# cap (1.3 s, 561 MB), a template nesting 100,000 subforms, and a 4 MB image
# that does not decode.
#
#   bench/xfa-flatten/run.sh [BUILD_DIR]
#
# BUILD_DIR holds bin/folivane-tool (default build/ci).
set -euo pipefail
build=${1:-build/ci}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
tool=$build/bin/folivane-tool
peer=$source_dir/tests/xfa-peer/xfa-peer.mjs
make_form=$source_dir/bench/xfa-merge/make_form.py
[ -x "$tool" ] || { echo "no $tool (cmake --build $build --target folivane-tool)" >&2; exit 2; }
for t in hyperfine jq node mutool; do
  command -v "$t" >/dev/null || { echo "$t is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rss_mb() { # command... -> peak RSS in MB
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || true
  awk '/Maximum resident/ {printf "%.1f", $6 / 1024}' "$work/time.txt"
}
mean_ms() { # json -> mean in ms
  jq -r '.results[0].mean * 1000 | . * 10 | round / 10' "$1"
}

printf '%-8s %6s %12s %10s %12s %12s %8s\n' rows pages flatten_ms rss_mb peer_ms mutool_ms ratio
for rows in ${ROWS:-40 540 5450}; do
  file=$work/rows$rows.pdf
  out=$work/rows$rows.flat.pdf
  python3 "$make_form" "$file" rows "$rows"
  pages=$("$tool" xfa-flatten "$file" "$out" --trace 2>/dev/null | sed -n 's/^pages=\([0-9]*\).*/\1/p')
  hyperfine -N -w 2 -r 10 --export-json "$work/ours.json" "$tool xfa-flatten $file $out" >/dev/null 2>&1
  hyperfine -N -w 1 -r 5 --export-json "$work/peer.json" "node $peer $file" >/dev/null 2>&1
  hyperfine -N -w 1 -r 5 --export-json "$work/draw.json" "mutool draw -q -r 72 -o $work/m%d.png $out" \
    >/dev/null 2>&1
  ours=$(mean_ms "$work/ours.json")
  theirs=$(mean_ms "$work/peer.json")
  printf '%-8s %6s %12s %10s %12s %12s %8s\n' "$rows" "$pages" "$ours" "$(rss_mb "$tool" xfa-flatten "$file" "$out")" \
    "$theirs" "$(mean_ms "$work/draw.json")" "$(echo "scale=2; $theirs / $ours" | bc)x"
done

echo
echo "hostile input (exit status, seconds, peak RSS):"
python3 "$make_form" "$work/records.pdf" records 2100000
printf '  datasets %s MB: ' "$(( $(stat -c %s "$work/records.pdf") / 1048576 ))"
/usr/bin/time -f "%x %e s %M KB" "$tool" xfa-flatten "$work/records.pdf" "$work/o.pdf" --trace 2>&1 | tail -2 | tr '\n' ' ' || true
echo
# Just below the flatten's cap of 2,000,000 data elements: the data model is
# built, and the merge refuses the form at its 1,000,000 nodes.
python3 "$make_form" "$work/under.pdf" records 999990
printf '  datasets %s MB, under the element cap: ' "$(( $(stat -c %s "$work/under.pdf") / 1048576 ))"
/usr/bin/time -f "%x %e s %M KB" "$tool" xfa-flatten "$work/under.pdf" "$work/o.pdf" --trace 2>&1 | tail -2 | tr '\n' ' ' || true
echo
python3 - "$work/deep.xdp" <<'PY'
import sys
body = '<subform>' * 100000 + '<field name="x" w="10pt" h="10pt"/>' + '</subform>' * 100000
open(sys.argv[1], 'w').write('<?xml version="1.0"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template '
  'xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="f" layout="tb">' + body +
  '</subform></template></xdp:xdp>')
PY
printf '  100,000 nested subforms: '
/usr/bin/time -f "%x %e s %M KB" "$tool" xfa-flatten "$work/deep.xdp" "$work/o.pdf" 2>&1 | tail -2 | tr '\n' ' ' || true
echo
python3 - "$work/image.xdp" <<'PY'
import base64, os, sys
junk = base64.b64encode(b'\x89PNG\r\n\x1a\n' + os.urandom(4 << 20)).decode()
open(sys.argv[1], 'w').write('<?xml version="1.0"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template '
  'xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="f" layout="tb"><pageSet><pageArea name="P">'
  '<contentArea x="0" y="0" w="612pt" h="792pt"/></pageArea></pageSet><draw name="pic" w="99pt" h="99pt"><value>'
  '<image contentType="image/png">' + junk + '</image></value></draw><draw name="t" w="99pt" h="20pt"><value>'
  '<text>after</text></value></draw></subform></template></xdp:xdp>')
PY
printf '  undecodable 4 MB image: '
/usr/bin/time -f "%x %e s %M KB" "$tool" xfa-flatten "$work/image.xdp" "$work/o.pdf" --trace 2>&1 | tail -2 | tr '\n' ' ' || true
echo
