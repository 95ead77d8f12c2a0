#!/usr/bin/env bash
# Cold build figures of one commit: total CPU seconds of the release build
# or of the CI build (every target, no compiler cache), the median and the
# largest translation units by CPU time, and optionally a cold `.ci/run`
# limited to two cores.
#
#   bench/build_figures.sh [--rev REV] [--preset release|ci] [--jobs N] [--ci] [--out DIR]
#
# The commit (default HEAD) is exported into DIR/src (default
# /tmp/build-figures-REV) so the working tree and its build folders stay
# untouched. Each compile runs under GNU time through the compiler launcher;
# DIR/units.tsv lists user+system seconds per object file. The machine's
# load average is printed with every figure: on a shared machine the wall
# times mean little without it, the CPU seconds somewhat more.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rev=HEAD
preset=release
jobs=2
ci=0
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rev) rev=$2; shift 2 ;;
    --preset) preset=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --ci) ci=1; shift ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
hash=$(git -C "$repo" rev-parse --short "$rev")
[ -n "$out" ] || out=/tmp/build-figures-$hash
rm -rf "$out"
mkdir -p "$out/src"
git -C "$repo" archive "$rev" | tar -x -C "$out/src"
# The build runs the front end's Vite build, which needs its packages: install
# them from the exported lock file, as scripts/setup does for a checkout.
(cd "$out/src/frontend" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)

load() { cut -d' ' -f1-3 /proc/loadavg; }

# The launcher the build calls in place of ccache: times one compile.
cat > "$out/timed-cc" <<EOF
#!/usr/bin/env bash
obj=-
prev=
for a in "\$@"; do [ "\$prev" = -o ] && obj=\$a; prev=\$a; done
exec /usr/bin/time -f "%U	%S	%e	\$obj" -a -o "$out/units.raw" "\$@"
EOF
chmod +x "$out/timed-cc"

export CCACHE_DISABLE=1
echo "$preset build of $hash, -j$jobs, load before: $(load)"
# The preset's own settings, in a build folder outside the exported tree so
# that a later `.ci/run` there starts cold.
cmake --preset "$preset" -S "$out/src" -B "$out/$preset" \
  -DCCACHE_PROGRAM="$out/timed-cc" >"$out/configure.log" 2>&1
/usr/bin/time -f "%U %S %e" -o "$out/total.time" cmake --build "$out/$preset" -j "$jobs" >"$out/build.log" 2>&1
read -r user sys wall < "$out/total.time"
echo "load after: $(load)"
awk -F'\t' '{ printf "%.2f\t%s\n", $1 + $2, $4 }' "$out/units.raw" | sort -n > "$out/units.tsv"
python3 - "$out/units.tsv" "$user" "$sys" "$wall" "$preset" <<'PYEOF'
import statistics, sys
units = [(float(l.split("\t")[0]), l.split("\t")[1].strip()) for l in open(sys.argv[1]) if l.strip()]
user, sys_, wall = map(float, sys.argv[2:5])
secs = [u[0] for u in units]
print(f"{sys.argv[5]} build: {user + sys_:.0f} CPU s (user {user:.0f}, system {sys_:.0f}), wall {wall:.0f} s, "
      f"{len(units)} compiles totalling {sum(secs):.0f} CPU s")
print(f"translation units: median {statistics.median(secs):.1f} s, largest:")
for s, name in sorted(units, reverse=True)[:8]:
    print(f"  {s:7.1f} s  {name}")
PYEOF

if [ "$ci" = 1 ]; then
  echo "cold .ci/run on cores 0 and 1, load before: $(load)"
  start=$(date +%s)
  status=0
  (cd "$out/src" && taskset -c 0,1 .ci/run >"$out/ci.log" 2>&1) || status=$?
  echo "cold .ci/run: exit $status, $(( $(date +%s) - start )) s wall, load after: $(load)"
fi
