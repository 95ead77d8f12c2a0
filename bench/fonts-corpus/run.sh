#!/usr/bin/env bash
# Loads every font of the corpus's real documents and their derived variants
# (encrypted ones opened with the passwords of derived/index.tsv) and prints one line per font (fonts.tsv) and a table of
# outcomes by Subtype. Usage: bench/fonts-corpus/run.sh [build-folder] [corpus]
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
build=${1:-build/release}
corpus=${2:-${FOLIVANE_CORPUS}}
tool="$build/bench-tools/fonts_corpus"
out=${OUT:-/tmp/fonts-corpus}
mkdir -p "$out"
: > "$out/fonts.tsv"
# Passwords of the derived variants (derived/index.tsv: path, base, variant, password).
declare -A passwords=()
if [ -f "$corpus/derived/index.tsv" ]; then
  while IFS=$'\t' read -r path _ _ password; do
    [ -n "${password:-}" ] && passwords["$corpus/$path"]=$password
  done < <(grep -v '^#' "$corpus/derived/index.tsv")
fi
find "$corpus/real" "$corpus/derived" -name '*.pdf' | sort | while read -r f; do
  pw=()
  [ -n "${passwords[$f]:-}" ] && pw=(--password "${passwords[$f]}")
  timeout 120 "$tool" "${pw[@]}" "$f" >> "$out/fonts.tsv" 2>>"$out/stderr.log" || echo -e "$f\t-\t-\tcrashed-or-timeout\t" >> "$out/fonts.tsv"
done
echo "fonts: $(wc -l < "$out/fonts.tsv") (lines in $out/fonts.tsv)"
printf '%-12s %-18s %8s %8s %9s %6s\n' Subtype kind loaded fallback text-only none
awk -F'\t' '{ key=$2 "\t" $3; n[key, $4]++; keys[key]=1 }
  END { for (k in keys) { split(k, p, "\t");
    printf "%-12s %-18s %8d %8d %9d %6d\n", p[1], p[2], n[k,"loaded"], n[k,"fallback"], n[k,"text-only"], n[k,"none"] } }' \
  "$out/fonts.tsv" | sort
echo "unopened or crashed: $(awk -F'\t' '$4=="unopened" || $4=="crashed-or-timeout"' "$out/fonts.tsv" | wc -l)"
