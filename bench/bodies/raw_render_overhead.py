#!/usr/bin/python3
"""Body overhead of render_page_raw: the answer over the loopback bridge of
the real program against the same render in-process.

Over the bridge: the median of REPEAT calls per page (a connection per call, the
answer read whole). In-process: `folivane-tool invoke` with
1 and with REPEAT+1 renders of the page; the difference over REPEAT is the
render time with no open and no transport. The transport time alone is the
median round trip of `frontend_heartbeat` with a connection per call likewise.

    raw_render_overhead.py FOLIVANE_DESKTOP FOLIVANE_TOOL [--repeat N] [--pages N] FILE.pdf ...
"""
import argparse, http.client, json, os, statistics, subprocess, sys, tempfile, time

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("desktop")
    ap.add_argument("tool")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--pages", type=int, default=2)
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    tmp = tempfile.mkdtemp()
    open(os.path.join(tmp, "index.html"), "w").write("<!doctype html>")
    env = dict(os.environ, XDG_STATE_HOME=tmp, XDG_CACHE_HOME=tmp, XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp)
    app = subprocess.Popen([a.desktop, "--frontend-dir", tmp, "--http-bridge"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=env, text=True)
    try:
        url = app.stdout.readline().strip()
        port = int(url.split(":")[2].split("/")[0])
        token = url.split("token=")[1]
        def call(name, args):
            # A connection per call: the bridge does not keep them alive for
            # long, and the transport figure below pays the same.
            t = time.perf_counter()
            conn = http.client.HTTPConnection("127.0.0.1", port)
            conn.request("POST", "/invoke/" + name, json.dumps(args),
                         {"Content-Type": "application/json", "X-Folivane-Token": token})
            r = conn.getresponse()
            body = r.read()
            conn.close()
            return time.perf_counter() - t, r.status, body
        transport = statistics.median(call("frontend_heartbeat", {})[0] for _ in range(50))
        print(f"transport (frontend_heartbeat round trip, median): {transport * 1000:.2f} ms")
        worst = 0.0
        for pdf in a.files:
            status = call("open_pdf", {"path": os.path.abspath(pdf)})[1]
            if status != 200:
                print(f"{pdf}: open failed")
                continue
            for page in range(a.pages):
                args = {"pageIndex": page, "scale": 2}
                call("render_page_raw", args)  # warm caches as the in-process runs do
                bridge = statistics.median(call("render_page_raw", args)[0] for _ in range(a.repeat))
                def run(n):
                    cmd = [a.tool, "invoke", "--open", pdf] + ["render_page_raw", json.dumps(args)] * n
                    t = time.perf_counter()
                    subprocess.run(cmd, capture_output=True)
                    return time.perf_counter() - t
                one = min(run(1) for _ in range(2))
                many = min(run(a.repeat + 1) for _ in range(2))
                inproc = max((many - one) / a.repeat, 1e-6)
                over = (bridge - transport) / inproc - 1
                worst = max(worst, over)
                print(f"{os.path.basename(pdf)} p{page}: bridge {bridge * 1000:.1f} ms, in-process {inproc * 1000:.1f} ms, "
                      f"overhead beyond transport {over * 100:+.1f}%")
        print(f"largest overhead beyond transport: {worst * 100:+.1f}% (target at most +10%)")
    finally:
        app.terminate()
        app.wait()

if __name__ == "__main__":
    sys.exit(main())
