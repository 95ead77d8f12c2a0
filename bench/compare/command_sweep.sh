#!/usr/bin/env bash
# Drives the viewer's and editor's commands through `folivane-tool invoke`
# (one in-process application state, the desktop program's own commands)
# over a set of PDFs, each run under a timeout and a memory cap, meant for
# the "dev" preset's tool (ASan/UBSan), and lists every run that crashed,
# hung, raised a sanitizer report, lost or damaged the user's file, or said
# it had done what it had not.
#
#   bench/compare/command_sweep.sh [--tool PATH] [--jobs N] [--out DIR] [--timeout S]
#       [--sets "external derived real"] [--real-ends N] [FILE|FOLDER...]
#
# Files: those given, else the sets named by --sets (default all three):
# every PDF of /work/shared/corpus/external, the corpus's derived/ variants
# (passwords from derived/index.tsv) and the N smallest and N largest of
# its real/ (--real-ends, default 30).
#
# Each file is copied to a folder of its own and taken through four runs of
# the tool, each a process of its own so that a crash names its step:
#   info    get_document_info; extract_page_text of the first, middle and
#           last page (a word of four letters or more is taken from it).
#   view    render_page of those pages at scales 0.5 and 2, their text spans,
#           search_text for the word and for a word not present,
#           find_text_occurrences for the word on its page and the 7 after
#           (as the viewer asks), get_outline, get_page_labels,
#           list_attachments, get_annotations, get_form_fields,
#           get_form_model, close_pdf.
#   edit    set_form_value on the first text field (where there is one),
#           add_comment_annotation and add_highlight_annotation on page 1,
#           undo_document and redo_document (get_annotations after each),
#           save_pdf over the file itself, save_pdf to a copy.
#   bad     calls a stale page or a slip can make: every page-taking call
#           with the page past the last, a scale of -1 and of 1e30, empty
#           and huge rectangles, a line to 1e39, empty queries, unknown annotations, fields
#           and attachments, undo past the first step, saves to a folder, a
#           missing folder and a name without .pdf.
#   reopen  the copy opened: the comment, the highlight and the value must be
#           in it; find_redaction_matches and redact_search for the word,
#           save_pdf to a third file, which pdftotext must read without the
#           word; undo_document and save_pdf to a fourth file, which must
#           hold the word as often as the copy; close_pdf.
#
# Flags:
#   HANG (killed at the timeout), CRASH (a signal or a status above 2; the
#   sanitizers exit 99), SANITIZER (an ASan, LSan or UBSan report), MEMORY
#   (the cap reached).
#   PARTIAL: a save that failed changed the file that was there (the opened
#   file, or a copy seeded with a few bytes beforehand); REMOVED: it went.
#   BROKEN: a save that succeeded wrote a file qpdf --check refuses (stream
#   damage the input already had is not counted) or the tool cannot open.
#   NOT-PREFIX: the save of a signed file (one the open did not have to
#   mend) does not begin with its bytes.
#   PAGES: the page count differs from qpdf's (XFA forms aside, shown in
#   the pages of their layout); a page size not finite and positive.
#   SEARCH: the word not present was found, or the word was not found on the
#   page its text came from.
#   HISTORY: undo did not take the highlight away, or redo did not bring it
#   back. LOST: a saved copy lacks the comment, the highlight or the value.
#   ACCEPTED: a call naming a page past the last, or a line to a point past
#   a 32-bit float's range, succeeded.
#   STRAY: a file left beside the saved ones.
#   REDACT-LEFT: the redaction said it removed the word, and pdftotext
#   still reads it in the saved file. UNDO-LOST: the redaction undone and
#   saved, pdftotext reads the word fewer times than in the copy.
# Memory: 4 GB, through ASAN_OPTIONS=hard_rss_limit_mb for a sanitizer
# build, else an address-space cap. Table: DIR/runs.tsv (default
# /tmp/compare-command-sweep): file, step, status, seconds, peak MB, flags;
# the tool's output of every flagged run in DIR/flagged; every refusal in
# DIR/errors.tsv (file, step, command, message).
set -uo pipefail
. "$(dirname "$0")/../corpus.sh"

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/compare/lib.sh
. "$here/lib.sh"
root=$(cd "$here/../.." && pwd)
export here
tool=""
jobs=3
out=/tmp/compare-command-sweep
limit=120
ends=30
corpus=${FOLIVANE_CORPUS}
sets="external derived real"
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --real-ends) ends=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    -h|--help) sed -n '2,60p' "$0"; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
find_sweep_tool
for need in /usr/bin/time qpdf pdftotext jq; do
  command -v "$need" >/dev/null || { echo "$need is not installed" >&2; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/work" "$out/errors"
list=$out/files.tsv
# Without inputs: the N smallest and the N largest of real/.
corpus_file_list "$list" "$sets" "$corpus" "{ f[NR] = \$0 } END { for (i = 1; i <= NR; i++) if (i <= $ends || i > NR - $ends) print f[i] }" ${inputs[@]+"${inputs[@]}"}

# The answer of the Nth call of COMMAND in an output (1 by default), "ok"
# part only; nothing when it was refused or not reached.
answer() { jq -R -s -c --arg c "$2" --argjson n "${3:-1}" \
  '[split("\n")[] | fromjson? | select(type == "object" and .command == $c)] | .[$n - 1] // {} | if has("ok") then .ok else empty end' "$1" 2>/dev/null; }
# Whether the Nth call of COMMAND succeeded.
succeeded() { jq -R -e -s --arg c "$2" --argjson n "${3:-1}" \
  '[split("\n")[] | fromjson? | select(type == "object" and .command == $c)] | .[$n - 1] // {} | has("ok") or has("bytes")' "$1" >/dev/null 2>&1; }
export -f answer succeeded

# One file: "file<TAB>password" in, one TSV line per step out.
one() {
  local tool=$1 out=$2 limit=$3 sanitized=$4 file=$5 password=$6
  local tag dir
  tag=$(printf '%s' "$file" | md5sum | cut -c1-12)
  dir=$out/work/$tag
  rm -rf "$dir"
  mkdir -p "$dir"
  local doc=$dir/doc.pdf copy=$dir/copy.pdf redacted=$dir/redacted.pdf undone=$dir/undone.pdf
  cp "$file" "$doc" && chmod u+w "$doc"
  local seed="folivane command_sweep.sh: the file that was there before"
  printf '%s\n' "$seed" >"$dir/seed"
  local pw=() qpw=()
  [ -n "$password" ] && { pw=(--password "$password"); qpw=(--password="$password"); }
  if [ "$sanitized" = 1 ]; then
    export ASAN_OPTIONS="hard_rss_limit_mb=4096:detect_leaks=1:exitcode=99:${ASAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$here/lsan.supp:${LSAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:exitcode=99:${UBSAN_OPTIONS:-}"
  fi
  local status flags=()
  # run STEP OPENED-FILE CALL...: the tool with --keep-going, its status and
  # the flags any run can earn.
  run() {
    local step=$1 opened=$2
    shift 2
    local cap=()
    [ "$sanitized" = 1 ] || cap=(prlimit --as=4294967296)
    /usr/bin/time -f '%e %M' -o "$dir/$step.time" "${cap[@]}" timeout -s KILL "$limit" \
      "$tool" invoke --open "$opened" "${pw[@]}" --keep-going "$@" >"$dir/$step.out" 2>"$dir/$step.err"
    status=$?
    grep -q 'Command terminated by signal' "$dir/$step.time" 2>/dev/null &&
      status=$((128 + $(awk '/signal/ { print $NF; exit }' "$dir/$step.time")))
    flags=()
    if [ $status = 137 ]; then flags+=(HANG)
    elif [ $status -gt 2 ]; then flags+=(CRASH)
    fi
    grep -q -E 'ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:|SUMMARY: (Address|Undefined)' "$dir/$step.err" && flags+=(SANITIZER)
    grep -q -E 'hard rss limit exhausted|allocator is out of memory|requested allocation size .* exceeds' "$dir/$step.err" && flags+=(MEMORY)
    return 0
  }
  report() {
    local step=$1 wall rss flag
    read -r wall rss < <(tail -1 "$dir/$step.time" 2>/dev/null) || true
    flag=${flags[*]:-}
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$file" "$step" "$status" "${wall:--}" "$(( ${rss:-0} / 1024 ))" "${flag// /,}"
    # Every refusal, for reading through: was it clear, and was it right?
    jq -R -r --arg f "$file" --arg s "$step" 'fromjson? | select(type == "object" and has("error")) |
      [$f, $s, .command, (.error | tostring | gsub("[\t\n]"; " ") | .[0:300])] | @tsv' "$dir/$step.out" \
      >>"$out/errors/$tag.tsv" 2>/dev/null
    grep -h 'folivane-tool invoke:' "$dir/$step.err" 2>/dev/null | head -3 | cut -c1-300 |
      while IFS= read -r line; do printf '%s\t%s\t-\t%s\n' "$file" "$step" "$line"; done >>"$out/errors/$tag.tsv"
    if [ -n "$flag" ]; then
      mkdir -p "$out/flagged"
      { echo "# $file $step: status $status, flags $flag"; sed -E 's/"data_base64":"[^"]*"/"data_base64":"..."/g' "$dir/$step.out" | cut -c1-3000 | head -c 40000; echo "# stderr"; head -c 20000 "$dir/$step.err"; } \
        >"$out/flagged/$tag-$step.txt"
    fi
  }
  # A written PDF that must read back: qpdf (damaged streams carried over
  # from the input aside) and the tool itself.
  reads_back() {
    local pdf=$1
    qpdf "${qpw[@]}" --check "$pdf" >"$dir/qpdf" 2>&1
    local q=$?
    if [ $q != 0 ] && [ $q != 3 ] &&
      grep -E '^(ERROR|qpdf:)' "$dir/qpdf" | grep -v -E 'errors while decoding content stream|^qpdf: errors detected' | grep -q .; then
      return 1
    fi
    return 0
  }
  # What pdftotext reads in a PDF, given the password as either kind.
  text_of() {
    pdftotext -q ${password:+-upw "$password"} "$1" - 2>/dev/null ||
      pdftotext -q ${password:+-opw "$password"} "$1" - 2>/dev/null
  }
  # check_save FILE BEFORE NTH: after the NTH save_pdf of the edit run.
  check_save() {
    local target=$1 before=$2 nth=$3 step=$4
    if succeeded "$dir/$step.out" save_pdf "$nth"; then
      reads_back "$target" || flags+=(BROKEN)
    elif [ ! -e "$target" ]; then flags+=(REMOVED)
    elif ! cmp -s "$target" "$before"; then flags+=(PARTIAL)
    fi
  }

  # --- info
  local pages=(0)
  run info "$doc" get_document_info '{}' extract_page_text '{"pageIndex":0}'
  local info count=0 word="" signed=false repaired=false
  info=$(answer "$dir/info.out" get_document_info)
  if [ -n "$info" ]; then
    count=$(jq -r '.page_count' <<<"$info")
    signed=$(jq -r '.signed' <<<"$info")
    repaired=$(jq -r '.repaired // false' <<<"$info")
    jq -e '[.pages[] | .width_pt, .height_pt | select(type != "number" or . <= 0 or . > 1e6)] | length == 0' \
      <<<"$info" >/dev/null || flags+=(PAGES)
    local theirs
    # An XFA form is shown in the pages its layout makes.
    if [ "$(jq -r '.xfa_detected' <<<"$info")" != true ] &&
      theirs=$(qpdf "${qpw[@]}" --show-npages "$file" 2>/dev/null) && [ "$theirs" != "$count" ]; then
      flags+=(PAGES)
    fi
  fi
  if [ "$count" -gt 1 ] 2>/dev/null; then
    pages=(0 $((count / 2)) $((count - 1)))
    [ "$count" = 2 ] && pages=(0 1)
    [ "$count" = 3 ] && pages=(0 1 2)
    # The middle and last pages' text, for the word and for the search.
    local more=()
    for p in "${pages[@]:1}"; do more+=(extract_page_text "{\"pageIndex\":$p}"); done
  fi
  report info
  if [ ${#pages[@]} -gt 1 ]; then
    run text "$doc" "${more[@]}"
    report text
    cat "$dir/text.out" >>"$dir/info.out"
  fi
  # The word: the first of four letters or more on the first page that has one.
  local word_page=-1 i=1 text
  for p in "${pages[@]}"; do
    text=$(answer "$dir/info.out" extract_page_text $i | jq -r '. // ""' 2>/dev/null)
    i=$((i + 1))
    word=$(grep -o -E '[A-Za-z]{4,}' <<<"$text" | head -1)
    [ -n "$word" ] && { word_page=$p; break; }
  done

  # --- view
  local calls=()
  for p in "${pages[@]}"; do
    calls+=(render_page "{\"pageIndex\":$p,\"scale\":0.5}" render_page "{\"pageIndex\":$p,\"scale\":2}"
      get_page_text_spans "{\"pageIndex\":$p}")
  done
  local absent=Qzxjvkwpq
  calls+=(search_text "{\"query\":\"$absent\"}")
  [ -n "$word" ] && calls+=(search_text "{\"query\":\"$word\"}"
    find_text_occurrences "{\"query\":\"$word\",\"pageIndex\":$word_page,\"pageCount\":8}")
  calls+=(get_outline '{"documentId":"sweep"}' get_page_labels '{}' list_attachments '{}' get_annotations '{}'
    get_form_fields '{}' get_form_model '{}' close_pdf '{}')
  run view "$doc" "${calls[@]}"
  local found
  found=$(answer "$dir/view.out" search_text 1)
  [ -n "$found" ] && [ "$found" != "[]" ] && flags+=(SEARCH)
  if [ -n "$word" ]; then
    found=$(answer "$dir/view.out" search_text 2)
    [ -n "$found" ] && ! jq -e --argjson p "$word_page" 'index($p) != null' <<<"$found" >/dev/null && flags+=(SEARCH)
    # The viewer's own search, a few pages at a time from the word's page.
    found=$(answer "$dir/view.out" find_text_occurrences)
    [ -n "$found" ] && ! jq -e '.[0].matches | length > 0' <<<"$found" >/dev/null 2>&1 && flags+=(SEARCH)
  fi
  report view
  # The first text field the form lists, for the edit.
  local field=""
  field=$(answer "$dir/view.out" get_form_fields | jq -r \
    '[.[]? | select((.field_type // .fieldType // .type // "") | ascii_downcase | test("text")) | .name] | .[0] // empty' 2>/dev/null)

  # --- edit
  cmp -s "$file" "$doc" || { cp "$file" "$doc" && chmod u+w "$doc"; }
  cp "$dir/seed" "$copy"
  calls=()
  [ -n "$field" ] && calls+=(set_form_value "$(jq -c -n --arg n "$field" '{request: {kind: "text", name: $n, value: "SweepValue"}}')")
  calls+=(add_comment_annotation '{"pageIndex":0,"x":36,"y":36,"text":"SweepNote"}'
    add_highlight_annotation '{"pageIndex":0,"rects":[[40,40,160,60]],"color":[1,1,0]}'
    get_annotations '{"pageIndex":0}' undo_document '{}' get_annotations '{"pageIndex":0}'
    redo_document '{}' get_annotations '{"pageIndex":0}'
    save_pdf "$(jq -c -n --arg p "$doc" '{path: $p}')" save_pdf "$(jq -c -n --arg p "$copy" '{path: $p}')")
  run edit "$doc" "${calls[@]}"
  local added=0
  if succeeded "$dir/edit.out" add_highlight_annotation && succeeded "$dir/edit.out" redo_document; then
    added=1
    local a b c
    a=$(answer "$dir/edit.out" get_annotations 1 | jq 'if type == "array" then length else (.annotations // []) | length end')
    b=$(answer "$dir/edit.out" get_annotations 2 | jq 'if type == "array" then length else (.annotations // []) | length end')
    c=$(answer "$dir/edit.out" get_annotations 3 | jq 'if type == "array" then length else (.annotations // []) | length end')
    { [ "${b:-x}" = $((${a:-0} - 1)) ] && [ "${c:-x}" = "${a:-0}" ]; } || flags+=(HISTORY)
  fi
  check_save "$doc" "$file" 1 edit
  # A signed file the open had to mend is saved whole, by design.
  if succeeded "$dir/edit.out" save_pdf 1 && [ "$signed" = true ] && [ "$repaired" != true ]; then
    cmp -s -n "$(stat -c %s "$file")" "$file" "$doc" || flags+=(NOT-PREFIX)
  fi
  check_save "$copy" "$dir/seed" 2 edit
  report edit

  # --- bad: calls the user's page cannot make but a stale page or a slip
  # can; those naming a page past the last must be refused, and none may
  # change the file.
  local n=${count:-0}
  calls=(render_page "{\"pageIndex\":$n}" render_page '{"pageIndex":0,"scale":-1}'
    render_page '{"pageIndex":0,"scale":1e30}' render_thumbnail "{\"pageIndex\":$n}"
    extract_page_text "{\"pageIndex\":$n}" get_page_text_spans "{\"pageIndex\":$n}"
    get_annotations "{\"pageIndex\":$n}" add_comment_annotation "{\"pageIndex\":$n,\"x\":1,\"y\":1,\"text\":\"x\"}"
    add_highlight_annotation "{\"pageIndex\":$n,\"rects\":[[0,0,9,9]],\"color\":[1,1,0]}"
    redact_text "{\"pageIndex\":$n,\"rects\":[[0,0,9,9]]}" rotate_page_left "{\"pageIndex\":$n}"
    find_text_occurrences "{\"query\":\"a\",\"pageIndex\":$n}"
    add_highlight_annotation '{"pageIndex":0,"rects":[],"color":[1,1,0]}'
    add_highlight_annotation '{"pageIndex":0,"rects":[[1e38,1e38,-1e38,-1e38]],"color":[2,-1,0]}'
    add_comment_annotation '{"pageIndex":0,"x":-1e38,"y":1e38,"text":""}'
    add_shape_annotation '{"pageIndex":0,"rect":[0,0,1e39,10],"shapeType":"line","color":[1,0,0]}'
    search_text '{"query":""}' redact_search '{"query":""}' find_redaction_matches '{"query":""}'
    delete_annotation '{"annotationId":"annot-p999999-0"}' update_annotation_contents '{"annotationId":"bogus","contents":"x"}'
    set_form_value '{"request":{"kind":"text","name":"no such field","value":"v"}}'
    extract_attachment '{"name":"no such attachment"}'
    undo_document '{}' undo_document '{}' undo_document '{}' undo_document '{}' redo_document '{}'
    save_pdf "$(jq -c -n --arg p "$dir" '{path: $p}')" save_pdf "$(jq -c -n --arg p "$dir/no/such/dir/x.pdf" '{path: $p}')"
    save_pdf "$(jq -c -n --arg p "$dir/seed" '{path: $p}')" close_pdf '{}')
  cp "$doc" "$dir/before-bad.pdf"
  run bad "$doc" "${calls[@]}"
  local refuse
  for refuse in render_page render_thumbnail extract_page_text get_page_text_spans add_comment_annotation \
    redact_text rotate_page_left find_text_occurrences; do
    succeeded "$dir/bad.out" "$refuse" 1 && flags+=(ACCEPTED)
  done
  succeeded "$dir/bad.out" add_highlight_annotation 1 && flags+=(ACCEPTED)
  # A coordinate past a 32-bit float's range has no place on a page.
  succeeded "$dir/bad.out" add_shape_annotation 1 && flags+=(ACCEPTED)
  cmp -s "$doc" "$dir/before-bad.pdf" || flags+=(PARTIAL)
  cmp -s "$dir/seed" <(printf '%s\n' "$seed") || flags+=(PARTIAL)
  rm -f "$dir/before-bad.pdf"
  report bad

  # --- reopen
  if succeeded "$dir/edit.out" save_pdf 2; then
    cp "$dir/seed" "$redacted"
    calls=(get_annotations '{"pageIndex":0}' get_form_fields '{}')
    [ -n "$word" ] && calls+=(find_redaction_matches "{\"query\":\"$word\"}" redact_search "{\"query\":\"$word\"}"
      save_pdf "$(jq -c -n --arg p "$redacted" '{path: $p}')" undo_document '{}'
      save_pdf "$(jq -c -n --arg p "$undone" '{path: $p}')")
    calls+=(close_pdf '{}')
    run reopen "$copy" "${calls[@]}"
    [ "$status" = 1 ] && grep -q 'cannot open' "$dir/reopen.err" && flags+=(BROKEN)
    if [ $added = 1 ]; then
      answer "$dir/reopen.out" get_annotations | jq -e '[.. | strings] | index("SweepNote") != null' >/dev/null 2>&1 ||
        flags+=(LOST)
      answer "$dir/reopen.out" get_annotations | jq -e '[.. | strings | ascii_downcase] | index("highlight") != null' >/dev/null 2>&1 ||
        flags+=(LOST)
    fi
    if [ -n "$field" ] && succeeded "$dir/edit.out" set_form_value; then
      answer "$dir/reopen.out" get_form_fields | jq -e '[.. | strings] | index("SweepValue") != null' >/dev/null 2>&1 ||
        flags+=(LOST)
    fi
    if [ -n "$word" ]; then
      check_save "$redacted" "$dir/seed" 1 reopen
      local removed
      removed=$(answer "$dir/reopen.out" redact_search | jq -r '.. | numbers' 2>/dev/null | awk '$1 > 0 { print; exit }')
      if [ -n "$removed" ] && succeeded "$dir/reopen.out" save_pdf; then
        grep -q -F -- "$word" <<<"$(text_of "$redacted")" && flags+=(REDACT-LEFT)
      fi
      # The redaction undone and saved: every occurrence the copy had is back.
      if [ -n "$removed" ] && succeeded "$dir/reopen.out" undo_document && succeeded "$dir/reopen.out" save_pdf 2; then
        reads_back "$undone" || flags+=(BROKEN)
        local had now
        had=$(text_of "$copy" | grep -o -F -- "$word" | wc -l)
        now=$(text_of "$undone" | grep -o -F -- "$word" | wc -l)
        [ "$now" -lt "$had" ] && flags+=(UNDO-LOST)
      fi
    fi
    local u=("${flags[@]}")
    flags=()
    for f in "${u[@]}"; do grep -qw -- "$f" <<<"${flags[*]:-}" || flags+=("$f"); done
    # Nothing of a save may be left beside its file.
    find "$dir" -maxdepth 1 -type f ! -name '*.out' ! -name '*.err' ! -name '*.time' ! -name qpdf ! -name seed \
      ! -name doc.pdf ! -name copy.pdf ! -name redacted.pdf ! -name undone.pdf | grep -q . && flags+=(STRAY)
    report reopen
  fi
  rm -rf "$dir"
}
export -f one

printf 'file\tstep\tstatus\tseconds\tpeak_mb\tflags\n' >"$out/runs.tsv"
tr '\t' '\037' <"$list" | xargs -P "$jobs" -d '\n' -I{} bash -c 'IFS=$'"'"'\037'"'"' read -r f p <<<"$1"; one "$2" "$3" "$4" "$5" "$f" "$p"' _ {} \
  "$tool" "$out" "$limit" "$sanitized" >>"$out/runs.tsv"

cat "$out"/errors/*.tsv >"$out/errors.tsv" 2>/dev/null
rm -rf "$out/errors"
echo "tool: $tool (sanitizer build: $sanitized), $(wc -l <"$list") files, timeout $limit s"
echo "refusals: $(wc -l <"$out/errors.tsv") in $out/errors.tsv (file, step, command, message)"
echo "flagged runs (details in $out/flagged):"
awk -F'\t' 'NR > 1 && $6 != "" { print }' "$out/runs.tsv"
echo
printf "%-8s %6s %6s %8s %8s %6s %8s %7s %8s\n" step runs ok refused crashed hung flagged max_s max_MB
awk -F'\t' 'NR > 1 { n[$2]++; if ($3 == 0) ok[$2]++; else if ($3 <= 2) ref[$2]++; if ($6 != "") bad[$2]++;
    if ($6 ~ /HANG/) hang[$2]++; if ($6 ~ /CRASH|SANITIZER/) crash[$2]++; if ($4 + 0 > mx[$2]) mx[$2] = $4 + 0;
    if ($5 + 0 > mm[$2]) mm[$2] = $5 + 0 }
  END { for (v in n) printf "%-8s %6d %6d %8d %8d %6d %8d %7.1f %8d\n", v, n[v], ok[v], ref[v], crash[v], hang[v], bad[v], mx[v], mm[v] }' "$out/runs.tsv" | sort
awk -F'\t' 'NR > 1 && $6 != "" { bad++ } END { exit bad > 0 }' "$out/runs.tsv"
