#!/usr/bin/env bash
# An archive past 4 GiB from the ZIP writer (an entry of 4.1 GiB, so ZIP64
# sizes, then one whose header lies past 4 GiB, so a ZIP64 offset), tested
# by Info-ZIP's unzip and zipinfo and by Python's zipfile, which reads both
# entries back (the large one through its CRC). Needs about 20 MB of disk
# and a minute.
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
