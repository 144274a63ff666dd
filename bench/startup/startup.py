#!/usr/bin/env python3
"""Start-up time (exec to the page's load event, reported by the page itself)
and resident memory of the program and its web engine processes, for the shell
and a minimal WebKitGTK program, alternating in one run."""

import argparse
import http.server
import os
import statistics
import subprocess
import tempfile
import threading
import time

PAGE = b"""<!doctype html><html><body><h1>benchmark page</h1>
<script>addEventListener("load", () => fetch("/loaded", {method: "POST"}));</script>
</body></html>"""

loaded = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        loaded.set()
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def tree_rss_kib(pid):
    """RSS of pid and all its descendants (the web and network processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(cmd, env):
    loaded.clear()
    start = time.perf_counter()
    process = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok = loaded.wait(30)
    elapsed = time.perf_counter() - start
    time.sleep(1.0)  # let the engine settle before reading memory
    rss = tree_rss_kib(process.pid)
    process.terminate()
    process.wait()
    if not ok:
        raise RuntimeError(f"{cmd[0]} never finished loading")
    return elapsed * 1000, rss / 1024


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
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache")
        measure([args.shell], env)  # warm the page cache for both
        for _ in range(args.runs):
            results["shell"].append(measure([args.shell], env))
            results["minimal"].append(measure([args.baseline, url], env))
    for name, rows in results.items():
        times = [t for t, _ in rows]
        mems = [m for _, m in rows]
        print(f"{name:8s} start-up median {statistics.median(times):7.1f} ms (min {min(times):.1f})  "
              f"RSS median {statistics.median(mems):7.1f} MiB")
    ratio_t = statistics.median(t for t, _ in results["shell"]) / statistics.median(t for t, _ in results["minimal"])
    ratio_m = statistics.median(m for _, m in results["shell"]) / statistics.median(m for _, m in results["minimal"])
    print(f"shell/minimal: start-up {ratio_t:.3f}x, memory {ratio_m:.3f}x")


if __name__ == "__main__":
    main()
