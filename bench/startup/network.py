"""The panel over a real network shape, kept inside this process's own network
and mount namespaces so that nothing else on the machine is slowed:

- a link with a set round trip: the panel host resolves to a relay on
  127.0.0.1:443 that holds every chunk half the round trip in each direction
  before passing it on to the HTTPS server, and the first one of each
  connection a whole round trip more, as TCP's handshake costs. (The kernel
  here has no netem qdisc; the relay doesn't model slow start or a bandwidth
  limit, so transfers cost their round trips and nothing more.)
- a DNS server on 127.0.0.1:53 (a private /etc/resolv.conf names it) that
  answers the panel host after one round trip, and at once while the answer
  is cached (60 s), as a desktop's caching stub resolver does. A cold start
  begins with an empty cache (flush_dns), a warm one keeps it;
- an HTTPS server with a throw-away certificate authority, trusted through a
  private copy of the system bundle; it serves the panel page, which pulls
  scripts, styles and a font as real panels do. The page is revalidated on
  every start (no-cache, ETag); the static files are immutable, so a warm
  start may take them from the engine's disk cache. Two servers serve the
  same site and the relay passes to the one of the protocol asked for
  (set_protocol): for "http/1.1" this process's own, which speaks HTTP/1.1
  alone; for "h2" h2_server.js (Node), which offers HTTP/2 by ALPN as panel
  servers on the internet do, and HTTP/1.1 to clients that don't ask for h2.

Every program sees the same network and the same certificate store; none is
given a test option. Needs root (unshare, ip, mount)."""

import ctypes
import hashlib
import http.server
import json
import os
import queue
import shutil
import socket
import socketserver
import ssl
import struct
import subprocess
import tempfile
import threading
import time

STATIC_MAX_AGE = "public, max-age=31536000, immutable"


def _filler_js(name, size):
    """A script of about `size` bytes that does a little work, as bundles do."""
    lines = [f"// {name}", f"window.__{name} = (function () {{", "  const table = ["]
    i = 0
    while sum(len(line) + 1 for line in lines) < size:
        lines.append(f"    [{i}, \"entry {i:06d} of the {name} bundle\", {i * 7 % 1013}],")
        i += 1
    lines += ["  ];", "  let sum = 0;", "  for (const row of table) sum += row[2];", "  return sum;", "})();"]
    return "\n".join(lines).encode()


def _filler_css(name, size):
    rules = [f"/* {name} */"]
    i = 0
    while sum(len(rule) + 1 for rule in rules) < size:
        rules.append(f".{name}-{i} {{ margin: {i % 17}px; padding: {i % 5}px; color: #{i * 2654435761 % 0xFFFFFF:06x}; }}")
        i += 1
    return "\n".join(rules).encode()


def _font():
    for path in ("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"):
        if os.path.exists(path):
            with open(path, "rb") as f:
                return f.read()
    return None


# First paint and load, as wall-clock milliseconds the page reads itself, so
# that the report's own trip over the slow link doesn't count.
MEASURE = b"""<script>
(() => {
  let painted = false;
  const report = (what, at) => fetch("/__" + what, {method: "POST", body: String(at)});
  const paint = (at) => { if (!painted) { painted = true; report("painted", at); } };
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries())
        if (e.name === "first-contentful-paint") paint(performance.timeOrigin + e.startTime);
    }).observe({type: "paint", buffered: true});
  } catch (_) {}
  // Where the engine reports no paint entries: the frame after the first drawn.
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => paint(Date.now()), 200)));
  addEventListener("load", () => report("loaded", Date.now()));
})();
</script>"""


def make_site(path):
    """The panel page at `path` and its static files: {path: (type, body, cache)}."""
    font = _font()
    face = b""
    if font:
        face = b"""@font-face { font-family: "Panel"; src: url("/static/panel-face.ttf") format("truetype"); font-display: swap; }
body { font-family: "Panel", sans-serif; }
"""
    page = (b"""<!doctype html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>panel</title>"""
            + MEASURE +
            b"""<link rel="stylesheet" href="/static/app.css"><link rel="stylesheet" href="/static/theme.css">
<script src="/static/vendor.js"></script><script src="/static/app.js"></script>
<script defer src="/static/search.js"></script></head>
<body><header><h1>&#1580;&#1587;&#1578;&#1580;&#1608;&#1740; &#1602;&#1608;&#1575;&#1606;&#1740;&#1606;</h1></header>
<main><p>benchmark panel</p></main></body></html>""")
    site = {
        path: ("text/html; charset=utf-8", page, "no-cache"),
        "/static/app.css": ("text/css", face + _filler_css("app", 40_000), STATIC_MAX_AGE),
        "/static/theme.css": ("text/css", _filler_css("theme", 12_000), STATIC_MAX_AGE),
        "/static/vendor.js": ("text/javascript", _filler_js("vendor", 220_000), STATIC_MAX_AGE),
        "/static/app.js": ("text/javascript", _filler_js("app", 90_000), STATIC_MAX_AGE),
        "/static/search.js": ("text/javascript", _filler_js("search", 30_000), STATIC_MAX_AGE),
    }
    if font:
        site["/static/panel-face.ttf"] = ("font/ttf", font, STATIC_MAX_AGE)
    return site


class Reports:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}
        self.cond = threading.Condition(self.lock)
        self.requests = []  # paths asked for in this start, to tell cache hits
        self.protocols = []  # the protocol of each of those requests
        self.carriers = set()  # the connections those requests came on
        self.connections = []  # what each TLS connection of this start agreed on by ALPN
        self.marks = {}  # when the servers first saw each step of a start (monotonic), for trace.py

    def reset(self):
        with self.lock:
            self.values.clear()
            self.requests.clear()
            self.protocols.clear()
            self.carriers.clear()
            self.connections.clear()
            self.marks.clear()

    def mark(self, what, at=None):
        with self.lock:
            self.marks.setdefault(what, time.monotonic() if at is None else at)

    def put(self, what, value):
        with self.cond:
            self.values.setdefault(what, value)
            self.cond.notify_all()

    def wait(self, keys, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not all(k in self.values for k in keys):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
            return True


def make_handler(site, reports):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            path = self.path.split("#", 1)[0]
            entry = site.get(path) or site.get(path.split("?", 1)[0])
            if entry is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            kind, body, cache = entry
            tag = '"' + hashlib.sha256(body).hexdigest()[:16] + '"'
            reports.mark("request")
            with reports.lock:
                reports.requests.append(path)
                reports.protocols.append("http/1.1")
                reports.carriers.add(id(self.request))
            if self.headers.get("If-None-Match") == tag:
                self.send_response(304)
                self.send_header("ETag", tag)
                self.send_header("Cache-Control", cache)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", cache)
            self.send_header("ETag", tag)
            self.end_headers()
            self.wfile.write(body)
            reports.mark("response")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode(errors="replace")
            try:
                reports.put(self.path.lstrip("/_"), float(body))
            except ValueError:
                pass
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    return Handler


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, context, reports):
        self.context = context
        self.reports = reports
        super().__init__(address, handler)

    def get_request(self):
        sock, addr = super().get_request()
        # The handshake happens in the request's own thread: an engine may open
        # a connection ahead of need and say nothing on it for a while.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def finish_request(self, request, client_address):
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            return
        with self.reports.lock:
            self.reports.connections.append("http/1.1")
        super().finish_request(request, client_address)


class H2Server:
    """h2_server.js on `port`, serving `site` from files in `directory`. Its
    events (a line of JSON each) go into `reports` and, as they came, into
    h2-server.log there. It ends when this process does: it exits once its
    standard input closes."""

    def __init__(self, port, directory, site, reports, cert, key):
        self.reports = reports
        files = os.path.join(directory, "site")
        os.makedirs(files, exist_ok=True)
        manifest = {}
        for i, (path, (kind, body, cache)) in enumerate(site.items()):
            name = os.path.join(files, str(i))
            with open(name, "wb") as f:
                f.write(body)
            manifest[path] = {"type": kind, "cache": cache, "file": name}
        with open(os.path.join(files, "site.json"), "w") as f:
            json.dump(manifest, f)
        self.log = open(os.path.join(directory, "h2-server.log"), "w", buffering=1)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "h2_server.js")
        self.process = subprocess.Popen(["node", script, str(port), cert, key, os.path.join(files, "site.json")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        if "listening" not in line:
            raise RuntimeError(f"the HTTP/2 server didn't start; see {self.log.name}")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.log.write(line)
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if "mark" in event:
                self.reports.mark(event["mark"], event["at"])
            elif "request" in event:
                with self.reports.lock:
                    self.reports.requests.append(event["request"])
                    self.reports.protocols.append(event["protocol"])
                    self.reports.carriers.add(event["connection"])
            elif "connection" in event:
                with self.reports.lock:
                    self.reports.connections.append(event["connection"])
            elif "put" in event:
                self.reports.put(event["put"], event["value"])


class DnsCache:
    """What the stub resolver has cached: (name, type) to when its answer is
    ready and when it expires."""

    def __init__(self):
        self.lock = threading.Lock()
        self.expiry = {}

    def flush(self):
        with self.lock:
            self.expiry.clear()

    def wait(self, key, delay, ttl=60):
        """How long the answer for `key` takes: `delay` when it isn't cached,
        what is left of an upstream query already under way, else nothing."""
        now = time.monotonic()
        with self.lock:
            ready, expiry = self.expiry.get(key, (0, 0))
            if expiry > now:
                return max(0.0, ready - now)
            self.expiry[key] = (now + delay, now + delay + ttl)
            return delay


def dns_server(host, stop, delay, cache, reports):
    """Answers A for `host` with 127.0.0.1, nothing for other types, NXDOMAIN
    for other names, after delay() seconds unless `cache` has the answer."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    sock.settimeout(0.2)
    wanted = b"".join(bytes([len(p)]) + p.encode() for p in host.lower().split(".")) + b"\0"
    while not stop.is_set():
        try:
            query, peer = sock.recvfrom(512)
        except socket.timeout:
            continue
        if len(query) < 12:
            continue
        end = query.index(b"\0", 12) + 1
        name, (qtype, _qclass) = query[12:end], struct.unpack("!HH", query[end:end + 4])
        question = query[12:end + 4]
        known = name.lower() == wanted
        if known:
            reports.mark("dns")
        flags = 0x8180 if known else 0x8183
        answers = b""
        count = 0
        if known and qtype == 1:
            answers = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton("127.0.0.1")
            count = 1
        header = query[:2] + struct.pack("!HHHHH", flags, 1, count, 0, 0)
        answer = header + question + answers
        wait = cache.wait((name.lower(), qtype), delay())
        if wait > 0:
            threading.Timer(wait, sock.sendto, (answer, peer)).start()
        else:
            sock.sendto(answer, peer)
    sock.close()


class DelayedRelay:
    """127.0.0.1:443 to the HTTPS server, each chunk held `rtt / 2` on its
    way in either direction; a connection's first chunk from the client a
    round trip more (the SYN and SYN-ACK it would have waited for). Order is
    kept; there is no limit on throughput."""

    def __init__(self, upstream_port, reports):
        self.upstream_port = upstream_port
        self.reports = reports
        self.rtt = 0.0
        self.listener = socket.create_server(("127.0.0.1", 443), backlog=64)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            client, _ = self.listener.accept()
            self.reports.mark("connect")
            try:
                upstream = socket.create_connection(("127.0.0.1", self.upstream_port))
            except OSError:
                client.close()
                continue
            for sock in (client, upstream):
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            rtt = self.rtt
            self._pipe(client, upstream, rtt / 2, rtt)
            self._pipe(upstream, client, rtt / 2, 0.0)

    @staticmethod
    def _pipe(source, sink, delay, first_extra):
        chunks = queue.Queue()

        def read():
            extra = first_extra
            while True:
                try:
                    data = source.recv(65536)
                except OSError:
                    data = b""
                chunks.put((time.monotonic() + delay + extra, data))
                extra = 0.0
                if not data:
                    return

        def write():
            while True:
                due, data = chunks.get()
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                try:
                    if not data:
                        sink.shutdown(socket.SHUT_WR)
                        return
                    sink.sendall(data)
                except OSError:
                    return

        threading.Thread(target=read, daemon=True).start()
        threading.Thread(target=write, daemon=True).start()


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


class Network:
    """Set up inside a fresh network and mount namespace (see enter())."""

    def __init__(self, host, path):
        self.host = host
        self.dir = tempfile.mkdtemp(prefix="startup-net-")
        self.reports = Reports()
        self.site = make_site(path)
        self.stop = threading.Event()
        run(["ip", "link", "set", "lo", "up"])
        # A default route, so that GLib's network monitor calls the network
        # available; nothing is sent that way.
        if subprocess.run(["ip", "link", "add", "uplink", "type", "dummy"], stderr=subprocess.DEVNULL).returncode:
            run(["ip", "link", "add", "uplink", "type", "veth", "peer", "name", "uplink-peer"])
            run(["ip", "link", "set", "uplink-peer", "up"])
        run(["ip", "addr", "add", "10.251.0.1/24", "dev", "uplink"])
        run(["ip", "link", "set", "uplink", "up"])
        run(["ip", "route", "add", "default", "via", "10.251.0.2", "dev", "uplink"])
        resolv = os.path.join(self.dir, "resolv.conf")
        with open(resolv, "w") as f:
            f.write("nameserver 127.0.0.1\noptions attempts:2 timeout:3\n")
        run(["mount", "--bind", resolv, "/etc/resolv.conf"])
        self._certificates()
        self.dns_cache = DnsCache()
        threading.Thread(target=dns_server, args=(host, self.stop, lambda: self.relay.rtt, self.dns_cache, self.reports),
                         daemon=True).start()
        # A session bus of its own, as a desktop has one: without, GLib
        # autolaunches one through X for every engine process.
        self.bus_address = None
        self.runtime_dir = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        if shutil.which("dbus-daemon"):
            self.bus_address = f"unix:path={self.runtime_dir}/bus"
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address={self.bus_address}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"{self.runtime_dir}/bus"):
                    break
                time.sleep(0.05)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.dir, "leaf.pem"), os.path.join(self.dir, "leaf.key"))
        self.server = TlsServer(("127.0.0.1", 8443), make_handler(self.site, self.reports), context, self.reports)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.upstreams = {"http/1.1": 8443}
        if shutil.which("node"):
            H2Server(8444, self.dir, self.site, self.reports,
                     os.path.join(self.dir, "leaf.pem"), os.path.join(self.dir, "leaf.key"))
            self.upstreams["h2"] = 8444
        self.relay = DelayedRelay(8443, self.reports)
        self.set_rtt(0)

    def _certificates(self):
        d = self.dir
        ssl_run = lambda *args: run(["openssl", *args], cwd=d)
        ssl_run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", "/CN=startup benchmark authority",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
        ssl_run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr",
                "-subj", f"/CN={self.host}")
        with open(os.path.join(d, "leaf.ext"), "w") as f:
            f.write(f"subjectAltName=DNS:{self.host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        ssl_run("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext")
        bundle = os.path.join(d, "ca-certificates.crt")
        shutil.copyfile("/etc/ssl/certs/ca-certificates.crt", bundle)
        with open(bundle, "ab") as out, open(os.path.join(d, "ca.pem"), "rb") as ca:
            out.write(b"\n" + ca.read())
        run(["mount", "--bind", bundle, "/etc/ssl/certs/ca-certificates.crt"])

    def environment(self, env):
        env = dict(env)
        for name in ("https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def set_rtt(self, rtt_ms):
        self.relay.rtt = rtt_ms / 1000

    def protocols(self):
        """The protocols set_protocol takes here: "h2" needs node."""
        return list(self.upstreams)

    def set_protocol(self, protocol):
        """The server new connections reach: "http/1.1" (the default) or "h2"."""
        self.relay.upstream_port = self.upstreams[protocol]

    def flush_dns(self):
        self.dns_cache.flush()


def enter():
    """Moves this process into new network and mount namespaces. Returns a
    reason text when that isn't possible here, else None."""
    if os.geteuid() != 0:
        return "needs root (network namespace, tc, bind mounts)"
    for tool in ("ip", "openssl", "mount"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    # Before any thread starts: a threaded process can't take a new mount namespace.
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, clone_newnet = 0x00020000, 0x40000000
    if libc.unshare(clone_newnet | clone_newns) != 0:
        return f"cannot make a network namespace: {os.strerror(ctypes.get_errno())}"
    # Mounts made here stay here.
    run(["mount", "--make-rprivate", "/"])
    return None
