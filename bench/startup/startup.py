#!/usr/bin/env python3
"""Start-up time (exec to the page's first paint and to its load event, both
reported by the page itself) and memory (PSS and summed RSS) of the program
and its web engine processes, for the shell and a minimal WebKitGTK program,
alternating in one run with the order swapped every round."""

import argparse
import http.server
import os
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


def tree_memory_kib(pid):
    """PSS and RSS of pid and all its descendants (the web and network
    processes). PSS shares the pages the processes have in common among
    them, so it doesn't count shared libraries once per process as RSS does."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    pss, rss, todo = 0, 0, [pid]
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def measure(cmd, env):
    loaded.clear()
    painted.clear()
    times.clear()
    start = time.perf_counter()
    process = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    ok = loaded.wait(30) and painted.wait(10)
    time.sleep(1.0)  # let the engine settle before reading memory
    pss, rss = tree_memory_kib(process.pid)
    os.killpg(process.pid, 15)
    process.wait()
    if not ok:
        raise RuntimeError(f"{cmd[0]} never finished loading")
    return {"paint": (times["/painted"] - start) * 1000, "load": (times["/loaded"] - start) * 1000,
            "pss": pss / 1024, "rss": rss / 1024}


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
    results = {"shell": [], "minimal": []}
    commands = {"shell": [args.shell], "minimal": [args.baseline, url]}
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache")
        measure(commands["shell"], env)  # warm the page cache for both
        measure(commands["minimal"], env)
        for run in range(args.runs):
            for name in (["shell", "minimal"] if run % 2 == 0 else ["minimal", "shell"]):
                results[name].append(measure(commands[name], env))
    units = {"paint": "ms", "load": "ms", "pss": "MiB", "rss": "MiB"}
    for name, rows in results.items():
        print(f"{name:8s} " + "  ".join(
            f"{key} median {statistics.median(r[key] for r in rows):7.1f} {unit}" for key, unit in units.items()))
    print("shell/minimal: " + ", ".join(
        f"{key} {statistics.median(r[key] for r in results['shell']) / statistics.median(r[key] for r in results['minimal']):.3f}x"
        for key in units) + "  (target <= 1.02x for paint and PSS)")


if __name__ == "__main__":
    main()
