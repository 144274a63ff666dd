#!/usr/bin/env python3
"""Where start-up time goes: the shell and the minimal window with the
engine's sandbox on, started in turns on the same page, with the times from
exec at which each reaches a milestone of its start, as medians.

The marks come from the kernel, not from the programs: `perf record` with
uprobes on the toolkit's and the engine's public functions (the same ones in
both programs), exec events of the engine's processes, and the server's own
clock for what reaches it. Both sides read CLOCK_MONOTONIC. A uprobe costs a
few microseconds, so the figures are those of an ordinary start. With
--strace, one more start of each runs under strace for the order of the
process starts and connections (strace slows every traced call: use its log
for the order, the table for the figures). Needs root (uprobes).
TRACE_DEBUG=1 lets the programs' own output through."""

import argparse
import atexit
import collections
import http.server
import os
import re
import shutil
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import startup

GROUP = "vemlotrace"
WEBKIT = "libwebkit2gtk-4.1.so.0"
GTK = "libgtk-3.so.0"
BUNDLE = "webkit2gtk-4.1/injected-bundle/libwebkit2gtkinjectedbundle.so"
SOUP = "libsoup-3.0.so.0"

# (probe name, library or None for the program itself, function); "%return"
# marks the function's end.
PROBES = [
    ("main", None, "main"),
    ("gtk_init", GTK, "gtk_init_check%return"),
    ("gtk_init_args", GTK, "gtk_init_with_args%return"),
    ("ask_default", WEBKIT, "webkit_web_context_get_default"),
    ("ask_new", WEBKIT, "webkit_web_context_new_with_website_data_manager"),
    ("context_default", WEBKIT, "webkit_web_context_get_default%return"),
    ("context_new", WEBKIT, "webkit_web_context_new_with_website_data_manager%return"),
    ("load_uri", WEBKIT, "webkit_web_view_load_uri"),
    ("show_all", GTK, "gtk_widget_show_all"),
    ("network_main", WEBKIT, "_ZN6WebKit18NetworkProcessMainEiPPc"),
    ("web_main", WEBKIT, "_ZN6WebKit14WebProcessMainEiPPc"),
    ("bundle_init", BUNDLE, "WKBundleInitialize"),
    ("module_init", "MODULE", "webkit_web_extension_initialize_with_user_data"),
    ("module_ready", "MODULE", "webkit_web_extension_initialize_with_user_data%return"),
    ("soup_send", SOUP, "soup_session_send_async"),
]

# The table's rows: (label, key). Keys are probe names, "exec:NAME" for the
# first exec of a program of that name, or "server:WHAT" for the server's own.
ROWS = [
    ("main() entered", "main"),
    ("gtk_init done", "gtk_init"),
    ("web context asked for", "ask"),
    ("web context made", "context"),
    ("load requested", "load_uri"),
    ("window shown (show_all)", "show_all"),
    ("network process exec", "exec:WebKitNetworkProcess"),
    ("network process main()", "network_main"),
    ("bwrap exec", "exec:bwrap"),
    ("dbus proxy exec", "exec:xdg-dbus-proxy"),
    ("web process exec", "exec:WebKitWebProcess"),
    ("web process main()", "web_main"),
    ("web process bundle init", "bundle_init"),
    ("channel module init", "module_init"),
    ("channel module ready", "module_ready"),
    ("DNS query at the server", "server:dns"),
    ("connection at the server", "server:connect"),
    ("network process sends a request", "soup_send"),
    ("page request at the server", "server:request"),
    ("page response sent", "server:response"),
    ("first paint (page's report)", "server:painted"),
    ("load event (page's report)", "server:loaded"),
]


def library(name):
    for base in ("/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"):
        path = os.path.join(base, name)
        if os.path.exists(path):
            return os.path.realpath(path)
    raise SystemExit(f"trace: {name} not found")


def shell_probes(specs, binary):
    """--probe LABEL=FUNCTION[%return] on the first program: FUNCTION as nm -C
    prints it, or the start of that. Returns PROBES entries and table rows."""
    symbols = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True).stdout.split("\n")
    names = subprocess.run(["c++filt"], input="\n".join(line.rsplit(" ", 1)[-1] for line in symbols),
                           capture_output=True, text=True).stdout.split("\n")
    probes, rows = [], []
    for i, spec in enumerate(specs):
        label, _, function = spec.partition("=")
        function, ret, _ = function.partition("%return")
        found = [line.rsplit(" ", 1)[-1] for line, name in zip(symbols, names)
                 if name.startswith(function) and "[clone" not in name and line.split(" ")[1:2] in (["T"], ["t"])]
        if not found:
            raise SystemExit(f"trace: no function {function!r} in {binary}")
        probes.append((f"extra{i}", binary, found[0] + ret))
        rows.append((label, f"extra{i}"))
    return probes, rows


def add_probes(programs, module, extra=()):
    """Probes per binary; returns the event names to record."""
    subprocess.run(["perf", "probe", "-q", "-d", f"{GROUP}:*"], stderr=subprocess.DEVNULL)
    events = []
    for name, lib, function in PROBES + list(extra):
        targets = ([(f"{name}_{label}", path) for label, path in programs.items()] if lib is None
                   else [(name, module)] if lib == "MODULE" else [(name, lib)] if lib.startswith("/")
                   else [(name, library(lib))])
        for event, path in targets:
            if path is None:
                continue
            event = re.sub(r"[^a-zA-Z0-9_]", "_", event)
            done = subprocess.run(["perf", "probe", "-q", "-x", path, "--no-demangle", "-a", f"{GROUP}:{event}={function}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if done.returncode == 0:
                # perf names a return probe NAME__return.
                events.append(f"{GROUP}:{event}" + ("__return" if function.endswith("%return") else ""))
            else:
                print(f"trace: no probe on {function} in {path}: {done.stderr.strip()}", file=sys.stderr)
    return events


LINE = re.compile(r"^\s*(.*?)\s+(\d+)/(\d+)\s+(\d+\.\d+):\s+(\S+):\s*(.*)$")


class Recorder:
    """One system-wide `perf record` for the whole session, enabled once it
    is ready: no per-process perf set-up in the programs' way. Its events are
    told apart afterwards by process tree."""

    def __init__(self, directory, events):
        self.expected = set()  # pids of the programs started, filled in by start()
        self.data = os.path.join(directory, "perf.data")
        ctl, ack = os.path.join(directory, "ctl"), os.path.join(directory, "ack")
        os.mkfifo(ctl)
        os.mkfifo(ack)
        record = ["perf", "record", "-q", "-a", "-k", "monotonic", "-m", "1024", "-D", "-1",
                  "--control", f"fifo:{ctl},{ack}", "-o", self.data,
                  "-e", "sched:sched_process_exec", "-e", "sched:sched_process_fork"]
        for event in events:
            record += ["-e", event]
        self.process = subprocess.Popen(record, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(ctl, "w") as c, open(ack) as a:
            c.write("enable\n")
            c.flush()
            a.readline()

    def stop(self):
        """{pid: (exec time, {mark: time})} of every program started meanwhile."""
        self.process.send_signal(signal.SIGINT)
        self.process.wait()
        out = subprocess.run(["perf", "script", "-i", self.data, "-F", "comm,pid,tid,time,event,trace"],
                             capture_output=True, text=True).stdout
        root = {}  # task id to the program it belongs to
        starts = {}
        for line in out.splitlines():
            m = LINE.match(line)
            if not m:
                continue
            _comm, _pid, tid, at, event, rest = m.groups()
            tid, at = int(tid), float(at)
            if event == "sched:sched_process_fork":
                fields = dict(f.split("=", 1) for f in rest.split() if "=" in f)
                parent = int(fields.get("pid", -1))
                if parent in root:
                    root[int(fields["child_pid"])] = root[parent]
                continue
            if event == "sched:sched_process_exec":
                filename = re.search(r"filename=(\S+)", rest)
                name = os.path.basename(filename.group(1)) if filename else "?"
                if tid in self.expected and tid not in root:
                    root[tid] = tid
                    starts[tid] = (at, {})
                if tid in root:
                    starts[root[tid]][1].setdefault("exec:" + name, at)
                continue
            if tid not in root:
                continue
            probe = event.split(":", 1)[1].removesuffix("__return")
            probe = {"gtk_init_args": "gtk_init", "context_default": "context",
                     "context_new": "context",
                     "ask_default": "ask", "ask_new": "ask"}.get(probe, probe)
            if probe.startswith("main_"):
                probe = "main"
            starts[root[tid]][1].setdefault(probe, at)
        return starts


class Server:
    """The benchmark's page on 127.0.0.1 (the port the bench build has
    built in), noting when a connection, the request and the reports come."""

    def __init__(self, port):
        self.marks = {}
        self.done = threading.Condition()
        server = self

        class Handler(startup.Handler):
            def do_GET(self):
                server.mark("request")
                super().do_GET()
                server.mark("response")

            def do_POST(self):
                server.mark(self.path.strip("/"))
                super().do_POST()

        class Http(http.server.ThreadingHTTPServer):
            def get_request(self):
                got = super().get_request()
                server.mark("connect")
                return got

        self.http = Http(("127.0.0.1", port), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def mark(self, what):
        with self.done:
            self.marks.setdefault(what, time.monotonic())
            self.done.notify_all()

    def reset(self):
        with self.done:
            self.marks.clear()

    def wait(self, keys, timeout):
        deadline = time.monotonic() + timeout
        with self.done:
            while not all(k in self.marks for k in keys):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.done.wait(left)
        return True

    def collected(self):
        with self.done:
            return dict(self.marks)


class NetworkServer:
    """The panel over the benchmark's network shape (network.py): its DNS
    server, relay and HTTPS server note their own times."""

    def __init__(self, net):
        self.net = net

    def reset(self):
        self.net.reports.reset()

    def wait(self, keys, timeout):
        return self.net.reports.wait(keys, timeout)

    def collected(self):
        with self.net.reports.lock:
            marks = dict(self.net.reports.marks)
            values = dict(self.net.reports.values)
        # The page reports wall-clock milliseconds; the table is on the monotonic clock.
        offset = time.time() - time.monotonic()
        for what in ("painted", "loaded"):
            if what in values:
                marks[what] = values[what] / 1000 - offset
        return marks


def start(cmd, env, server, recorder):
    """Starts the program and waits for the page's reports; its marks are
    read from the recording at the end. Returns its pid and the server's marks."""
    server.reset()
    process = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                               stderr=None if os.environ.get("TRACE_DEBUG") else subprocess.DEVNULL,
                               start_new_session=True)
    if recorder:
        recorder.expected.add(process.pid)
    ok = server.wait(("painted", "loaded"), 30)
    time.sleep(0.3)  # what the web process still notes after the load
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    if not ok:
        raise RuntimeError(f"{cmd[0]} never finished loading")
    return process.pid, server.collected()


def session_bus(home):
    """A dbus-daemon of its own, ended with this process."""
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    socket = os.path.join(runtime, "bus")
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={socket}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(socket) and daemon.poll() is None:
        time.sleep(0.02)
    atexit.register(daemon.terminate)
    daemon.address = socket
    return daemon


def run_strace(name, cmd, env, server, directory):
    """One start under strace, its log kept; returns the lines that tell the
    order of process starts and connections, from the first exec."""
    server.reset()
    log = os.path.join(directory, f"{name}.strace")
    process = subprocess.Popen(
        ["strace", "-f", "-ttt", "-qq", "-o", log, "-e", "trace=execve,clone,clone3,vfork,connect,sendto,sendmmsg",
         "-e", "signal=none", "--"] + cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    server.wait(("painted", "loaded"), 60)
    os.killpg(process.pid, signal.SIGTERM)
    process.wait()
    out = [f"\n{name} under strace (slowed; for the order only), ms from exec; full log: {log}"]
    first = None
    wanted = re.compile(r'execve\("([^"]+)"|connect\(\d+, \{sa_family=AF_(UNIX|INET6?), (sun_path=[^,}]+|sin6?_port=htons\(\d+\)[^}]*)'
                        r'|(sendto|sendmmsg)\(\d+, .*htons\(53\)')
    with open(log) as f:
        for line in f:
            parts = line.split(None, 2)
            if len(parts) < 3:
                continue
            at = float(parts[1])
            m = wanted.search(parts[2])
            # Failed calls: a path searched, an address not there (a non-blocking connect is under way).
            if not m or "= -1 E" in parts[2] and "EINPROGRESS" not in parts[2]:
                continue
            first = at if first is None else first
            if m.group(1):
                what = "exec " + os.path.basename(m.group(1))
            elif m.group(2):
                what = "connect " + m.group(3)
            else:
                what = "DNS query"
            out.append(f"  {(at - first) * 1000:8.1f}  pid {parts[0]:>7s}  {what}")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--rtt", type=int, help="the panel over the benchmark's network shape with this round trip"
                        " (ms), instead of the local page")
    parser.add_argument("--protocol", default="h2", choices=["h2", "http/1.1"],
                        help="what the panel server speaks on the network shape (default h2, as most do)")
    parser.add_argument("--plain", action="store_true", help="also the minimal window without the sandbox")
    parser.add_argument("--bus", action="store_true", help="the local page with a session bus of its own, as a desktop"
                        " has one (the network shape always has one)")
    parser.add_argument("--shell", action="append", default=[], metavar="LABEL=COMMAND",
                        help="another build of the program beside, e.g. before=build-main/bin/vemlo-legislation-bench")
    parser.add_argument("--strace", metavar="DIR", help="one more start of each under strace, logs kept in DIR")
    parser.add_argument("--probe", action="append", default=[], metavar="LABEL=FUNCTION[%return]",
                        help="one more row: when the shell enters (or leaves) its own FUNCTION, as nm -C names it")
    parser.add_argument("--port", type=int, default=18347)
    args = parser.parse_args()
    if os.geteuid() != 0 or shutil.which("perf") is None:
        raise SystemExit("trace: needs root and perf (uprobes)")

    build = args.build
    baseline = os.path.join(build, "bench/startup/bench-minimal-webview")
    module = os.path.join(build, "lib/x86_64-linux-gnu/vemlo-legislation/web-extensions/vemlo-channel.so")
    if args.rtt is None:
        shell = os.path.join(build, "bin/vemlo-legislation-bench")
        url = f"http://127.0.0.1:{args.port}/"
    else:
        shell = os.path.join(build, "bin/vemlo-legislation")
        url = startup.panel_address(os.path.join(build, "generated/vemlo/build_config.hpp"))
    commands = {"shell": [shell], "minimal+sandbox": [baseline, "--sandbox", url]}
    for extra in args.shell:
        label, _, command = extra.partition("=")
        commands[label] = shlex.split(command)
    if args.plain:
        commands["minimal"] = [baseline, url]

    if args.rtt is None:
        server = Server(args.port)
    else:
        import network
        parsed = urllib.parse.urlsplit(url)
        why = network.enter()  # before any thread
        if why:
            raise SystemExit(f"trace: no network shape: {why}")
        net = network.Network(parsed.hostname, parsed.path + ("?" + parsed.query if parsed.query else ""))
        net.set_rtt(args.rtt)
        if args.protocol not in net.protocols():
            raise SystemExit(f"trace: the panel server can't speak {args.protocol} here (h2 needs node)")
        net.set_protocol(args.protocol)
        server = NetworkServer(net)

    binaries = {label: next(a for a in cmd if a != "env" and "=" not in a) for label, cmd in commands.items()}
    extra, extra_rows = shell_probes(args.probe, os.path.realpath(shell))
    events = add_probes(binaries, module if os.path.exists(module) else None, extra)
    names = list(commands)
    results = collections.defaultdict(list)
    straced = []
    try:
        with tempfile.TemporaryDirectory() as home:
            base_env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache")
            if args.rtt is not None:
                base_env = net.environment(base_env)
            elif args.bus:
                bus = session_bus(home)
                base_env.update(XDG_RUNTIME_DIR=os.path.dirname(bus.address), DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus.address)
            for name in names:  # the page cache warm for all, the data directories made
                start(commands[name], base_env, server, None)
            recorder = Recorder(home, events)
            started = collections.defaultdict(list)
            try:
                for run in range(args.runs):
                    order = names[run % len(names):] + names[:run % len(names)]
                    for name in (order if run % 2 == 0 else order[::-1]):
                        if args.rtt is not None:
                            net.flush_dns()
                        started[name].append(start(commands[name], base_env, server, recorder))
            finally:
                recorded = recorder.stop()
            for name, runs in started.items():
                for pid, server_marks in runs:
                    exec_at, marks = recorded.get(pid, (None, {}))
                    if exec_at is None:
                        print(f"trace: no exec of {name} (pid {pid}) recorded", file=sys.stderr)
                        continue
                    marks.update(("server:" + what, at) for what, at in server_marks.items())
                    results[name].append({key: (at - exec_at) * 1000 for key, at in marks.items()})
            if args.strace:
                os.makedirs(args.strace, exist_ok=True)
                for name in names:
                    straced += run_strace(name, commands[name], base_env, server, args.strace)
    finally:
        subprocess.run(["perf", "probe", "-q", "-d", f"{GROUP}:*"], stderr=subprocess.DEVNULL)

    def median(name, key):
        got = [r[key] for r in results[name] if key in r]
        return statistics.median(got) if len(got) * 2 > len(results[name]) else None

    where = ("the local page" + (", a session bus" if args.bus else ", no session bus")) if args.rtt is None else f"the panel over TLS, {args.rtt} ms round trip, cold DNS"
    print(f"\nms from exec, medians of {args.runs} alternating starts; {where}")
    print(f"{'milestone':30s}" + "".join(f"{n:>17s}" for n in names) + f"{'difference':>12s}")
    rows = ROWS[:2] + extra_rows + ROWS[2:] if extra_rows else ROWS
    for label, key in sorted(rows, key=lambda row: [median(n, row[1]) or 1e9 for n in names][0]) if extra_rows else rows:
        values = [median(n, key) for n in names]
        if all(v is None for v in values):
            continue
        cells = "".join(f"{v:17.1f}" if v is not None else f"{'-':>17s}" for v in values)
        diff = f"{values[0] - values[1]:+12.1f}" if values[0] is not None and values[1] is not None else ""
        print(f"{label:30s}{cells}{diff}")
    print(f"difference: {names[0]} minus {names[1]}")
    print("\n".join(straced))


if __name__ == "__main__":
    main()
