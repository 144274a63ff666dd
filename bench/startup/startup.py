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
import ast
import http.server
import json
import os
import shutil
import struct
import statistics
import subprocess
import tempfile
import threading
import time
import urllib.parse

import network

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


def panel_address(config):
    """kPanelUrl of a generated build_config.hpp (a C string literal)."""
    with open(config) as f:
        for line in f:
            if "kPanelUrl =" in line:
                literal = line.split("=", 1)[1].strip().rstrip(";").strip()
                return ast.literal_eval(literal).encode("latin-1").decode()
    return None


def epiphany_command(home, url):
    """GNOME Web's web-app mode: a profile directory of its own per web app."""
    program = shutil.which("epiphany-browser") or shutil.which("epiphany")
    if program is None:
        return None
    profile = os.path.join(home, "epiphany", "org.gnome.Epiphany.WebApp_benchmark")
    if home != "/":
        os.makedirs(profile, exist_ok=True)
        open(os.path.join(profile, ".app"), "a").close()  # what marks a web app's profile
        # GNOME Web finds its web app's launcher among the user's applications.
        applications = os.path.join(home, "data", "applications")
        os.makedirs(applications, exist_ok=True)
        desktop = os.path.join(applications, "org.gnome.Epiphany.WebApp_benchmark.desktop")
        if not os.path.exists(desktop):
            with open(desktop, "w") as f:
                f.write("[Desktop Entry]\nName=panel\nType=Application\nTerminal=false\n"
                        f"Exec={program} --application-mode --profile={profile} {url}\n"
                        "StartupWMClass=org.gnome.Epiphany.WebApp_benchmark\n")
    return [program, "--application-mode", f"--profile={profile}", url]


def measure_network(cmd, env, net):
    """One start over the private network: first paint and load as the page
    saw them on the wall clock, from the moment of exec."""
    net.reports.reset()
    start = time.time() * 1000
    process = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    ok = net.reports.wait(("painted", "loaded"), 60)
    time.sleep(1.0)  # let the engine settle (and write its cache) before reading memory
    pss, _rss, _own = tree_memory_kib(process.pid)
    os.killpg(process.pid, 15)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, 9)
        process.wait()
    # Engine processes left behind would keep the cache open for the next start.
    for _ in range(100):
        if not any(os.path.exists(f"/proc/{p}") for p in tree_pids_of_group(process.pid)):
            break
        time.sleep(0.05)
    if not ok:
        raise RuntimeError(f"{cmd[0]} never finished loading")
    with net.reports.lock:
        fetched = [p for p in net.reports.requests if p.startswith("/static/")]
        spoken = set(net.reports.protocols)
        # The page's requests; the page's reports are POSTs, for which the
        # engine opens connections of their own after the load.
        connections = len(net.reports.carriers)
    return {"paint": net.reports.values["painted"] - start, "load": net.reports.values["loaded"] - start,
            "pss": pss, "fetched": len(fetched), "spoken": spoken, "connections": connections}


def tree_pids_of_group(pgid):
    """Processes still in the process group of a start (its engine processes)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[2]) == pgid:
                    pids.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return pids


def network_rows(args, net, url):
    """Cold and warm starts of every program at every round trip, alternating."""
    programs = {"shell": lambda home: [args.panel_shell],
                "minimal": lambda home: [args.baseline, url],
                "minimal+sandbox": lambda home: [args.baseline, "--sandbox", url]}
    for extra in args.extra_shell:  # e.g. before=PATH: another build of the program, side by side
        label, _, path = extra.partition("=")
        programs[label] = lambda home, path=path: [path]
    if epiphany_command("/", url) is not None:
        programs["gnome-web-app"] = lambda home: epiphany_command(home, url)
    names = list(programs)
    rows = []
    for rtt, protocol in ((rtt, protocol) for rtt in args.rtt for protocol in args.protocol):
        net.set_rtt(rtt)
        net.set_protocol(protocol)
        results = {(name, start): [] for name in names for start in ("cold", "warm")}
        for run in range(args.network_runs):
            order = names[run % len(names):] + names[:run % len(names)]
            for name in (order if run % 2 == 0 else order[::-1]):
                with tempfile.TemporaryDirectory() as home:
                    env = net.environment(dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data",
                                               XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config"))
                    for start in ("cold", "warm"):  # the warm start reuses the cold one's directories
                        if start == "cold":
                            net.flush_dns()
                        try:
                            results[(name, start)].append(measure_network(programs[name](home), env, net))
                        except RuntimeError as e:
                            print(f"rtt {rtt} ms {protocol} {name} {start}: {e}")
        for name in names:
            for start in ("cold", "warm"):
                got = results[(name, start)]
                if not got:
                    continue
                rows.append({"rtt_ms": rtt, "protocol": protocol, "start": start, "program": name,
                             "paint_ms": round(statistics.median(r["paint"] for r in got), 1),
                             "paint_fastest_ms": round(min(r["paint"] for r in got), 1),
                             "load_ms": round(statistics.median(r["load"] for r in got), 1),
                             "pss_kib": int(statistics.median(r["pss"] for r in got)),
                             "fetched": statistics.median(r["fetched"] for r in got),
                             # What the requests really went over, by the server's log, and on how
                             # many TLS connections.
                             "spoken": "+".join(sorted(set().union(*(r["spoken"] for r in got)))) or "-",
                             "connections": statistics.median(r["connections"] for r in got)})
    return rows


def print_network_rows(rows, runs):
    print(f"\npanel over TLS with a set round trip; medians of {runs} alternating runs (fastest beside);"
          " fetched = static files taken from the network; spoken = the protocol the server saw the requests"
          " in, on `conns` connections")
    print(f"{'rtt':>5s} {'proto':8s} {'start':5s} {'program':16s} {'paint ms':>9s} {'fastest':>8s} {'load ms':>8s}"
          f" {'PSS MiB':>8s} {'fetched':>7s} {'spoken':>13s} {'conns':>5s}")
    for r in rows:
        print(f"{r['rtt_ms']:5d} {r['protocol']:8s} {r['start']:5s} {r['program']:16s} {r['paint_ms']:9.1f}"
              f" {r['paint_fastest_ms']:8.1f} {r['load_ms']:8.1f} {r['pss_kib'] / 1024:8.1f} {r['fetched']:7g}"
              f" {r['spoken']:>13s} {r['connections']:5g}")
    by = {(r["rtt_ms"], r["protocol"], r["start"], r["program"]): r for r in rows}
    print()
    for rtt, protocol in sorted({(r["rtt_ms"], r["protocol"]) for r in rows}):
        shell_cold = by.get((rtt, protocol, "cold", "shell"))
        sandbox_cold = by.get((rtt, protocol, "cold", "minimal+sandbox"))
        shell_warm = by.get((rtt, protocol, "warm", "shell"))
        if shell_cold and sandbox_cold:
            print(f"rtt {rtt:3d} ms {protocol:8s}: shell/minimal+sandbox cold paint {shell_cold['paint_ms'] / sandbox_cold['paint_ms']:.3f}x"
                  f" (fastest {shell_cold['paint_fastest_ms'] / sandbox_cold['paint_fastest_ms']:.3f}x),"
                  f" load {shell_cold['load_ms'] / sandbox_cold['load_ms']:.3f}x,"
                  f" PSS {shell_cold['pss_kib'] / sandbox_cold['pss_kib']:.3f}x")
        if shell_cold and shell_warm:
            print(f"rtt {rtt:3d} ms {protocol:8s}: shell warm/cold paint {shell_warm['paint_ms'] / shell_cold['paint_ms']:.3f}x,"
                  f" load {shell_warm['load_ms'] / shell_cold['load_ms']:.3f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--panel-shell", help="the program with its own panel address, for the network rows")
    parser.add_argument("--panel-config", help="its build_config.hpp, for the panel address")
    parser.add_argument("--rtt", type=lambda text: [int(x) for x in text.split(",")], default=[0, 50, 150],
                        help="round trips of the network rows, in ms (comma-separated)")
    parser.add_argument("--network-runs", type=int, default=5)
    parser.add_argument("--protocol", type=lambda text: [{"http1.1": "http/1.1"}.get(x, x) for x in text.split(",")],
                        default=["h2", "http/1.1"],
                        help="what the panel server speaks in the network rows: h2 (HTTP/2 by ALPN, with HTTP/1.1"
                        " for clients that don't ask for it; needs node) and/or http/1.1 (comma-separated)")
    parser.add_argument("--only-network", action="store_true")
    parser.add_argument("--extra-shell", action="append", default=[], metavar="LABEL=PATH",
                        help="another build of the program, e.g. main=build-main/bin/vemlo-legislation (and its"
                        " vemlo-legislation-bench for the local rows)")
    parser.add_argument("--json", help="write the network rows here as JSON")
    args = parser.parse_args()
    unknown = [p for p in args.protocol if p not in ("h2", "http/1.1")]
    if unknown:
        raise SystemExit(f"unknown protocol {unknown[0]!r}: h2 or http/1.1")

    # Before any thread exists (see network.enter).
    net, url, why = None, None, None
    if args.panel_shell:
        url = panel_address(args.panel_config) if args.panel_config else None
        parsed = urllib.parse.urlsplit(url or "")
        if parsed.scheme != "https" or not parsed.hostname or parsed.port not in (None, 443):
            why = f"the panel address {url!r} is not an https address on the default port"
        else:
            why = network.enter()
        if why is None:
            net = network.Network(parsed.hostname, parsed.path + ("?" + parsed.query if parsed.query else ""))
    if args.only_network:
        if net is None:
            raise SystemExit(f"no network rows: {why}")
    else:
        local_rows(args)
    if net is None:
        if args.panel_shell:
            print(f"no network rows: {why}")
        return
    missing = [p for p in args.protocol if p not in net.protocols()]
    if missing:
        print(f"no {', '.join(missing)} rows: node is not installed")
        args.protocol = [p for p in args.protocol if p in net.protocols()]
    rows = network_rows(args, net, url)
    print_network_rows(rows, args.network_runs)
    if args.json:
        with open(args.json, "w") as f:
            json.dump([{k: r[k] for k in ("rtt_ms", "protocol", "start", "program", "paint_ms", "paint_fastest_ms",
                                          "load_ms", "pss_kib")} for r in rows], f, indent=1)
            f.write("\n")


def local_rows(args):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{args.port}/"
    names = ["shell", "minimal", "minimal+sandbox"]
    commands = {"shell": [args.shell], "minimal": [args.baseline, url],
                "minimal+sandbox": [args.baseline, "--sandbox", url]}
    for extra in args.extra_shell:  # its build's program for the local page, beside the one named
        label, _, path = extra.partition("=")
        bench = os.path.join(os.path.dirname(path), os.path.basename(args.shell))
        if os.path.exists(bench):
            names.append(label)
            commands[label] = [bench]
    results = {name: [] for name in names}
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache")
        for name in names:  # warm the page cache for all
            measure(commands[name], env)
        for run in range(args.runs):
            # Every program takes every place in the order in turn.
            order = names[run % len(names):] + names[:run % len(names)]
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
    pairs = (("shell", "minimal"), ("shell", "minimal+sandbox"), ("minimal+sandbox", "minimal"),
             *((name, "minimal+sandbox") for name in names[3:]), *(("shell", name) for name in names[3:]))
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
