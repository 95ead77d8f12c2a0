#!/usr/bin/python3
"""Does the program stay responsive while heavy bodies run?

Starts the real program on its loopback bridge, opens FILE, then, while a
prober sends `frontend_heartbeat` every 10 ms on a kept-alive connection,
sends eight `render_page_raw` calls at scale 4 (pages 0..7 of FILE, all at
once) and an `open_pdf` of LARGEST. Prints the heartbeat round-trip
percentiles while the load ran and, as the baseline, over one quiet second
before it. Target: p99 at most 20 ms under load.

    responsiveness.py FOLIVANE_DESKTOP FILE.pdf LARGEST.pdf [--rounds N]
"""
import argparse, http.client, json, os, statistics, subprocess, sys, tempfile, threading, time


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, max(0, int(round(p / 100 * len(s) + 0.5)) - 1))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("desktop")
    ap.add_argument("file")
    ap.add_argument("largest")
    ap.add_argument("--rounds", type=int, default=3)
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
        headers = {"Content-Type": "application/json", "X-Folivane-Token": token}

        def call(name, args, conn=None):
            own = conn is None
            if own:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
            conn.request("POST", "/invoke/" + name, json.dumps(args), headers)
            r = conn.getresponse()
            body = r.read()
            if own:
                conn.close()
            return r.status, body

        def probe(stop, out):
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            while not stop.is_set():
                t = time.perf_counter()
                call("frontend_heartbeat", {}, conn)
                out.append((time.perf_counter() - t) * 1000)
                time.sleep(0.01)
            conn.close()

        status, _ = call("open_pdf", {"path": os.path.abspath(a.file)})
        if status != 200:
            print("open failed", file=sys.stderr)
            return 1
        quiet, loaded, wall = [], [], []
        for _ in range(a.rounds):
            stop = threading.Event()
            sample = []
            t = threading.Thread(target=probe, args=(stop, sample))
            t.start()
            time.sleep(1.0)
            quiet.extend(sample)
            sample.clear()
            started = time.perf_counter()
            work = [threading.Thread(target=call, args=("render_page_raw", {"pageIndex": i, "scale": 4}))
                    for i in range(8)]
            work.append(threading.Thread(target=call, args=("open_pdf", {"path": os.path.abspath(a.largest)})))
            for w in work:
                w.start()
            for w in work:
                w.join()
            wall.append(time.perf_counter() - started)
            stop.set()
            t.join()
            loaded.extend(sample)
            # Back to the small document for the next round.
            call("open_pdf", {"path": os.path.abspath(a.file)})
        print(f"load: 8 raw renders at scale 4 of {os.path.basename(a.file)} + open of {os.path.basename(a.largest)}, "
              f"{statistics.median(wall):.2f} s per round (median of {a.rounds})")
        for name, v in (("quiet", quiet), ("under load", loaded)):
            print(f"heartbeat round trip {name}: n={len(v)} median {statistics.median(v):.2f} ms, "
                  f"p99 {percentile(v, 99):.2f} ms, max {max(v):.2f} ms")
        print("target: p99 under load at most 20 ms")
    finally:
        app.terminate()
        app.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
