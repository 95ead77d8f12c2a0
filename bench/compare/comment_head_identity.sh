#!/usr/bin/env bash
# A comment on a signed file written from the file's newest revision against
# the same comment written by the whole open, over a folder of PDFs.
#
#   bench/compare/comment_head_identity.sh [--tool PATH] [--pages "0 mid last"] [FOLDER|FILE.pdf ...]
#
# Every PDF is signed (`folivane-tool sign`), then one add_comment_annotation
# on each page index given ("mid" and "last" are the middle and last page) is
# saved twice through `folivane-tool invoke --save`: as it runs, and with
# --whole-open. Per file and page: "same" when both outputs are byte-identical,
# "differ" else (then qpdf --check, pdfsig and pdftotext of both are shown,
# and whether a second whole open writes the first one's bytes: an encrypted
# file's update takes fresh random IVs each time); "head" or "whole" says
# which path the first run took (strace sees the kernel copy of the head
# path), then both runs' wall times (the first under strace). Ends with the
# counts. Without folders, the dev corpus's real/ and derived/ are used.
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
pages="0 mid last"
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
. "$here/lib.sh"
find_folivane_tool
tool=$(realpath "$tool")
for cmd in qpdf pdfsig pdftotext python3 certutil strace; do
  command -v "$cmd" >/dev/null || { echo "$cmd is not installed" >&2; exit 77; }
done
corpus=${FOLIVANE_CORPUS}
[ ${#inputs[@]} -eq 0 ] && inputs=("$corpus/real" "$corpus/derived")
files=()
for i in "${inputs[@]}"; do
  if [ -d "$i" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "$i" -name '*.pdf' | sort)
  else
    files+=("$i")
  fi
done

work=$(mktemp -d /tmp/comment-head.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/Documents" "$work/tmp"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_STATE_HOME="$work/state"
out="$work/home/Documents"
(cd "$work" && bash "$root/libs/pdf-sign/tests/make_identities.sh" >make.log 2>&1)
printf 'pw\n' > "$work/pw.txt"
mkdir "$work/nss"
certutil -N -d "sql:$work/nss" --empty-password
certutil -A -d "sql:$work/nss" -n testca -t "CT,C,C" -i "$work/ca.pem"

ms() { echo $(( ($2 - $1) / 1000000 )); }
same=0; differ=0; failed=0; unsigned=0; by_head=0
for f in "${files[@]}"; do
  name=$(basename "$(dirname "$f")")/$(basename "$f" .pdf)
  signed="$work/signed.pdf"
  rm -f "$signed"
  if ! "$tool" sign "$f" --p12 "$work/leaf.p12" --password-file "$work/pw.txt" --out "$signed" >/dev/null 2>&1; then
    unsigned=$((unsigned + 1)); continue
  fi
  n=$("$tool" info "$signed" 2>/dev/null | python3 -c 'import json,sys; print(json.load(sys.stdin).get("pages", 0))' 2>/dev/null || echo 0)
  [ "${n:-0}" -gt 0 ] || { unsigned=$((unsigned + 1)); continue; }
  for p in $pages; do
    case "$p" in mid) idx=$((n / 2)) ;; last) idx=$((n - 1)) ;; *) idx=$p ;; esac
    [ "$idx" -lt "$n" ] || continue
    args='{"pageIndex":'"$idx"',"text":"Checked é","x":100,"y":100}'
    rm -f "$out/head.pdf" "$out/whole.pdf"
    a=$(date +%s%N)
    strace -f -qq -e trace=copy_file_range -o "$work/trace" \
      "$tool" invoke --open "$signed" --save "$out/head.pdf" add_comment_annotation "$args" >"$work/head.out" 2>&1
    rc_head=$?
    path=whole
    grep -q copy_file_range "$work/trace" && { path=head; by_head=$((by_head + 1)); }
    b=$(date +%s%N)
    "$tool" invoke --whole-open --open "$signed" --save "$out/whole.pdf" add_comment_annotation "$args" >"$work/whole.out" 2>&1
    rc_whole=$?
    c=$(date +%s%N)
    if [ $rc_head -ne $rc_whole ] || ! cmp -s "$work/head.out" "$work/whole.out"; then
      echo "differ $name p$idx: answers ($rc_head, $rc_whole): $(head -c 200 "$work/head.out") | $(head -c 200 "$work/whole.out")"
      differ=$((differ + 1)); continue
    fi
    if [ $rc_head -ne 0 ]; then
      echo "failed $name p$idx: both refused: $(head -c 200 "$work/head.out")"; failed=$((failed + 1)); continue
    fi
    if cmp -s "$out/head.pdf" "$out/whole.pdf"; then
      echo "same   $path $name p$idx $(ms "$a" "$b") ms / $(ms "$b" "$c") ms"
      same=$((same + 1))
    else
      "$tool" invoke --whole-open --open "$signed" --save "$out/again.pdf" add_comment_annotation "$args" >/dev/null 2>&1
      again=$(cmp -s "$out/whole.pdf" "$out/again.pdf" && echo "a second whole open writes the same" ||
        echo "a second whole open differs too")
      echo "differ $path $name p$idx $(ms "$a" "$b") ms / $(ms "$b" "$c") ms ($again)"
      for o in head whole; do
        q=$(qpdf --check "$out/$o.pdf" >/dev/null 2>&1 && echo clean || echo "not clean")
        s=$(pdfsig -nssdir "sql:$work/nss" -no-ocsp "$out/$o.pdf" 2>&1 | grep -c "Signature is Valid")
        t=$(pdftotext -f $((idx + 1)) -l $((idx + 1)) "$out/$o.pdf" - 2>/dev/null | sha256sum | cut -c1-12)
        echo "       $o: qpdf $q, valid signatures $s, text $t"
      done
      differ=$((differ + 1))
    fi
  done
done
echo "same $same, differ $differ, refused by both $failed, not signed $unsigned; written from the head $by_head"
