#!/usr/bin/python3
"""render_page_raw against the page renderer and a peer.

For each PDF and each of its first pages: the body's answer at scale 2
(`folivane-tool invoke --open F render_page_raw`, written to a file) must equal,
byte for byte after the 8-byte header, the pixels of `folivane-tool render --dpi
144`; and its agreement with `pdftoppm -r 144` is reported (share of pixels
whose channels all lie within 16 of the peer's, and the mean absolute channel
difference).

    raw_render_check.py FOLIVANE_TOOL [--pages N] FILE.pdf ...
"""
import argparse, hashlib, json, os, struct, subprocess, sys, tempfile
from PIL import Image


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--pages", type=int, default=2)
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    failures = 0
    rows = []
    for pdf in a.files:
        with tempfile.TemporaryDirectory() as tmp:
            r = subprocess.run([a.tool, "render", pdf, "--dpi", "144", "--out", tmp, "--first", "1", "--last",
                                str(a.pages)], capture_output=True)
            subprocess.run(["pdftoppm", "-r", "144", "-png", "-f", "1", "-l", str(a.pages), pdf,
                            os.path.join(tmp, "peer")], capture_output=True)
            ours = sorted(f for f in os.listdir(tmp) if f.startswith("page-"))
            peers = sorted(f for f in os.listdir(tmp) if f.startswith("peer-"))
            for i, name in enumerate(ours):
                raw_path = os.path.join(tmp, f"raw-{i}.bin")
                got = subprocess.run([a.tool, "invoke", "--open", pdf, "render_page_raw",
                                      json.dumps({"pageIndex": i, "scale": 2})], capture_output=True, text=True)
                line = json.loads(got.stdout.splitlines()[-1])
                img = Image.open(os.path.join(tmp, name)).convert("RGBA")
                body = struct.pack("<II", img.width, img.height) + img.tobytes()
                want = hashlib.sha256(body).hexdigest()
                same = line.get("sha256") == want and line.get("bytes") == len(body)
                failures += not same
                agree = mad = None
                if i < len(peers):
                    peer = Image.open(os.path.join(tmp, peers[i])).convert("RGBA")
                    if peer.size == img.size:
                        p, q = img.tobytes(), peer.tobytes()
                        n = len(p) // 4
                        close = total = 0
                        for k in range(0, len(p), 4):
                            d = max(abs(p[k] - q[k]), abs(p[k + 1] - q[k + 1]), abs(p[k + 2] - q[k + 2]))
                            total += abs(p[k] - q[k]) + abs(p[k + 1] - q[k + 1]) + abs(p[k + 2] - q[k + 2])
                            close += d <= 16
                        agree, mad = close / n, total / (3 * n)
                rows.append((os.path.basename(pdf), i, img.width, img.height, same, agree, mad))
    for f, i, w, h, same, agree, mad in rows:
        peer = "size differs" if agree is None else f"{agree * 100:.2f}% within 16, mean diff {mad:.2f}"
        print(f"{f} p{i}: {w}x{h} raw {'==' if same else '!='} render --dpi 144; pdftoppm: {peer}")
    print(f"{len(rows) - failures}/{len(rows)} pages byte-identical")
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
