#!/usr/bin/env bash
# Opens every encrypted variant listed in an index.tsv (columns: file relative
# to the index's parent, base, variant, user password) with its user password
# and with the owner password, and compares what we decrypt with the copy
# `qpdf --decrypt` makes (page content, shown strings, document information,
# annotation strings). For every base file it also makes two variants the
# index lacks, R4 AES with EncryptMetadata false and R5, and checks those the
# same way. A wrong password must give the Decryption refusal without a
# rebuild.
#
#   bench/security/compare_decrypt.sh [-b BUILD] [-o OWNER] [INDEX]
set -u
. "$(dirname "$0")/../corpus.sh"

build=build/release
owner=owner
while getopts "b:o:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    o) owner=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
index=${1:-${FOLIVANE_CORPUS}/derived/index.tsv}
compare=$build/bench/bench_decrypt_compare
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 2; }
[[ -x "$compare" ]] || { echo "build bench_decrypt_compare in $build first" >&2; exit 2; }
[[ -f "$index" ]] || { echo "no index at $index" >&2; exit 2; }
root=$(dirname "$(dirname "$index")")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
files=0 opened=0 failed=0
status=0

check() {  # check ENCRYPTED USER-PASSWORD LABEL
  local enc=$1 user=$2 label=$3 dec=$tmp/dec.pdf out
  files=$((files + 1))
  if ! qpdf --password="$owner" --decrypt "$enc" "$dec" >/dev/null 2>&1 && [[ ! -s "$dec" ]]; then
    echo "qpdf cannot decrypt $label"
    return
  fi
  if out=$("$compare" "$enc" "$dec" "$user" "$owner"); then
    opened=$((opened + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
  echo "$out" | sed "s|^$enc|$label|"
  rm -f "$dec"
}

declare -A bases
while IFS=$'\t' read -r file base variant password; do
  [[ "$file" == \#* || -z "$file" ]] && continue
  bases["$root/$base"]=1
  [[ "$variant" == enc-* ]] || continue
  check "$root/$file" "$password" "$file"
done <"$index"

for base in "${!bases[@]}"; do
  name=$(basename "$base" .pdf)
  for variant in "r4-aes-128-cleartext-metadata:128 --use-aes=y --cleartext-metadata" "r5-aes-256:256 --force-R5"; do
    label=${variant%%:*}
    args=${variant#*:}
    made=$tmp/$name-$label.pdf
    # shellcheck disable=SC2086
    qpdf --allow-weak-crypto --encrypt user "$owner" $args -- "$base" "$made" >/dev/null 2>&1
    [[ -s "$made" ]] || { echo "qpdf could not make $name $label"; continue; }
    check "$made" user "made/$name/$label.pdf"
    rm -f "$made"
  done
done

echo "files $files: equal with both passwords and wrong password refused $opened; different or failed $failed"
exit $status
