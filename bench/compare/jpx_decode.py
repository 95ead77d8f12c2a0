#!/usr/bin/python3
"""JPEG 2000 decoding against the sources and against opj_decompress.

Encodes generated sources with opj_compress over a matrix of options and
decodes each file with `folivane-tool codec jpx FILE --pgx PREFIX`:

- reversible files must give back every source sample exactly and equal
  opj_decompress's PGX;
- irreversible files must reach 50 dB PSNR against opj_decompress's PGX at
  the component's precision;
- reduced-size decodes (--reduce N) must equal `opj_decompress -r N` (reversible)
  or reach the same PSNR (irreversible);
- codestreams written with -SOP -EPH are rewritten with their packet headers
  moved into PPT segments of the tile-part headers or a PPM segment of the main
  header, and must decode like the originals;
- subsampled components (`-s`, per-component sampling from raw input, with
  image offsets, tiles and reduced sizes) must give PGX files equal to
  opj_decompress's byte for byte: each component at its own size;
- damaged files (cut at points inside the tile data) must decode in lenient
  mode and fail in strict mode, without crash or hang; the PSNR of the lenient
  result against `opj_decompress -allow-partial` is recorded.

    jpx_decode.py --tool build/release/bin/folivane-tool [--ci] [--only SUBSTR] [--keep DIR]

--ci runs the representative subset that `make test` runs. Exit status 0 when
every case agrees, 1 otherwise, 77 when opj_compress is missing.
"""
import argparse
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jpx_matrix as mx  # noqa: E402  (the source writers)

# ---------------------------------------------------------------- PGX


def read_pgx(path):
    data = open(path, "rb").read()
    nl = data.index(b"\n")
    head = data[:nl].split()
    signed = head[2] == b"-"
    bits, w, h = int(head[3]), int(head[4]), int(head[5])
    size = 1 if bits <= 8 else 2 if bits <= 16 else 4
    body = data[nl + 1:]
    fmt = {1: "b", 2: "h", 4: "i"}[size] if signed else {1: "B", 2: "H", 4: "I"}[size]
    vals = list(struct.unpack(">%d%s" % (w * h, fmt), body[:w * h * size]))
    return {"w": w, "h": h, "bits": bits, "signed": signed, "v": vals}


def psnr(a, b, bits):
    n = len(a)
    if n == 0:
        return float("inf")
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / n
    if mse == 0:
        return float("inf")
    peak = (1 << bits) - 1
    return 10 * math.log10(peak * peak / mse)


# ---------------------------------------------------------------- sources


def source_planes(src):
    """Component planes of the source as the image shows them (signed PGX as signed)."""
    kind = src[0]
    if kind in ("pgm", "ppm"):
        _, w, h, nc, bits = src
        return [(w, h, p) for p in mx.pattern(w, h, nc, (1 << bits) - 1)]
    if kind == "pgx":
        _, w, h, bits, signed = src
        plane = mx.pattern(w, h, 1, (1 << bits) - 1)[0]
        if signed:
            plane = [v - (1 << (bits - 1)) for v in plane]
        return [(w, h, plane)]
    _, w, h, nc, bits, sampling = src
    out = []
    for c in range(nc):
        dx, dy = sampling[c]
        cw, ch = -(-w // dx), -(-h // dy)
        out.append((cw, ch, mx.pattern(cw, ch, 1, (1 << bits) - 1, seed=c)[0]))
    return out


def write_source(src, path):
    kind = src[0]
    if kind in ("pgm", "ppm"):
        mx.write_pnm(path, *src[1:])
    elif kind == "pgx":
        mx.write_pgx(path, *src[1:])
    else:
        mx.write_raw(path, src[1], src[2], src[3], src[4], src[5])


def ext_of(src):
    return {"pgm": "pgm", "ppm": "ppm", "pgx": "pgx", "raw": "raw"}[src[0]]


# ---------------------------------------------------------------- rewriting packet headers


def split_markers(cs):
    """(main header bytes after SOC up to the first SOT, [tile-part (header segments, data)])."""
    pos = 2
    while cs[pos:pos + 2] != b"\xff\x90":
        length = struct.unpack(">H", cs[pos + 2:pos + 4])[0]
        pos += 2 + length
    main = cs[2:pos]
    parts = []
    while cs[pos:pos + 2] == b"\xff\x90":
        isot, psot, tpsot, tnsot = struct.unpack(">HIBB", cs[pos + 4:pos + 12])
        end = pos + psot if psot else len(cs) - 2
        q = pos + 12
        segs = b""
        while cs[q:q + 2] != b"\xff\x93":
            length = struct.unpack(">H", cs[q + 2:q + 4])[0]
            segs += cs[q:q + 2 + length]
            q += 2 + length
        parts.append({"isot": isot, "tpsot": tpsot, "tnsot": tnsot, "segs": segs, "data": cs[q + 2:end]})
        pos = end
    return main, parts


def split_packets(data):
    """[(sop, header through EPH, body)] of tile-part data written with SOP and EPH."""
    packets = []
    pos = 0
    while pos < len(data):
        assert data[pos:pos + 2] == b"\xff\x91", "packet without SOP"
        sop = data[pos:pos + 6]
        nxt = data.find(b"\xff\x91", pos + 6)
        nxt = len(data) if nxt < 0 else nxt
        eph = data.find(b"\xff\x92", pos + 6, nxt)
        if eph < 0:  # no EPH: header and body stay together
            packets.append((sop, data[pos + 6:nxt], b""))
        else:
            packets.append((sop, data[pos + 6:eph + 2], data[eph + 2:nxt]))
        pos = nxt
    return packets


def segment(code, body):
    return b"\xff" + bytes([code]) + struct.pack(">H", len(body) + 2) + body


def rewrite(cs, where):
    main, parts = split_markers(cs)
    out_parts = []
    ppm = b""
    for p in parts:
        packets = split_packets(p["data"])
        assert all(h.endswith(b"\xff\x92") for _, h, _ in packets), "packets without EPH"
        headers = b"".join(h for _, h, _ in packets)
        data = b"".join(s + b for s, _, b in packets)
        segs = p["segs"]
        if where == "ppt":
            z = 0
            for i in range(0, max(len(headers), 1), 60000):
                segs += segment(0x61, bytes([z]) + headers[i:i + 60000])
                z += 1
        else:
            ppm += struct.pack(">I", len(headers)) + headers
        out_parts.append((p, segs, data))
    if where == "ppm":
        assert len(ppm) < 65000, "one PPM segment is enough for the test images"
        main += segment(0x60, b"\x00" + ppm)
    out = b"\xff\x4f" + main
    for p, segs, data in out_parts:
        psot = 12 + len(segs) + 2 + len(data)
        out += b"\xff\x90" + struct.pack(">HHIBB", 10, p["isot"], psot, p["tpsot"], p["tnsot"]) + segs + b"\xff\x93" + data
    return out + b"\xff\xd9"


# ---------------------------------------------------------------- the matrices


def matrix_packets():
    """Issue 62's exact checks: no decomposition, one tile, reversible."""
    grey = ("pgm", 61, 37, 1, 8)
    rgb = ("ppm", 64, 48, 3, 8)
    big = ("pgm", 150, 90, 1, 8)
    cases = []

    def add(name, src, opts, rewrite_to=None, n1=True):
        base = ["-n", "1"] if n1 else []
        if src[0] in ("ppm", "raw") and src[3] == 3:
            base += ["-mct", "0"]
        # The last layer lossless, so that every sample comes back.
        if "-r" in opts:
            i = opts.index("-r") + 1
            opts = opts[:i] + [opts[i] if opts[i].endswith(",1") else opts[i] + ",1"] + opts[i + 1:]
        cases.append((name, src, base + opts, rewrite_to))

    for src_name, src in (("grey", grey), ("rgb", rgb)):
        for p in ["LRCP", "RLCP", "RPCL", "PCRL", "CPRL"]:
            add("n1-%s-prog-%s" % (src_name, p), src, ["-p", p, "-r", "20,10,1", "-c", "[16,16]"])
        for layers in range(1, 11):
            rates = ",".join([str(40 - 4 * i) for i in range(layers - 1)] + ["1"])
            add("n1-%s-layers-%d" % (src_name, layers), src, ["-r", rates])
    for b in ["64,64", "32,32", "4,4", "64,16", "16,64", "1024,4"]:
        add("n1-cblk-" + b.replace(",", "x"), big, ["-b", b])
    for m in range(64):
        add("n1-mode-%d" % m, grey, ["-M", str(m), "-r", "30,10,3"] if m else ["-r", "30,10,3"])
    add("n1-prec", big, ["-c", "[32,32]", "-b", "16,16", "-r", "10,3"])
    add("n1-prec-rgb", rgb, ["-c", "[16,16]", "-b", "8,8", "-p", "RPCL"])
    for flag in ["-SOP", "-EPH", "-PLT"]:
        add("n1-marker" + flag.lower(), rgb, [flag, "-r", "10,4"])
    for tp in ["R", "L", "C"]:
        add("n1-tp-" + tp, rgb, ["-TP", tp, "-r", "10,5", "-c", "[16,16]"])
    for g in range(8):
        add("n1-guard-%d" % g, grey, ["-GuardBits", str(g)])
    for bits in (8, 12, 16):
        add("n1-bits-%d" % bits, ("pgm", 45, 33, 1, bits), [])
        add("n1-rgb-bits-%d" % bits, ("ppm", 45, 33, 3, bits), ["-r", "8,2"])
    add("n1-poc", rgb, ["-r", "10,5,1", "-POC", "T0=0,0,2,1,3,LRCP/T0=0,0,3,1,3,CPRL"])
    add("n1-poc-comps", rgb, ["-r", "10,5", "-POC", "T0=0,1,2,1,2,RLCP/T0=0,0,2,1,3,LRCP"])
    add("n1-roi", grey, ["-ROI", "c=0,U=4"])
    add("n1-roi-rgb", rgb, ["-ROI", "c=1,U=7"])
    for where in ("ppt", "ppm"):
        add("n1-" + where, rgb, ["-SOP", "-EPH", "-r", "10,4", "-c", "[16,16]"], where)
        add("n1-" + where + "-modes", grey, ["-SOP", "-EPH", "-M", "63", "-r", "10,4"], where)
    return cases


def matrix_tiles():
    """Issue 63's checks: transforms, tiles, placement."""
    big = ("ppm", 150, 100, 3, 8)
    grey = ("pgm", 61, 37, 1, 8)
    cases = []
    add = lambda name, src, opts, rw=None: cases.append((name, src, opts, rw))
    for n in range(2, 9):
        add("levels-%d" % n, ("pgm", 300, 200, 1, 8), ["-n", str(n)])
    add("levels-rgb", big, ["-n", "4"])
    add("levels-rgb-mct0", big, ["-n", "4", "-mct", "0"])
    add("tiles-offset", big, ["-t", "50,30", "-T", "7,5", "-d", "9,6", "-n", "4"])
    add("tiles-odd", grey, ["-t", "17,23", "-T", "1,2", "-d", "3,9", "-n", "2"])
    add("tiles-1x1", ("pgm", 5, 4, 1, 8), ["-t", "1,1", "-n", "1"])
    add("tiles-3x5", ("pgm", 13, 11, 1, 8), ["-t", "3,5", "-n", "2"])
    add("image-offset", big, ["-d", "13,7"])
    add("image-offset-odd", grey, ["-d", "3,1", "-n", "3"])
    add("subsampled", ("pgm", 67, 45, 1, 8), ["-s", "2,2"])
    add("raw-420", ("raw", 64, 48, 3, 8, [(1, 1), (2, 2), (2, 2)]), ["-F", "64,48,3,8,u@1x1:2x2:2x2", "-mct", "0"])
    add("raw-2comp", ("raw", 40, 30, 2, 8, [(1, 1)] * 2), ["-F", "40,30,2,8,u", "-n", "3"])
    add("raw-4comp", ("raw", 40, 30, 4, 8, [(1, 1)] * 4), ["-F", "40,30,4,8,u", "-n", "3"])
    add("raw-12bit", ("raw", 40, 30, 3, 12, [(1, 1)] * 3), ["-F", "40,30,3,12,u", "-n", "3"])
    add("size-1x1", ("pgm", 1, 1, 1, 8), ["-n", "1"])
    add("size-1x17", ("pgm", 1, 17, 1, 8), ["-n", "1"])
    add("size-17x1", ("pgm", 17, 1, 1, 8), ["-n", "1"])
    add("size-3x5", ("pgm", 3, 5, 1, 8), ["-n", "2"])
    add("grey-12", ("pgm", 61, 37, 1, 12), [])
    add("grey-16", ("pgm", 61, 37, 1, 16), [])
    add("rgb-16", ("ppm", 45, 33, 3, 16), [])
    add("pgx-signed-8", ("pgx", 50, 40, 8, True), [])
    add("pgx-signed-12", ("pgx", 50, 40, 12, True), ["-r", "2"])
    add("layers", big, ["-r", "40,20,10,5,1"])
    add("modes", big, ["-M", "63", "-n", "3"])
    add("poc", big, ["-n", "6", "-POC", "T1=0,0,1,5,3,CPRL/T1=5,0,1,6,3,CPRL"])
    add("poc-tiles", big, ["-n", "3", "-t", "50,40", "-r", "4,2", "-POC", "T0=0,0,2,3,3,RLCP/T2=0,0,2,2,3,PCRL"])
    add("roi", big, ["-ROI", "c=0,U=4"])
    # Irreversible.
    add("irr", big, ["-I"])
    add("irr-mct0", big, ["-I", "-mct", "0"])
    for r in (5, 20, 100):
        add("irr-r%d" % r, big, ["-I", "-r", str(r)])
    add("irr-q", big, ["-I", "-q", "40"])
    add("irr-layers-tiles", big, ["-I", "-r", "20,5", "-n", "4", "-t", "64,48"])
    add("irr-grey-odd", grey, ["-I", "-d", "3,1", "-n", "3"])
    return cases


# opj_decompress -r N needs N below the number of resolutions: the last level is NL.
REDUCE = [("reduce-rgb", ("ppm", 150, 100, 3, 8), ["-n", "5"], [1, 2, 3, 4]),
          ("reduce-odd", ("pgm", 61, 37, 1, 8), ["-n", "4", "-d", "3,5"], [1, 2, 3]),
          ("reduce-irr", ("ppm", 150, 100, 3, 8), ["-n", "5", "-I"], [1, 2, 4]),
          ("reduce-irr-odd", ("pgm", 61, 37, 1, 8), ["-n", "4", "-I", "-d", "3,1"], [1, 3])]

DAMAGE = [("cut-grey", ("pgm", 150, 90, 1, 8), ["-n", "3", "-r", "20,5,1"]),
          ("cut-rgb", ("ppm", 64, 48, 3, 8), ["-n", "3", "-r", "20,5,1", "-SOP"]),
          ("cut-modes", ("pgm", 61, 37, 1, 8), ["-M", "63", "-n", "2"]),
          ("cut-tiles", ("ppm", 150, 100, 3, 8), ["-t", "64,64", "-n", "2"]),
          ("cut-irr", ("ppm", 64, 48, 3, 8), ["-I", "-r", "20,5"]),
          ("cut-prec", ("pgm", 150, 90, 1, 8), ["-c", "[32,32]", "-b", "16,16", "-p", "RPCL"]),
          ("cut-eph", ("pgm", 61, 37, 1, 8), ["-EPH", "-SOP", "-r", "30,3"]),
          ("cut-cprl", ("ppm", 64, 48, 3, 8), ["-p", "CPRL", "-r", "20,5"]),
          ("cut-12bit", ("pgm", 61, 37, 1, 12), ["-n", "4"]),
          ("cut-tp", ("ppm", 150, 100, 3, 8), ["-TP", "R", "-t", "100,100"])]

# Subsampled components, compared as files. Three components whose second is
# subsampled are left out: opj_decompress converts those to RGB itself.
SUBSAMPLED = [("pgx-s22", ("pgm", 67, 45, 1, 8), ["-s", "2,2"], [0, 1]),
              ("pgx-s22-offset", ("pgm", 67, 45, 1, 8), ["-s", "2,2", "-d", "3,5", "-n", "3"], [0, 1, 2]),
              ("pgx-s31-tiles", ("pgm", 70, 41, 1, 12), ["-s", "3,1", "-d", "1,2", "-t", "64,16", "-T", "1,1", "-n", "3"], [0, 1]),
              ("pgx-s22-rgb", ("ppm", 45, 33, 3, 8), ["-s", "2,2", "-d", "1,1"], [0, 1]),
              ("pgx-raw-2comp", ("raw", 41, 29, 2, 8, [(1, 1), (2, 2)]), ["-F", "41,29,2,8,u@1x1:2x2", "-n", "3"],
               [0, 1, 2]),
              ("pgx-raw-3comp", ("raw", 40, 30, 3, 8, [(1, 1), (1, 2), (2, 2)]),
               ["-F", "40,30,3,8,u@1x1:1x2:2x2", "-mct", "0", "-n", "3"], [0, 1]),
              ("pgx-raw-4comp", ("raw", 43, 31, 4, 12, [(1, 1), (2, 1), (1, 2), (2, 2)]),
               ["-F", "43,31,4,12,u@1x1:2x1:1x2:2x2", "-t", "16,16", "-n", "3"], [0, 1])]

BETWEEN = [("between-grey", ("pgm", 61, 37, 1, 8), ["-SOP", "-n", "2", "-r", "20,5,1"]),
           ("between-rgb-eph", ("ppm", 64, 48, 3, 8), ["-SOP", "-EPH", "-p", "RPCL", "-n", "2", "-c", "[16,16]"])]

CI = {"between-grey", "between-rgb-eph", "n1-grey-prog-LRCP", "n1-rgb-prog-RLCP", "n1-grey-prog-RPCL", "n1-rgb-prog-PCRL", "n1-grey-prog-CPRL",
      "n1-rgb-layers-7", "n1-cblk-4x4", "n1-cblk-1024x4", "n1-mode-1", "n1-mode-2", "n1-mode-4", "n1-mode-8",
      "n1-mode-16", "n1-mode-32", "n1-mode-63", "n1-mode-21", "n1-prec-rgb", "n1-marker-sop", "n1-tp-C",
      "n1-guard-0", "n1-guard-7", "n1-bits-16", "n1-poc", "n1-poc-comps", "n1-roi", "n1-ppt", "n1-ppm",
      "levels-5", "levels-rgb", "tiles-offset", "tiles-odd", "tiles-3x5", "raw-420", "subsampled", "raw-4comp",
      "size-1x17", "size-17x1", "pgx-signed-12", "poc-tiles", "irr", "irr-r100", "irr-grey-odd",
      "reduce-odd", "reduce-irr-odd", "cut-rgb", "cut-modes", "pgx-s22-offset", "pgx-raw-4comp"}

# ---------------------------------------------------------------- running


def run(cmd, timeout=120):
    return subprocess.run(cmd, capture_output=True, timeout=timeout)


class Checker:
    def __init__(self, tool, work):
        self.tool = tool
        self.work = work
        self.problems = []
        self.figures = []

    def encode(self, name, src, opts):
        path = os.path.join(self.work, name + "." + ext_of(src))
        write_source(src, path)
        out = os.path.join(self.work, name + ".j2k")
        r = run(["opj_compress", "-i", path, "-o", out] + opts)
        if r.returncode != 0 or not os.path.exists(out):
            self.problems.append("%s: opj_compress failed: %s" % (name, r.stderr.decode()[-300:]))
            return None
        return out

    def ours(self, path, prefix, extra=()):
        r = run([self.tool, "codec", "jpx", path] + list(extra) + ["--pgx", prefix], timeout=60)
        return r

    def theirs(self, path, prefix, extra=()):
        for f in os.listdir(self.work):
            if f.startswith(os.path.basename(prefix) + "_"):
                os.unlink(os.path.join(self.work, f))
        r = run(["opj_decompress", "-i", path, "-o", prefix + ".pgx"] + list(extra))
        return r

    def dump(self, path):
        r = run([self.tool, "codec", "jpx", path, "--dump"])
        return json.loads(r.stdout) if r.returncode == 0 else None

    def compare_ref(self, name, path, ours_prefix, ref_prefix, ncomp, exact, reduce=0):
        # Both decoders write every component at its own (subsampled, reduced) size.
        worst = float("inf")
        for c in range(ncomp):
            try:
                a = read_pgx("%s_%d.pgx" % (ours_prefix, c))
                b = read_pgx("%s_%d.pgx" % (ref_prefix, c))
            except FileNotFoundError as e:
                self.problems.append("%s: missing %s" % (name, e.filename))
                return
            if (a["w"], a["h"]) != (b["w"], b["h"]):
                self.problems.append("%s comp %d: size %dx%d, opj_decompress %dx%d" % (name, c, a["w"], a["h"], b["w"], b["h"]))
                continue
            av, bv = a["v"], b["v"]
            if not av:
                self.problems.append("%s comp %d: nothing to compare" % (name, c))
                continue
            if exact:
                diffs = sum(1 for p, q in zip(av, bv) if p != q)
                if diffs:
                    self.problems.append("%s comp %d: %d samples differ from opj_decompress" % (name, c, diffs))
            else:
                worst = min(worst, psnr(av, bv, b["bits"]))
                if b["bits"] == 8:
                    self.max8 = max(getattr(self, "max8", 0), max(abs(p - q) for p, q in zip(av, bv)))
        if not exact:
            self.figures.append("%s: PSNR %.1f dB against opj_decompress" % (name, worst))
            if worst < 50:
                self.problems.append("%s: PSNR %.1f dB below 50" % (name, worst))

    def compare_source(self, name, src, ours_prefix, opts):
        # Every component, subsampled ones included, comes at its own size.
        for c, (w, h, plane) in enumerate(source_planes(src)):
            a = read_pgx("%s_%d.pgx" % (ours_prefix, c))
            if (a["w"], a["h"]) != (w, h):
                self.problems.append("%s comp %d: size %dx%d, source %dx%d" % (name, c, a["w"], a["h"], w, h))
                continue
            diffs = sum(1 for p, q in zip(a["v"], plane) if p != q)
            if diffs:
                self.problems.append("%s comp %d: %d samples differ from the source" % (name, c, diffs))

    def case(self, name, src, opts, rewrite_to=None):
        path = self.encode(name, src, opts)
        if not path:
            return
        if rewrite_to:
            original = open(path, "rb").read()
            try:
                rewritten = rewrite(original, rewrite_to)
            except AssertionError as e:
                self.problems.append("%s: cannot rewrite: %s" % (name, e))
                return
            path = os.path.join(self.work, name + "-" + rewrite_to + ".j2k")
            open(path, "wb").write(rewritten)
        prefix = os.path.join(self.work, name + "_ours")
        r = self.ours(path, prefix)
        if r.returncode != 0:
            self.problems.append("%s: decode failed: %s" % (name, r.stderr.decode()))
            return
        ncomp = len(source_planes(src))
        irreversible = "-I" in opts
        # With no guard bit a reversible coder cannot keep the extreme
        # samples; such files are checked against opj_decompress only.
        no_guard = "-GuardBits" in opts and opts[opts.index("-GuardBits") + 1] == "0"
        lossy = "-q" in opts or ("-r" in opts and opts[opts.index("-r") + 1].split(",")[-1] != "1")
        # opj_compress reads signed PGX samples in its own way; those files are
        # checked against opj_decompress only.
        signed = src[0] == "pgx" and src[4]
        if not irreversible and not no_guard and not lossy and not signed:
            self.compare_source(name, src, prefix, opts)
        # opj_decompress turns three components with subsampled chroma into RGB
        # itself; those files are checked against the source only.
        if src[0] == "raw" and len(src[5]) == 3 and src[5][0] == (1, 1) and src[5][1] != (1, 1):
            return
        ref = os.path.join(self.work, name + "_ref")
        if self.theirs(path, ref).returncode == 0:
            self.compare_ref(name, path, prefix, ref, ncomp, exact=not irreversible)
        else:
            self.problems.append("%s: opj_decompress failed" % name)

    def reduce_case(self, name, src, opts, levels):
        path = self.encode(name, src, opts)
        if not path:
            return
        ncomp = len(source_planes(src))
        for n in levels:
            prefix = os.path.join(self.work, "%s-r%d_ours" % (name, n))
            r = self.ours(path, prefix, ["--reduce", str(n)])
            if r.returncode != 0:
                self.problems.append("%s -r %d: decode failed: %s" % (name, n, r.stderr.decode()))
                continue
            ref = os.path.join(self.work, "%s-r%d_ref" % (name, n))
            if self.theirs(path, ref, ["-r", str(n)]).returncode != 0:
                self.problems.append("%s -r %d: opj_decompress failed" % (name, n))
                continue
            self.compare_ref("%s -r %d" % (name, n), path, prefix, ref, ncomp, exact="-I" not in opts, reduce=n)

    def subsampled_case(self, name, src, opts, levels):
        """Each component's PGX file, full size and reduced, equals opj_decompress's."""
        path = self.encode(name, src, opts)
        if not path:
            return
        ncomp = len(source_planes(src))
        for n in levels:
            label = "%s -r %d" % (name, n) if n else name
            prefix = os.path.join(self.work, "%s-r%d_ours" % (name, n))
            r = self.ours(path, prefix, ["--reduce", str(n)] if n else [])
            if r.returncode != 0:
                self.problems.append("%s: decode failed: %s" % (label, r.stderr.decode()))
                continue
            ref = os.path.join(self.work, "%s-r%d_ref" % (name, n))
            if self.theirs(path, ref, ["-r", str(n)] if n else []).returncode != 0:
                self.problems.append("%s: opj_decompress failed" % label)
                continue
            sizes = []
            for c in range(ncomp):
                try:
                    a = open("%s_%d.pgx" % (prefix, c), "rb").read()
                    b = open("%s_%d.pgx" % (ref, c), "rb").read()
                except FileNotFoundError as e:
                    self.problems.append("%s: missing %s" % (label, e.filename))
                    break
                if a != b:
                    self.problems.append("%s comp %d: PGX differs from opj_decompress's (%r against %r, %d and %d bytes)" % (
                        label, c, a[:a.find(b"\n")].decode(), b[:b.find(b"\n")].decode(), len(a), len(b)))
                sizes.append("x".join(b[:b.find(b"\n")].decode().split()[4:6]))
            self.figures.append("%s: components %s compared as files" % (label, " ".join(sizes)))

    def between_packets_case(self, name, src, opts):
        """A codestream ending exactly after a packet (its tile-part length and
        EOC made consistent) decodes in both modes."""
        path = self.encode(name, src, opts)
        if not path:
            return
        main, parts = split_markers(open(path, "rb").read())
        if len(parts) != 1:
            self.problems.append("%s: expected one tile-part" % name)
            return
        packets = split_packets(parts[0]["data"])
        for keep in (1, len(packets) // 2, len(packets) - 1):
            data = b"".join(s + h + b for s, h, b in packets[:keep])
            p = parts[0]
            cs = b"\xff\x4f" + main + b"\xff\x90" + struct.pack(">HHIBB", 10, p["isot"], 12 + len(p["segs"]) + 2 + len(data),
                                                              p["tpsot"], p["tnsot"]) + p["segs"] + b"\xff\x93" + data + b"\xff\xd9"
            cpath = os.path.join(self.work, "%s-keep%d.j2k" % (name, keep))
            open(cpath, "wb").write(cs)
            for extra in ([], ["--strict"]):
                r = self.ours(cpath, os.path.join(self.work, "%s-keep%d_ours" % (name, keep)), extra)
                if r.returncode != 0:
                    self.problems.append("%s: %d of %d packets, %s decode failed: %s" % (
                        name, keep, len(packets), "strict" if extra else "lenient", r.stderr.decode()))
        self.figures.append("%s: cut after 1, %d and %d of %d packets decodes in both modes" % (
            name, len(packets) // 2, len(packets) - 1, len(packets)))

    def damage_case(self, name, src, opts, points=20):
        path = self.encode(name, src, opts)
        if not path:
            return
        data = open(path, "rb").read()
        first_sot = data.index(b"\xff\x90")
        ncomp = len(source_planes(src))
        figures = []
        for k in range(points):
            cut = first_sot + 14 + (len(data) - first_sot - 16) * (k + 1) // (points + 1)
            cpath = os.path.join(self.work, "%s-cut%d.j2k" % (name, k))
            open(cpath, "wb").write(data[:cut])
            prefix = os.path.join(self.work, "%s-cut%d_ours" % (name, k))
            try:
                lenient = self.ours(cpath, prefix)
                strict = self.ours(cpath, prefix + "_strict", ["--strict"])
            except subprocess.TimeoutExpired:
                self.problems.append("%s cut %d: timeout" % (name, cut))
                continue
            for mode, r in (("lenient", lenient), ("strict", strict)):
                if r.returncode < 0:
                    self.problems.append("%s cut %d: %s crashed (signal %d)" % (name, cut, mode, -r.returncode))
            if lenient.returncode != 0:
                self.problems.append("%s cut %d: lenient decode failed: %s" % (name, cut, lenient.stderr.decode()))
            if strict.returncode == 0:
                self.problems.append("%s cut %d: strict decode succeeded" % (name, cut))
            ref = os.path.join(self.work, "%s-cut%d_ref" % (name, k))
            if lenient.returncode == 0 and self.theirs(cpath, ref, ["-allow-partial"]).returncode == 0:
                try:
                    vals = []
                    for c in range(ncomp):
                        a = read_pgx("%s_%d.pgx" % (prefix, c))
                        b = read_pgx("%s_%d.pgx" % (ref, c))
                        if len(a["v"]) == len(b["v"]):
                            vals.append(psnr(a["v"], b["v"], b["bits"]))
                    if vals:
                        figures.append(min(vals))
                except FileNotFoundError:
                    pass
        if figures:
            finite = [f for f in figures if f != float("inf")]
            same = len(figures) - len(finite)
            self.figures.append("%s: lenient vs opj -allow-partial over %d cuts: %d identical, min PSNR %s dB"
                                % (name, len(figures), same, "%.1f" % min(finite) if finite else "-"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--ci", action="store_true")
    ap.add_argument("--only")
    ap.add_argument("--keep")
    args = ap.parse_args()
    if not shutil.which("opj_compress") or not shutil.which("opj_decompress"):
        print("opj_compress/opj_decompress not installed; skipped")
        return 77
    work = args.keep or tempfile.mkdtemp(prefix="jpx_decode_")
    os.makedirs(work, exist_ok=True)
    chk = Checker(os.path.abspath(args.tool), work)
    pick = lambda name: (not args.ci or name in CI) and (not args.only or args.only in name)
    count = 0
    for name, src, opts, rw in matrix_packets() + matrix_tiles():
        if pick(name):
            chk.case(name, src, opts, rw)
            count += 1
    for name, src, opts, levels in REDUCE:
        if pick(name):
            chk.reduce_case(name, src, opts, levels)
            count += 1
    for name, src, opts, levels in SUBSAMPLED:
        if pick(name):
            chk.subsampled_case(name, src, opts, levels)
            count += 1
    for name, src, opts in BETWEEN:
        if pick(name):
            chk.between_packets_case(name, src, opts)
            count += 1
    for name, src, opts in DAMAGE:
        if pick(name):
            chk.damage_case(name, src, opts, points=5 if args.ci else 20)
            count += 1
    for f in chk.figures:
        print(f)
    if hasattr(chk, "max8"):
        print("irreversible 8-bit components: largest difference from opj_decompress %d" % chk.max8)
    for p in chk.problems:
        print("PROBLEM", p)
    print("%d cases, %d problems" % (count, len(chk.problems)))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if chk.problems else 0


if __name__ == "__main__":
    sys.exit(main())
