#!/usr/bin/env bash
# Strict content decoding against qpdf over the corpus
# (bench/compare/redact_decode.py): the first pages of every unencrypted
# real document and the damaged variants dmg-trunc50, dmg-trunc90 and
# dmg-stream-length of every derived base.
#
#   bench/compare/redact_decode.sh [--tool PATH] [--pages N] [--verbose] [CORPUS]
#
# CORPUS defaults to ${FOLIVANE_CORPUS}; --pages to 3.
set -euo pipefail
. "$(dirname "$0")/../corpus.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
pages=3
extra=()
corpus=${FOLIVANE_CORPUS}
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --verbose) extra+=(--verbose); shift ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) corpus=$1; shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 2; }
docs=()
while IFS= read -r f; do
  # Encrypted files need their passwords; they are left to the derived set.
  qpdf --is-encrypted "$f" >/dev/null 2>&1 && continue
  docs+=("$f")
done < <(find "$corpus/real" -name '*.pdf' | sort)
while IFS= read -r f; do docs+=("$f"); done < <(find "$corpus/derived" \( -name 'dmg-trunc50.pdf' -o -name 'dmg-trunc90.pdf' -o -name 'dmg-stream-length.pdf' \) | sort)
exec python3 "$here/redact_decode.py" "$tool" --pages-per-file "$pages" "${extra[@]}" "${docs[@]}"
