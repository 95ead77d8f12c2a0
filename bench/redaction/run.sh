#!/usr/bin/env bash
# Proves redactions over real files: areas over words chosen from pdftotext -bbox on each file's
# first page, redacted by a redactor (the mupdf peer unless --redactor 'CMD {in} {out} {areas}'),
# then every check of the proof harness on the result. A table per file and the passes per check.
#   bench/redaction/run.sh IN_DIR [--limit N] [--redactor CMD]
#   bench/redaction/run.sh --fixtures [--tool build/ci/bin/folivane-tool]   (the harness's fixtures)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
exec /usr/bin/python3 "$here/tests/redaction_proof/run_over.py" "$@"
