#!/usr/bin/env bash
# An archive with an entry of 4.1 GiB from the ZIP writer (ZIP64 sizes in
# its local and central headers) and a small entry after it, tested
# by Info-ZIP's unzip and zipinfo and by Python's zipfile, which reads both
# entries back (the large one through its CRC). Needs about 650 MB of memory
# and disk and a minute. (A header past 4 GiB, the ZIP64 offset, would need
# over 4 GiB of compressed output in memory and is not made here.)
#
#   bench/office/zip64_size.sh BUILD_DIR
set -euo pipefail
BUILD=${1:?usage: zip64_size.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/bench/bench_office_zip_writer" --zip64-size "$work/big.zip"
unzip -tq "$work/big.zip"
zipinfo -v "$work/big.zip" | grep -E 'offset of local header|uncompressed size|minimum software version'
/usr/bin/python3 - "$work/big.zip" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
print("python zipfile:", [(i.filename, i.file_size, i.header_offset) for i in infos])
with z.open("big.txt") as f:
    n = 0
    while chunk := f.read(1 << 24):
        n += len(chunk)
assert n == infos[0].file_size, n
assert z.read("after.txt") == b"the entry after the large one\n"
print("both entries read back, CRC checked")
PY
