#!/usr/bin/python3
"""JPEG 2000 structure against the references.

Writes PGM, PPM, PGX and raw sources, encodes them with opj_compress over a
matrix of options, and compares `folivane-tool codec jpx FILE --dump` with
`opj_dump -i` (image and tile grid, components, default coding style and
quantization) and, when python3-glymur is installed, with glymur's box list
and SOT segments (tile-parts). Also checks that a Part 2 codestream (custom
component transform) is refused with a clear error, and that glymur's sample
files parse.

    jpx_matrix.py --tool build/release/bin/folivane-tool [--ci] [--keep DIR]

--ci runs the representative subset that `make test` runs. Exit status 0
when every case agrees, 1 otherwise, 77 when opj_compress is missing.
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

# ---------------------------------------------------------------- sources


def pattern(w, h, ncomp, maxval, seed=0):
    """Deterministic samples with edges and gradients, component-major."""
    planes = []
    for c in range(ncomp):
        plane = []
        for y in range(h):
            for x in range(w):
                v = (x * (7 + c) + y * (3 + 2 * c) + seed * 31 + ((x ^ y) & 15) * 5) % (maxval + 1)
                plane.append(v)
        planes.append(plane)
    return planes


def write_pnm(path, w, h, ncomp, bits):
    maxval = (1 << bits) - 1
    planes = pattern(w, h, ncomp, maxval)
    head = b"P5" if ncomp == 1 else b"P6"
    out = bytearray(head + b"\n%d %d\n%d\n" % (w, h, maxval))
    fmt = ">H" if maxval > 255 else ">B"
    for i in range(w * h):
        for c in range(ncomp):
            out += struct.pack(fmt, planes[c][i])
    with open(path, "wb") as f:
        f.write(out)


def write_pgx(path, w, h, bits, signed):
    maxval = (1 << bits) - 1
    plane = pattern(w, h, 1, maxval)[0]
    out = bytearray(b"PG ML %s %d %d %d\n" % (b"-" if signed else b"+", bits, w, h))
    size = 1 if bits <= 8 else 2
    for v in plane:
        if signed:
            v -= 1 << (bits - 1)
        out += v.to_bytes(size, "big", signed=signed)
    with open(path, "wb") as f:
        f.write(out)


def write_raw(path, w, h, ncomp, bits, sampling):
    """Planar raw samples; component c is (w / dx, h / dy)."""
    out = bytearray()
    size = 1 if bits <= 8 else 2
    for c in range(ncomp):
        dx, dy = sampling[c]
        cw, ch = -(-w // dx), -(-h // dy)
        plane = pattern(cw, ch, 1, (1 << bits) - 1, seed=c)[0]
        for v in plane:
            out += v.to_bytes(size, "big")
    with open(path, "wb") as f:
        f.write(out)


# ---------------------------------------------------------------- the matrix


def matrix():
    """(name, source, options) triples; source is a tuple the writer reads."""
    rgb = ("ppm", 64, 48, 3, 8)
    grey = ("pgm", 61, 37, 1, 8)
    big = ("ppm", 300, 200, 3, 8)
    cases = []
    add = lambda name, src, opts: cases.append((name, src, opts))
    for p in ["LRCP", "RLCP", "RPCL", "PCRL", "CPRL"]:
        add("prog-" + p, rgb, ["-p", p, "-n", "3", "-c", "[32,32],[16,16]", "-r", "8,4"])
    for n in range(1, 9):
        add("levels-%d" % n, big, ["-n", str(n)])
    add("levels-max", ("pgm", 256, 256, 1, 8), ["-n", "9"])
    for b in ["64,64", "32,32", "4,4", "64,16", "16,64", "1024,4"]:
        add("cblk-" + b.replace(",", "x"), big, ["-b", b])
    for c in ["[256,256]", "[128,128],[64,64]", "[16,16],[8,8],[4,4]", "[64,32],[32,16],[8,8]", "[8,8]"]:
        add("prec-" + re.sub(r"[^0-9]+", "_", c).strip("_"), big, ["-c", c, "-n", "4"])
    add("prec-smaller-than-cblk", rgb, ["-c", "[8,8]", "-b", "32,32", "-n", "3"])
    add("tiles", big, ["-t", "64,64"])
    add("tiles-offset", big, ["-t", "50,30", "-T", "7,5", "-d", "9,6", "-n", "4"])
    add("tiles-odd", grey, ["-t", "17,23", "-T", "1,2", "-d", "3,9", "-n", "2"])
    add("image-offset", big, ["-d", "13,7"])
    add("image-offset-big", grey, ["-d", "1000,2001", "-n", "4"])
    add("subsampled", ("pgm", 67, 45, 1, 8), ["-s", "2,2"])
    add("raw-420", ("raw", 64, 48, 3, 8, [(1, 1), (2, 2), (2, 2)]), ["-F", "64,48,3,8,u@1x1:2x2:2x2"])
    add("raw-odd-420", ("raw", 63, 47, 3, 8, [(1, 1), (2, 2), (2, 2)]), ["-F", "63,47,3,8,u@1x1:2x2:2x2", "-d", "1,1"])
    add("raw-4comp", ("raw", 40, 30, 4, 8, [(1, 1)] * 4), ["-F", "40,30,4,8,u", "-n", "3"])
    add("raw-12bit", ("raw", 40, 30, 3, 12, [(1, 1)] * 3), ["-F", "40,30,3,12,u", "-n", "3"])
    add("layers", big, ["-r", "40,20,10,5,1"])
    add("irreversible", big, ["-I"])
    add("irreversible-layers", rgb, ["-I", "-r", "20,5", "-n", "4"])
    add("mct-0", big, ["-mct", "0"])
    for m in [1, 2, 4, 8, 16, 32, 63]:
        add("mode-%d" % m, rgb, ["-M", str(m)])
    for flag in ["-SOP", "-EPH", "-PLT", "-TLM"]:
        add("marker" + flag.lower(), rgb, [flag, "-t", "32,32"])
    add("sop-eph-plt-tlm", big, ["-SOP", "-EPH", "-PLT", "-TLM", "-t", "100,100"])
    for tp in ["R", "L", "C"]:
        add("tp-" + tp, big, ["-TP", tp, "-t", "128,128", "-r", "10,5"])
    add("poc", big, ["-n", "6", "-POC", "T1=0,0,1,5,3,CPRL/T1=5,0,1,6,3,CPRL"])
    add("poc-tiles", big, ["-n", "3", "-t", "150,100", "-r", "4,2", "-POC", "T0=0,0,2,3,3,RLCP/T2=0,0,2,2,3,PCRL"])
    add("roi", big, ["-ROI", "c=0,U=4"])
    add("roi-comp2", rgb, ["-ROI", "c=2,U=7"])
    for g in range(8):
        add("guard-%d" % g, rgb, ["-GuardBits", str(g)])
    add("comment", rgb, ["-C", "a comment about nothing"])
    add("jpip", rgb, ["-jpip"])
    add("grey-8", grey, [])
    add("grey-12", ("pgm", 61, 37, 1, 12), [])
    add("grey-16", ("pgm", 61, 37, 1, 16), [])
    add("rgb-16", ("ppm", 45, 33, 3, 16), [])
    add("pgx-signed-8", ("pgx", 50, 40, 8, True), [])
    add("pgx-signed-12", ("pgx", 50, 40, 12, True), ["-r", "2"])
    add("pgx-signed-16", ("pgx", 50, 40, 16, True), ["-n", "4"])
    add("pgx-unsigned-12", ("pgx", 50, 40, 12, False), [])
    add("tiny-1x1", ("pgm", 1, 1, 1, 8), ["-n", "1"])
    add("one-row", ("pgm", 200, 1, 1, 8), ["-n", "1"])
    add("cinema2k", ("ppm", 2048, 1080, 3, 12), ["-cinema2K", "24"])
    add("cinema4k", ("ppm", 4096, 2160, 3, 12), ["-cinema4K"])
    # Every case as a raw codestream and as a JP2 file.
    out = []
    for name, src, opts in cases:
        for ext in ("j2k", "jp2"):
            if name == "jpip" and ext == "j2k":
                continue
            out.append((name + "." + ext, src, opts))
    return out


CI_CASES = {
    "prog-LRCP.j2k", "prog-RLCP.jp2", "prog-RPCL.j2k", "prog-PCRL.jp2", "prog-CPRL.j2k",
    "levels-1.j2k", "levels-5.jp2", "levels-max.j2k",
    "cblk-4x4.j2k", "cblk-64x16.jp2", "cblk-1024x4.j2k",
    "prec-16_16_8_8_4_4.j2k", "prec-8_8.jp2", "prec-smaller-than-cblk.j2k",
    "tiles-offset.j2k", "tiles-odd.jp2", "image-offset-big.j2k",
    "subsampled.j2k", "raw-420.jp2", "raw-odd-420.j2k", "raw-4comp.jp2",
    "layers.j2k", "irreversible.jp2", "mct-0.j2k", "mode-63.j2k", "mode-4.jp2",
    "sop-eph-plt-tlm.j2k", "tp-R.j2k", "tp-C.jp2", "poc.j2k", "poc-tiles.jp2",
    "roi.j2k", "guard-0.j2k", "guard-7.jp2", "comment.j2k", "jpip.jp2",
    "grey-12.jp2", "rgb-16.j2k", "pgx-signed-12.j2k", "tiny-1x1.jp2",
}

# ---------------------------------------------------------------- references


def parse_opj_dump(text):
    """The fields of `opj_dump -i` as a dict mirroring our dump's names."""
    def ints(block, key):
        m = re.search(r"\b%s=(-?\w+)" % re.escape(key), block)
        return None if m is None else int(m.group(1), 0)

    img_block = text[text.index("Image info"):text.index("Codestream info")]
    image = {k: ints(img_block, k) for k in ("x0", "y0", "x1", "y1", "numcomps")}
    image["components"] = []
    for blk in re.findall(r"component \d+ \{(.*?)\}", img_block, re.S):
        image["components"].append({k: ints(blk, k) for k in ("dx", "dy", "prec", "sgnd")})
    cs_block = text[text.index("Codestream info"):]
    tiling = {k: ints(cs_block, k) for k in ("tx0", "ty0", "tdx", "tdy", "tw", "th")}
    dt = cs_block[cs_block.index("default tile"):]
    head = dt[:dt.index("comp 0")]
    default = {k: ints(head, k) for k in ("csty", "prg", "numlayers", "mct")}
    comps = []
    for blk in re.findall(r"comp \d+ \{(.*?)\n\t\t \}", dt, re.S):
        c = {k: ints(blk, k) for k in ("csty", "numresolutions", "cblksty", "qmfbid", "qntsty", "numgbits", "roishift")}
        c["cblkw"] = int(re.search(r"cblkw=2\^(\d+)", blk).group(1))
        c["cblkh"] = int(re.search(r"cblkh=2\^(\d+)", blk).group(1))
        c["precincts"] = [[int(a), int(b)] for a, b in re.findall(r"\((\d+),(\d+)\)", blk.split("preccintsize")[1].split("\n")[0])]
        c["stepsizes"] = [[int(a), int(b)] for a, b in re.findall(r"\((\d+),(\d+)\)", blk.split("stepsizes")[1].split("\n")[0])]
        comps.append(c)
    default["comps"] = comps
    return {"image": image, "tiling": tiling, "default_tile": default}


def compare_opj(ours, ref, problems):
    for key in ("x0", "y0", "x1", "y1", "numcomps"):
        if ours["image"][key] != ref["image"][key]:
            problems.append("image %s: ours %s, opj_dump %s" % (key, ours["image"][key], ref["image"][key]))
    for i, (a, b) in enumerate(zip(ours["image"]["components"], ref["image"]["components"])):
        for key in ("dx", "dy", "prec", "sgnd"):
            if a[key] != b[key]:
                problems.append("component %d %s: ours %s, opj_dump %s" % (i, key, a[key], b[key]))
    for key, value in ref["tiling"].items():
        if ours["tiling"][key] != value:
            problems.append("tiling %s: ours %s, opj_dump %s" % (key, ours["tiling"][key], value))
    od, rd = ours["default_tile"], ref["default_tile"]
    for key in ("csty", "prg", "numlayers", "mct"):
        if od[key] != rd[key]:
            problems.append("default %s: ours %s, opj_dump %s" % (key, od[key], rd[key]))
    if len(od["comps"]) != len(rd["comps"]):
        problems.append("default comps: ours %d, opj_dump %d" % (len(od["comps"]), len(rd["comps"])))
    for i, (a, b) in enumerate(zip(od["comps"], rd["comps"])):
        for key in ("csty", "numresolutions", "cblkw", "cblkh", "cblksty", "qmfbid", "qntsty", "numgbits",
                    "roishift", "precincts"):
            if a[key] != b[key]:
                problems.append("comp %d %s: ours %s, opj_dump %s" % (i, key, a[key], b[key]))
        # Derived quantization codes one step size; the reference prints the bands it derives.
        steps_ref = b["stepsizes"][:1] if a["qntsty"] == 1 else b["stepsizes"]
        if a["stepsizes"] != steps_ref:
            problems.append("comp %d stepsizes: ours %s, opj_dump %s" % (i, a["stepsizes"], steps_ref))


# One run for every file (starting Python and loading glymur cost more than reading a file): a line of JSON
# per file, in order, {"error": ...} for a file glymur cannot read.
GLYMUR = """
import json, sys, warnings
warnings.simplefilter("ignore")
import glymur

def read(path):
    j = glymur.Jp2k(path)
    boxes = []
    def walk(bs, depth):
        for b in bs:
            boxes.append([b.box_id, b.offset, b.length, depth])
            walk(getattr(b, "box", []) or [], depth + 1)
    sots = []
    if path.endswith("jp2"):
        walk(j.box, 0)
        cs = j.get_codestream(header_only=False)
    else:
        cs = glymur.codestream.Codestream(open(path, "rb"), 0, header_only=False)
    for s in cs.segment:
        if s.marker_id == "SOT":
            sots.append([s.offset, s.isot, s.psot, s.tpsot, s.tnsot])
    return {"boxes": boxes, "sots": sots}

for path in sys.argv[1:]:
    try:
        print(json.dumps(read(path)))
    except Exception as e:
        print(json.dumps({"error": "%s: %s" % (type(e).__name__, e)}))
"""


def glymur_available():
    return subprocess.run(["/usr/bin/python3", "-c", "import glymur"], capture_output=True).returncode == 0


def glymur_reads(paths):
    """glymur's boxes and tile-parts of each file, from one run."""
    r = subprocess.run(["/usr/bin/python3", "-c", GLYMUR, *paths], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    if len(lines) != len(paths):
        failed = (r.stderr.strip().splitlines() or ["no output"])[-1]
        return [{"error": failed}] * len(paths)
    return [json.loads(line) for line in lines]


def compare_glymur(ref, ours, problems):
    if "error" in ref:
        problems.append("glymur failed: " + ref["error"])
        return
    if "boxes" in ours:
        # glymur does not descend into every superbox we walk; compare what it lists.
        # glymur names boxes it does not know "xxxx"; those match by position.
        mine = {b["offset"]: b for b in ours["boxes"]}
        for box_id, offset, length, depth in ref["boxes"]:
            b = mine.get(offset)
            if b is not None and box_id != "xxxx" and b["type"] != box_id:
                b = None
            if b is None or b["length"] != length or b["depth"] != depth:
                problems.append("box %s @%d len %d depth %d: ours %s" % (box_id, offset, length, depth, b))
    ours_parts = sorted([p["offset"], t["index"], p["psot"], p["tpsot"], p["tnsot"]]
                        for t in ours["tiles"] for p in t["tile_parts"])
    base = 0
    if ours["format"] == "jp2":
        base = next(b["offset"] + 8 for b in ours["boxes"] if b["type"] == "jp2c")
    ref_parts = sorted([o if ours["format"] == "j2k" else o, i, ps, tp, tn] for o, i, ps, tp, tn in ref["sots"])
    if ours_parts != ref_parts:
        problems.append("tile-parts: ours %s, glymur %s (codestream at %d)" % (ours_parts[:4], ref_parts[:4], base))


# ---------------------------------------------------------------- running


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def check_counts(ours, problems):
    """Per tile-component resolution: precinct and code-block counts from the partition formulas."""
    for t in ours["tiles"]:
        for c, tc in enumerate(t["components"]):
            for r, res in enumerate(tc["resolutions"]):
                x0, y0, x1, y1 = res["rect"]
                ppx, ppy = tc["coding"]["precincts"][r]
                if x1 > x0 and y1 > y0:
                    nx = -(-x1 // (1 << ppx)) - x0 // (1 << ppx)
                    ny = -(-y1 // (1 << ppy)) - y0 // (1 << ppy)
                else:
                    nx = ny = 0
                if [nx, ny] != res["precincts"]:
                    problems.append("tile %d comp %d res %d precincts %s, formula %s" % (t["index"], c, r, res["precincts"], [nx, ny]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--ci", action="store_true")
    ap.add_argument("--keep")
    ap.add_argument("--only")
    args = ap.parse_args()
    if shutil.which("opj_compress") is None or shutil.which("opj_dump") is None:
        print("opj_compress or opj_dump missing: skipped")
        return 77
    with_glymur = glymur_available()
    work = args.keep or tempfile.mkdtemp(prefix="jpx_matrix_")
    os.makedirs(work, exist_ok=True)
    cases = [c for c in matrix() if not args.ci or c[0] in CI_CASES]
    if args.only:
        cases = [c for c in cases if re.search(args.only, c[0])]
    failures = 0
    refused_by_opj = []
    sources = {}
    # (name, file, our dump, problems) of each case, reported once glymur has read every file.
    checked = []
    for name, src, opts in cases:
        key = repr(src)
        if key not in sources:
            kind = src[0]
            path = os.path.join(work, "src%d.%s" % (len(sources), {"pgm": "pgm", "ppm": "ppm", "pgx": "pgx", "raw": "raw"}[kind]))
            if kind in ("pgm", "ppm"):
                write_pnm(path, src[1], src[2], src[3], src[4])
            elif kind == "pgx":
                write_pgx(path, src[1], src[2], src[3], src[4])
            else:
                write_raw(path, src[1], src[2], src[3], src[4], src[5])
            sources[key] = path
        out = os.path.join(work, name)
        r = run(["opj_compress", "-i", sources[key], "-o", out] + opts)
        if r.returncode != 0 or not os.path.exists(out):
            refused_by_opj.append(name)
            continue
        problems = []
        mine = run([args.tool, "codec", "jpx", out, "--dump"])
        try:
            # A failure's error document is on standard error.
            ours = json.loads(mine.stdout if mine.returncode == 0 else mine.stderr)
        except ValueError:
            ours = {"error": "no JSON: " + mine.stderr[-300:]}
        if "error" in ours:
            problems.append("ours failed: %s" % ours)
        else:
            ref = run(["opj_dump", "-i", out])
            try:
                compare_opj(ours, parse_opj_dump(ref.stdout), problems)
            except (ValueError, AttributeError, IndexError) as e:
                problems.append("opj_dump output not understood: %s" % e)
            check_counts(ours, problems)
        checked.append((name, out, ours, problems))
    glymur_cases = [c for c in checked if "error" not in c[2]] if with_glymur else []
    for (name, out, ours, problems), ref in zip(glymur_cases, glymur_reads([c[1] for c in glymur_cases])
                                                if glymur_cases else []):
        compare_glymur(ref, ours, problems)
    for name, out, ours, problems in checked:
        status = "ok" if not problems else "DIFF"
        print("%-32s %s" % (name, status))
        for p in problems[:10]:
            print("    " + p)
        failures += bool(problems)

    # A Part 2 codestream (custom component transform) is refused, not misread.
    # opj_compress 2.5.0 ignores its -m option ("Invalid option m") and writes
    # a Part 1 codestream, so the Part 2 segments it would write (MCT, MCC,
    # MCO, with Rsiz announcing Part 2) are spliced in after the COD.
    matrix_file = os.path.join(work, "mct.txt")
    with open(matrix_file, "w") as f:
        f.write("1,0,0,0,1,0,0,0,1")
    src = os.path.join(work, "part2.ppm")
    write_pnm(src, 32, 32, 3, 8)
    part2 = os.path.join(work, "part2.j2k")
    r = run(["opj_compress", "-i", src, "-o", part2, "-m", matrix_file, "-mct", "2"])
    if r.returncode == 0 and os.path.exists(part2):
        data = bytearray(open(part2, "rb").read())
        if b"\xff\x74" not in data[:data.find(b"\xff\x90")]:
            data[6:8] = (0x8000 | int.from_bytes(data[6:8], "big")).to_bytes(2, "big")
            cod = data.index(b"\xff\x52")
            cod_end = cod + 2 + int.from_bytes(data[cod + 2:cod + 4], "big")
            floats = b"".join(struct.pack(">f", v) for v in (1, 0, 0, 0, 1, 0, 0, 0, 1))
            mct = b"\xff\x74" + struct.pack(">HHH", 2 + 2 + 2 + len(floats), 0, 0x0300 | 1) + floats
            mcc = b"\xff\x75" + struct.pack(">HHBHH", 2 + 2 + 1 + 2 + 2 + 6 + 2 + 3, 0, 1, 1, 3) + bytes([0, 0, 0, 1, 0, 2]) + struct.pack(">H", 3) + bytes([0, 0, 0])
            mco = b"\xff\x77" + struct.pack(">HBB", 4, 1, 1)
            data[cod_end:cod_end] = mct + mcc + mco
            open(part2, "wb").write(data)
        mine = run([args.tool, "codec", "jpx", part2, "--dump"])
        # The refusal is the error document on standard error, nothing on standard output.
        verdict = json.loads(mine.stderr) if mine.stderr.startswith("{") else {}
        ok = mine.returncode == 1 and "error" in verdict and not mine.stdout
        print("%-32s %s %s" % ("part2-mct.j2k", "ok" if ok else "DIFF", verdict.get("error", mine.stdout[:200])))
        failures += not ok
    else:
        refused_by_opj.append("part2-mct.j2k")

    # glymur's own sample files.
    if with_glymur:
        data = "/usr/lib/python3/dist-packages/glymur/data"
        for sample in ("nemo.jp2", "goodstuff.j2k", "heliov.jpx"):
            path = os.path.join(data, sample)
            if not os.path.exists(path):
                continue
            mine = run([args.tool, "codec", "jpx", path, "--dump"])
            ok = mine.returncode == 0
            print("%-32s %s" % (sample, "ok" if ok else "DIFF " + mine.stderr[:200]))
            failures += not ok

    if refused_by_opj:
        print("opj_compress refused: " + " ".join(refused_by_opj))
    print("%d cases, %d with differences" % (len(cases), failures))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
