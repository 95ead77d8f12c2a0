#!/usr/bin/python3
"""Memory while reading a long document page by page, three ways on one display.

  bench/viewer/reading_memory.py FOLIVANE_DESKTOP PDF [--pages N] [--interval S] [--runs R]
                                 [--ways window,bridge,pdfjs] [--frontend-dir DIR]

Runs under a display (scripts/with-display). Each way starts afresh, reads the
document with Page Down N times (default 1000, one press every S seconds,
default 0.25), then Home, and reports the proportional set size (PSS,
/proc/PID/smaps_rollup) of its processes at the first page, every 250 pages,
after the last page and 10 s after Home:

  window   folivane-desktop PDF: the program and its web processes (WebKitGTK);
  bridge   folivane-desktop --http-bridge PDF with Debian's chromium showing
           its page: the program and chromium's processes;
  pdfjs    the peer: Debian's pdf.js viewer (libjs-pdf, run as a black box)
           in the same chromium, the document served from a loopback folder:
           chromium's processes.

The keys go through xdotool into the window, as a reader's would: no browser
automation is attached (DevTools keeps the answers of every request it
watches, which a page asking for each page's picture turns into hundreds of
megabytes). With R runs, each way is run R times, and the ratios ours /
pdf.js of each point are printed from the medians. Exits 77 without
chromium, xdotool or pdf.js.
"""
import functools
import http.server
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from window_memory import pss_of, xdotool  # noqa: E402

PDFJS = Path("/usr/share/javascript/pdf")
CHROMIUM = "/usr/bin/chromium"


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def fresh_home():
    home = Path(tempfile.mkdtemp(prefix="folivane-read-"))
    env = dict(os.environ, HOME=str(home), XDG_STATE_HOME=str(home / "state"), XDG_DATA_HOME=str(home / "data"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"))
    return home, env


def wait_for(test, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(0.2)
    return False


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def chromium(url, home, env):
    return subprocess.Popen([CHROMIUM, "--no-sandbox", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--password-store=basic",
                             f"--user-data-dir={home / 'chromium'}", "--window-size=1600,1000", f"--app={url}"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_through(label, roots, search, next_key, pages, interval):
    """Pages through the window xdotool finds with `search` (["--name", ...]);
    the points (label, MiB) read."""
    points = []

    def read(at):
        mib, text = pss_of(roots())
        points.append((at, mib))
        print(f"{label:7s} {at:11s} {text}", flush=True)

    wait_for(lambda: bool(xdotool("search", "--onlyvisible", *search)), 60)
    window = xdotool("search", "--onlyvisible", *search).split("\n")[0]
    if not window:
        print(f"{label}: no window {search}", file=sys.stderr)
        return points
    time.sleep(3)
    read("page 1")
    xdotool("windowfocus", "--sync", window)
    g = xdotool("getwindowgeometry", window)
    x, y = re.search(r"Position: (-?\d+),(-?\d+)", g).groups()
    w, h = re.search(r"Geometry: (\d+)x(\d+)", g).groups()
    xdotool("mousemove", str(int(x) + int(w) // 2), str(int(y) + int(h) // 2), "click", "1")
    for n in range(1, pages + 1):
        xdotool("key", next_key)
        time.sleep(interval)
        if n % 250 == 0 and n != pages:
            read(f"page {n + 1}")
    time.sleep(5)
    read(f"page {pages + 1}")
    xdotool("key", "Home")
    time.sleep(10)
    read("back at 1")
    return points


def way_window(desktop, pdf, front, pages, interval):
    home, env = fresh_home()
    log = home / "state" / "com.folivane.app" / "Folivane.log"
    app = subprocess.Popen([desktop, *front, pdf], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: log.exists() and "perf first_paint" in log.read_text(errors="replace"), 120):
            print("window: no first paint within 120 s", file=sys.stderr)
            return []
        return read_through("window", lambda: [app.pid], ["--name", "Folivane$"], "Next", pages, interval)
    finally:
        stop(app)
        shutil.rmtree(home, ignore_errors=True)


def way_bridge(desktop, pdf, front, pages, interval):
    home, env = fresh_home()
    log = home / "state" / "com.folivane.app" / "Folivane.log"
    app = subprocess.Popen([desktop, "--http-bridge", *front, pdf], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    browser = None
    try:
        url = app.stdout.readline().strip()
        browser = chromium(url, home, env)
        if not wait_for(lambda: log.exists() and "perf first_paint" in log.read_text(errors="replace"), 120):
            print("bridge: no first paint within 120 s", file=sys.stderr)
            return []
        return read_through("bridge", lambda: [app.pid, browser.pid], ["--class", "chromium"], "Next", pages, interval)
    finally:
        if browser:
            stop(browser)
        stop(app)
        shutil.rmtree(home, ignore_errors=True)


class PeerFiles(http.server.SimpleHTTPRequestHandler):
    """pdf.js from its folder; the document under /files/."""

    def __init__(self, *args, document=None, **kwargs):
        self.document = document
        super().__init__(*args, directory=str(PDFJS), **kwargs)

    def translate_path(self, path):
        if path.startswith("/files/"):
            return str(self.document)
        return super().translate_path(path)

    def log_message(self, *args):
        pass


def way_pdfjs(pdf, pages, interval):
    home, env = fresh_home()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(PeerFiles, document=Path(pdf)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/web/viewer.html?file=/files/{Path(pdf).name}"
    browser = chromium(url, home, env)
    try:
        time.sleep(8)
        # pdf.js turns a page with "n" (Page Down scrolls by a screen there).
        return read_through("pdf.js", lambda: [browser.pid], ["--class", "chromium"], "n", pages, interval)
    finally:
        stop(browser)
        server.shutdown()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    desktop, pdf = sys.argv[1], os.path.abspath(sys.argv[2])
    pages = int(option("--pages", 1000))
    interval = float(option("--interval", 0.25))
    runs = int(option("--runs", 1))
    ways = option("--ways", "window,bridge,pdfjs").split(",")
    front = ["--frontend-dir", option("--frontend-dir", "")] if "--frontend-dir" in sys.argv else []
    for program in ("xdotool", CHROMIUM):
        if not shutil.which(program):
            print(f"{program} is not installed")
            return 77
    if "pdfjs" in ways and not (PDFJS / "web" / "viewer.html").exists():
        print("pdf.js viewer missing: run scripts/setup --bench (libjs-pdf)")
        return 77
    load = lambda: " ".join(Path("/proc/loadavg").read_text().split()[:3])
    print(f"load average {load()}; {Path(pdf).name}, {pages} pages, one every {interval} s, {runs} run(s)")
    results = {way: [] for way in ways}
    for run in range(runs):
        for way in ways:
            if way == "window":
                points = way_window(desktop, pdf, front, pages, interval)
            elif way == "bridge":
                points = way_bridge(desktop, pdf, front, pages, interval)
            else:
                points = way_pdfjs(pdf, pages, interval)
            results[way].append(dict(points))
    print(f"load average after {load()}")
    medians = {way: {at: statistics.median(r[at] for r in runs_ if at in r)
                     for at in (runs_[0] if runs_ else {})} for way, runs_ in results.items()}
    for way in ("window", "bridge"):
        if way not in medians or "pdfjs" not in medians:
            continue
        for at, mib in medians[way].items():
            peer = medians["pdfjs"].get(at)
            if peer:
                print(f"ratio {way:6s} / pdf.js {at:11s} {mib / peer:5.2f}  ({mib:.0f} / {peer:.0f} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
