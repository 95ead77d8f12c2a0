#!/usr/bin/env bash
# Font-metrics findings (clause 6.2.11.5) of our validator on PDF/A-2b
# conversions made by two builds of folivane-tool, file by file:
#
#   bench/pdfa/width_findings.sh BASE_TOOL NEW_TOOL FILE...
#
# Both outputs are judged by NEW_TOOL's validator. Prints one line per file
# and the totals; exit 77 when a tool is missing.
set -euo pipefail
base="$1" new="$2"
shift 2
[ -x "$base" ] && [ -x "$new" ] || { echo "SKIP: folivane-tool missing"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
total_base=0 total_new=0
for f in "$@"; do
  b=$(basename "$f" .pdf)
  if ! timeout 120 "$base" pdfa-convert "$f" "$tmp/base.pdf" --level 2b >/dev/null 2>&1 ||
     ! timeout 120 "$new" pdfa-convert "$f" "$tmp/new.pdf" --level 2b >/dev/null 2>&1; then
    echo "$b: conversion failed"
    continue
  fi
  nb=$(timeout 120 "$new" pdfa "$tmp/base.pdf" --level 2b 2>/dev/null | grep -c '^6\.2\.11\.5' || true)
  nn=$(timeout 120 "$new" pdfa "$tmp/new.pdf" --level 2b 2>/dev/null | grep -c '^6\.2\.11\.5' || true)
  total_base=$((total_base + nb)) total_new=$((total_new + nn))
  echo "$b: 6.2.11.5 findings $nb before, $nn after"
done
echo "width_findings: $total_base before, $total_new after"
