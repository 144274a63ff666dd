#!/usr/bin/env python3
"""Start-up time (exec to the page's first paint and to its load event, both
reported by the page itself) and memory of the program and its web engine
processes, for the shell and a minimal WebKitGTK program with and without the
engine's sandbox, taking turns in one run with the order changed every round.

Memory is given three ways: PSS and summed RSS, and "own": every resident page
of the process tree counted once. PSS splits a page among all processes that
map it, so it falls when other programs on the machine map the same libraries
(another WebKit program, a test run) and rises when they end; "own" is the PSS
the tree would have alone, and doesn't move with the rest of the machine. It
reads page frame numbers from /proc/PID/pagemap, which needs root; without, it
is left out. Times are medians, with the fastest run of each beside them."""

import argparse
import http.server
import os
import struct
import statistics
import subprocess
import tempfile
import threading
import time

PAGE = b"""<!doctype html><html><body><h1>benchmark page</h1>
<script>
// First paint: the first contentful paint where the engine reports it, else
// the frame after the first one drawn.
let painted = false;
const paint = () => { if (!painted) { painted = true; fetch("/painted", {method: "POST"}); } };
try {
  new PerformanceObserver((list) => { if (list.getEntries().length) paint(); }).observe({type: "paint", buffered: true});
} catch (_) {}
requestAnimationFrame(() => requestAnimationFrame(paint));
addEventListener("load", () => fetch("/loaded", {method: "POST"}));
</script>
</body></html>"""

loaded = threading.Event()
painted = threading.Event()
times = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        event = painted if self.path == "/painted" else loaded
        if not event.is_set():
            times[self.path] = time.perf_counter()
        event.set()
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def tree_pids(pid):
    """pid and all its descendants (the web and network processes, bwrap)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        todo.extend(children.get(p, []))
    return pids


PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1


def own_kib(pids):
    """Resident memory of the tree with every page counted once. A mapping
    with no shared pages adds its RSS; the pages of the others are told apart
    by frame number, so a library page mapped by three processes of the tree
    counts once. None where frame numbers can't be read (they read as 0)."""
    frames, private, seen_frame = set(), 0, False
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps") as smaps, open(f"/proc/{p}/pagemap", "rb") as pagemap:
                start = end = 0
                shared = rss = 0
                ranges = []
                for line in smaps:
                    head = line.split(None, 1)[0]
                    if "-" in head and not head.endswith(":"):
                        if shared:
                            ranges.append((start, end))
                        elif rss:
                            private += rss
                        start, end = (int(x, 16) for x in head.split("-"))
                        shared = rss = 0
                    elif head == "Rss:":
                        rss = int(line.split()[1])
                    elif head in ("Shared_Clean:", "Shared_Dirty:"):
                        shared += int(line.split()[1])
                if shared:
                    ranges.append((start, end))
                elif rss:
                    private += rss
                for start, end in ranges:
                    pages = (end - start) // (PAGE_KIB * 1024)
                    pagemap.seek(start // (PAGE_KIB * 1024) * 8)
                    data = pagemap.read(pages * 8)
                    for entry in struct.unpack(f"{len(data) // 8}Q", data):
                        if entry & PRESENT:
                            frame = entry & PFN_MASK
                            seen_frame = seen_frame or frame != 0
                            frames.add(frame)
        except OSError:
            pass
    if frames and not seen_frame:
        return None
    return private + len(frames) * PAGE_KIB


def tree_memory_kib(pid):
    """PSS, RSS and own memory (see own_kib) of pid and its descendants. PSS
    shares the pages the processes have in common among them, so it doesn't
    count shared libraries once per process as RSS does."""
    pids = tree_pids(pid)
    pss, rss = 0, 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss, own_kib(pids)


def measure(cmd, env):
    loaded.clear()
    painted.clear()
    times.clear()
    start = time.perf_counter()
    process = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    ok = loaded.wait(30) and painted.wait(10)
    time.sleep(1.0)  # let the engine settle before reading memory
    pss, rss, own = tree_memory_kib(process.pid)
    os.killpg(process.pid, 15)
    process.wait()
    if not ok:
        raise RuntimeError(f"{cmd[0]} never finished loading")
    return {"paint": (times["/painted"] - start) * 1000, "load": (times["/loaded"] - start) * 1000,
            "pss": pss / 1024, "rss": rss / 1024, "own": None if own is None else own / 1024}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{args.port}/"
    names = ["shell", "minimal", "minimal+sandbox"]
    results = {name: [] for name in names}
    commands = {"shell": [args.shell], "minimal": [args.baseline, url],
                "minimal+sandbox": [args.baseline, "--sandbox", url]}
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache")
        for name in names:  # warm the page cache for all
            measure(commands[name], env)
        for run in range(args.runs):
            # Every program takes every place in the order in turn.
            order = names[run % 3:] + names[:run % 3]
            for name in (order if run % 2 == 0 else order[::-1]):
                results[name].append(measure(commands[name], env))
    units = {"paint": "ms", "load": "ms", "pss": "MiB", "rss": "MiB", "own": "MiB"}
    if any(r["own"] is None for rows in results.values() for r in rows):
        del units["own"]

    def median(name, key):
        return statistics.median(r[key] for r in results[name])

    def fastest(name, key):
        return min(r[key] for r in results[name])

    for name in names:
        print(f"{name:16s} " + "  ".join(f"{key} {median(name, key):7.1f} {unit}" for key, unit in units.items()))
    pairs = (("shell", "minimal"), ("shell", "minimal+sandbox"), ("minimal+sandbox", "minimal"))
    for over, under in pairs:
        print(f"{over + '/' + under:32s} " + ", ".join(
            f"{key} {median(over, key) / median(under, key):.3f}x" for key in units))
    # Other work on the machine only ever adds to a start-up time, so on a
    # busy machine the fastest run of each is the steadier comparison.
    for over, under in pairs:
        print(f"{'fastest ' + over + '/' + under:32s} " + ", ".join(
            f"{key} {fastest(over, key):.1f}/{fastest(under, key):.1f} ms = {fastest(over, key) / fastest(under, key):.3f}x"
            for key in ("paint", "load")))
    print(f"medians of {args.runs} runs; target shell/minimal <= 1.02x for paint and PSS")


if __name__ == "__main__":
    main()
