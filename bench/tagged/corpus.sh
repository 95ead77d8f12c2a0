#!/bin/sh
# corpus.sh REPORT DIR... : tagged_report on every PDF under the folders,
# each file under a 300-second limit; one line per file (see
# tagged_report.cpp), "timeout" or "crash STATUS" when the run did not end
# well, then the counts: files with a tree, accepted, refused by check.
report=$1
shift
find "$@" -type f -iname '*.pdf' | sort | while read -r f; do
    out=$(timeout 300 "$report" "$f" 2>/dev/null)
    status=$?
    if [ $status -eq 124 ]; then
        printf '%s\ttimeout\n' "$f"
    elif [ $status -ne 0 ]; then
        printf '%s\tcrash %s\n' "$f" "$status"
    else
        printf '%s\n' "$out"
    fi
done | tee /dev/stderr | awk -F'\t' '
    { verdict[$2]++ }
    $2 == "refused" { n = split($3, checks, ","); for (i = 1; i <= n; i++) by[checks[i]]++ }
    END {
        for (v in verdict) printf "%s: %d\n", v, verdict[v]
        for (c in by) printf "refused by %s: %d\n", c, by[c]
    }'
