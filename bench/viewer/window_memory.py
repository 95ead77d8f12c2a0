#!/usr/bin/python3
"""Memory of the window's process tree with a large document open.

  bench/viewer/window_memory.py FOLIVANE_DESKTOP PDF [--word WORD] [--detail] [--frontend-dir DIR] [--search-wait S]
  bench/viewer/window_memory.py FOLIVANE_DESKTOP PDF --pages N [--interval S] [--detail] [--frontend-dir DIR]

Runs under a display (scripts/with-display). Starts folivane-desktop with PDF
handed over on the command line in a fresh home, waits for the first page
("perf first_paint" in Folivane.log), then reports the sum of the
proportional set sizes (PSS, from /proc/PID/smaps_rollup) of the program and
every process below it (the web and network processes) at three points: the
first page shown, after End (the last page) and after a search for WORD
(default "the") has counted its results. Prints one line per point, in MiB.
--detail adds, per process, its largest groups of mappings (heaps, anonymous
mappings by size, shared memory, files) from /proc/PID/smaps.

With --pages N the reading goes page by page instead: Page Down N times, one
press every S seconds (default 0.25), with a reading every 250 pages, then
Home back to the first page; the points are the first page, each 250 pages,
after the last and back at the first page (10 s after Home, so that what the
view gave back is gone).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_of(roots):
    """PSS in MiB of the processes below `roots`, and its text as pss_mib writes it."""
    total, anon, by_name = 0, 0, {}
    for pid in (p for root in roots for p in descendants(root)):
        try:
            text = Path(f"/proc/{pid}/smaps_rollup").read_text()
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        m = re.search(r"^Pss:\s+(\d+) kB", text, re.M)
        a = re.search(r"^Pss_Anon:\s+(\d+) kB", text, re.M)
        if a:
            anon += int(a.group(1))
        if m:
            total += int(m.group(1))
            by_name[name] = by_name.get(name, 0) + int(m.group(1))
    parts = ", ".join(f"{n} {v / 1024:.0f}" for n, v in sorted(by_name.items(), key=lambda kv: -kv[1]) if v >= 5120)
    # The anonymous share is what this run itself holds; the rest (the
    # libraries' pages) moves with how many other programs map them.
    return total / 1024, f"{total / 1024:7.1f} MiB ({parts}; anonymous {anon / 1024:.0f})"


def pss_mib(root):
    """The sum in MiB, and the share of each program by name."""
    return pss_of([root])[1]


def smaps_groups(pid):
    """PSS in kB by kind of mapping: named mappings by name, anonymous ones by size class."""
    groups, name, size = {}, None, 0
    try:
        lines = Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return groups
    for line in lines:
        head = re.match(r"^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$", line)
        if head:
            size = (int(head.group(2), 16) - int(head.group(1), 16)) // 1024
            name = head.group(3) or f"[anon {'<1M' if size < 1024 else '<16M' if size < 16384 else '>=16M'}]"
            if name.startswith("/memfd:") or name.startswith("/dev/shm") or name.startswith("/SYSV"):
                name = "[shared memory " + name.split(" ")[0] + "]"
            continue
        m = re.match(r"^Pss:\s+(\d+) kB", line)
        if m and name is not None:
            groups[name] = groups.get(name, 0) + int(m.group(1))
    return groups


def detail(root):
    rows = []
    for pid in descendants(root):
        try:
            comm = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        groups = smaps_groups(pid)
        top = sorted(groups.items(), key=lambda kv: -kv[1])[:8]
        rows.append(f"    {comm}: " + ", ".join(f"{n} {v / 1024:.0f}" for n, v in top if v >= 2048))
    return "\n".join(rows)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def main():
    desktop, pdf = sys.argv[1], sys.argv[2]
    word = sys.argv[sys.argv.index("--word") + 1] if "--word" in sys.argv else "the"
    # Seconds from the search's Enter to the last reading (the whole manual is
    # read by then on a quiet machine; a loaded one needs longer).
    search_wait = float(sys.argv[sys.argv.index("--search-wait") + 1]) if "--search-wait" in sys.argv else 15
    show = (lambda: print(detail(app.pid))) if "--detail" in sys.argv else (lambda: None)
    home = Path(tempfile.mkdtemp(prefix="folivane-mem-"))
    env = dict(os.environ, HOME=str(home), XDG_STATE_HOME=str(home / "state"), XDG_DATA_HOME=str(home / "data"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"))
    log = home / "state" / "com.folivane.app" / "Folivane.log"
    front = ["--frontend-dir", sys.argv[sys.argv.index("--frontend-dir") + 1]] if "--frontend-dir" in sys.argv else []
    app = subprocess.Popen([desktop, *front, pdf], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_log(pattern, seconds=120):
        end = time.time() + seconds
        while time.time() < end:
            if log.exists() and re.search(pattern, log.read_text(errors="replace")):
                return True
            time.sleep(0.2)
        return False

    try:
        if not wait_log(r"perf first_paint"):
            print("no first paint within 120 s", file=sys.stderr)
            return 1
        time.sleep(3)
        print(f"first page:  {pss_mib(app.pid)}", flush=True)
        show()
        window = xdotool("search", "--sync", "--onlyvisible", "--name", "Folivane$").split("\n")[0]
        xdotool("windowfocus", "--sync", window)
        g = xdotool("getwindowgeometry", window)
        x, y = re.search(r"Position: (-?\d+),(-?\d+)", g).groups()
        w, h = re.search(r"Geometry: (\d+)x(\d+)", g).groups()
        xdotool("mousemove", str(int(x) + int(w) // 2), str(int(y) + int(h) // 2), "click", "1")
        if "--pages" in sys.argv:
            pages = int(sys.argv[sys.argv.index("--pages") + 1])
            interval = float(sys.argv[sys.argv.index("--interval") + 1]) if "--interval" in sys.argv else 0.25
            for n in range(1, pages + 1):
                xdotool("key", "Next")
                time.sleep(interval)
                if n % 250 == 0 and n != pages:
                    print(f"page {n + 1:5d}:  {pss_mib(app.pid)}", flush=True)
            time.sleep(5)
            print(f"page {pages + 1:5d}:  {pss_mib(app.pid)}", flush=True)
            show()
            xdotool("key", "Home")
            time.sleep(10)
            print(f"back at 1:   {pss_mib(app.pid)}", flush=True)
            show()
            return 0
        xdotool("key", "End")
        time.sleep(8)
        print(f"at the end:  {pss_mib(app.pid)}")
        show()
        xdotool("key", "ctrl+f")
        time.sleep(1)
        xdotool("type", "--delay", "50", word)
        xdotool("key", "Return")
        time.sleep(search_wait)
        print(f"searched:    {pss_mib(app.pid)}")
        show()
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
