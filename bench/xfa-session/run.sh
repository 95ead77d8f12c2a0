#!/usr/bin/env bash
# Latency of an XFA session's open with its field list (the application
# opens one for every XFA command) on generated forms of about 1 MB and
# 20 MB (bench/xfa-merge/make_form.py: 18,000 bound rows, and one image
# draw of 20 MB of inline Base64, as the merger caps a form at a million
# nodes and a 20 MB table of rows would pass it): `folivane-tool xfa-fields
# --json` against the floor `qpdf in.pdf out.pdf` on the same file, with
# hyperfine; then the share of each step as a fresh process pays it (the
# median of the tool's XFA_SESSION_TRACE lines: the open's steps, the
# output and the freeing), and as a reopening in one process pays it
# (xfa_session_steps).
# Goal: under 5x the floor, and under 150 ms for the 1 MB form.
#
#   bench/xfa-session/run.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/ci}
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/bin/folivane-tool
steps=$build/bench/xfa_session_steps
for t in hyperfine jq qpdf bc; do
  command -v "$t" >/dev/null || { echo "$t is not installed" >&2; exit 2; }
done
[ -x "$tool" ] && [ -x "$steps" ] || { echo "build folivane-tool and xfa_session_steps in $build" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for spec in "1MB rows 18000" "20MB image 20"; do
  set -- $spec
  file=$work/form$1.pdf
  python3 "$here/../xfa-merge/make_form.py" "$file" "$2" "$3"
  runs=$([ "$1" = 1MB ] && echo 10 || echo 3)
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/t.json" \
    -n ours "$tool xfa-fields $file --json" -n qpdf "qpdf $file $work/out.pdf" >/dev/null
  ours=$(jq '.results[] | select(.command=="ours") | .median' "$work/t.json")
  floor=$(jq '.results[] | select(.command=="qpdf") | .median' "$work/t.json")
  printf '%s (%s bytes): ours %.1f ms, qpdf %.1f ms, %sx the floor\n' "$1" "$(stat -c %s "$file")" \
    "$(echo "$ours * 1000" | bc)" "$(echo "$floor * 1000" | bc)" "$(echo "scale=1; $ours / $floor" | bc)"
  for _ in $(seq "$runs"); do XFA_SESSION_TRACE=1 "$tool" xfa-fields "$file" --json 2>>"$work/trace" >/dev/null; done
  echo "  fresh process, median of $runs:"
  python3 - "$work/trace" <<'EOF'
import collections, statistics, sys
steps = collections.OrderedDict()
for line in open(sys.argv[1]):
    words = line.split()
    at = words.index("ms")
    steps.setdefault(" ".join(words[:at - 1]), []).append(float(words[at - 1]))
total = statistics.median(steps["total"])
for name, values in steps.items():
    ms = statistics.median(values)
    print(f"    {name:<15} {ms:8.1f} ms {100 * ms / total:5.1f} %")
EOF
  rm -f "$work/trace"
  echo "  reopened in one process:"
  "$steps" "$file" "$runs"
done
