// Test servers for the engine tests, all on 127.0.0.1 with ephemeral ports:
//
// - an HTTPS server with a throw-away certificate whose names cover every host
//   the tests use, serving tests/engine/pages by path;
// - the same pages over plain HTTP;
// - a proxy: CONNECT host:port (any host, any port) is tunnelled to the HTTPS
//   server, and absolute-form "http://host/path" requests go to the HTTP server.
//   So https://app.vemlo.ir:8443/x and http://evil.test/x reach these pages.
//
// Pages report through POST /__report (same origin, any host) with a JSON body;
// POST /__log lines are passed to the runner for debugging.
//
// Run alone (node server.mjs PAGES_DIR) it prints its ports and certificate,
// which helps when poking at pages by hand or from a benchmark.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import os from "node:os";
import path from "node:path";

// Every name the tests may put in an address.
export const CERT_HOSTS = [
  "app.vemlo.ir", "*.vemlo.ir", "*.app.vemlo.ir", "a.b.vemlo.ir", "vemlo.ir",
  "evil.test", "*.evil.test", "localhost",
];
export const CERT_IPS = ["127.0.0.1"];

// Hosts for which the harness accepts the certificate (the engine matches the
// exact host, so the wildcard names are spelled out for the hosts in use).
export const TRUSTED_HOSTS = [
  "app.vemlo.ir", "x.vemlo.ir", "a.b.vemlo.ir", "vemlo.ir", "sub.app.vemlo.ir",
  "evil.test", "x.evil.test", "app.vemlo.ir.evil.test", "localhost", "127.0.0.1",
];

// A self-signed leaf made with the openssl program, in `dir`. Nothing of it is
// kept after the test.
export function makeCertificate(dir) {
  const key = path.join(dir, "key.pem");
  const cert = path.join(dir, "cert.pem");
  const san = [...CERT_HOSTS.map((h) => `DNS:${h}`), ...CERT_IPS.map((ip) => `IP:${ip}`)].join(",");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=vemlo engine test",
    "-addext", `subjectAltName=${san}`,
    "-addext", "basicConstraints=critical,CA:FALSE",
    "-addext", "extendedKeyUsage=serverAuth",
  ], { stdio: ["ignore", "ignore", "pipe"] });
  return { key, cert };
}

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".json": "application/json",
  ".css": "text/css",
  ".txt": "text/plain; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

function readBody(req, limit = 64 * 1024 * 1024) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

// Resolves a request path inside `root`, or null for anything that escapes it.
function insideRoot(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  const full = path.resolve(root, "." + path.posix.normalize("/" + decoded));
  return full === root || full.startsWith(root + path.sep) ? full : null;
}

const CORS = { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*" };

// The runner's own paths: reports, log lines and the echo of what was sent.
// Answers whether the request was one of them.
async function answerTestPath(req, res, url, info, hooks) {
  if (url.pathname === "/__report" || url.pathname === "/__log") {
    const body = (await readBody(req)).toString("utf8");
    if (url.pathname === "/__report") {
      let parsed;
      try {
        parsed = JSON.parse(body);
      } catch (error) {
        parsed = { checks: [{ name: "report", ok: false, detail: `report is not JSON: ${error.message}` }] };
      }
      hooks.onReport?.(parsed, info);
    } else {
      hooks.onLog?.(body, info);
    }
    res.writeHead(204, CORS);
    res.end();
    return true;
  }
  if (url.pathname === "/__echo") {
    // Size and headers of what the page sent: for payload round trips.
    const body = await readBody(req);
    res.writeHead(200, { ...CORS, "Content-Type": "application/json" });
    res.end(JSON.stringify({ method: req.method, length: body.length, headers: req.headers }));
    return true;
  }
  return false;
}

// The file for a request: pages/hosts/<host>/<path> wins over pages/<path>; a
// directory means its index.html. Null when there is none.
function pageFile(root, url) {
  const candidates = [
    insideRoot(path.join(root, "hosts", url.hostname), url.pathname),
    insideRoot(root, url.pathname),
  ].filter(Boolean);
  for (let candidate of candidates) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isDirectory()) candidate = path.join(candidate, "index.html");
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return null;
}

function servePage(req, res, url, file) {
  const headers = {
    "Content-Type": MIME[path.extname(file)] || "application/octet-stream",
    "Cache-Control": "no-store",
    "Cross-Origin-Resource-Policy": "cross-origin",
  };
  // ?coi=1 makes the page cross-origin isolated, which gives it a fine-grained clock.
  if (url.searchParams.get("coi") === "1") {
    headers["Cross-Origin-Opener-Policy"] = "same-origin";
    headers["Cross-Origin-Embedder-Policy"] = "require-corp";
  }
  // ?csp-sandbox=1 serves the page under a CSP sandbox: a document with an opaque origin.
  if (url.searchParams.get("csp-sandbox") === "1") headers["Content-Security-Policy"] = "sandbox allow-scripts";
  const body = fs.readFileSync(file);
  headers["Content-Length"] = body.length;
  res.writeHead(200, headers);
  res.end(req.method === "HEAD" ? undefined : body);
}

// One request to either server: the test's own routes first, then the
// runner's paths, then the pages.
async function handle(root, hooks, req, res, scheme) {
  const url = new URL(req.url, `${scheme}://${req.headers.host || "localhost"}`);
  const info = { scheme, host: url.hostname, port: url.port, path: url.pathname, origin: req.headers.origin };
  try {
    if (hooks.route && (await hooks.route(req, res, info, url))) return;
    if (req.method === "OPTIONS") {
      res.writeHead(204, { ...CORS, "Access-Control-Allow-Methods": "GET, POST" });
      res.end();
      return;
    }
    if (await answerTestPath(req, res, url, info, hooks)) return;
    if (req.method !== "GET" && req.method !== "HEAD") {
      res.writeHead(405);
      res.end();
      return;
    }
    const file = pageFile(root, url);
    if (!file) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end(`not found: ${url.pathname}\n`);
      return;
    }
    servePage(req, res, url, file);
  } catch (error) {
    if (!res.headersSent) res.writeHead(500, { "Content-Type": "text/plain" });
    res.end(String(error));
  }
}

// The proxy: absolute-form "http://host/path" requests go to the HTTP server,
// CONNECT to any host and port to the one TLS server, which has a name for each.
function makeProxy(httpServer, httpsServer, hooks, track) {
  const proxy = http.createServer();
  proxy.on("request", (req, res) => {
    let target;
    try {
      target = new URL(req.url);
    } catch {
      res.writeHead(400);
      res.end("absolute-form request expected\n");
      return;
    }
    const upstream = http.request({
      host: "127.0.0.1",
      port: httpServer.address().port,
      method: req.method,
      path: target.pathname + target.search,
      headers: req.headers,
    }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    upstream.on("error", (error) => {
      if (!res.headersSent) res.writeHead(502);
      res.end(String(error));
    });
    req.pipe(upstream);
  });
  proxy.on("connect", (req, client, head) => {
    hooks.onConnect?.(req.url);
    const upstream = net.connect(httpsServer.address().port, "127.0.0.1", () => {
      client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    track(upstream);
    const drop = () => {
      upstream.destroy();
      client.destroy();
    };
    upstream.on("error", drop);
    client.on("error", drop);
  });
  return proxy;
}

const listen = (server) => new Promise((resolve, reject) => {
  server.once("error", reject);
  server.listen(0, "127.0.0.1", () => resolve(server.address().port));
});

// `hooks.onReport(body, info)`, `hooks.onLog(text, info)`, and
// `hooks.route(req, res, info)` which may answer a request itself (return true).
export async function startServers({ pagesDir, certificate, hooks = {} }) {
  const root = path.resolve(pagesDir);
  const key = fs.readFileSync(certificate.key);
  const cert = fs.readFileSync(certificate.cert);
  const httpsServer = https.createServer({ key, cert }, (req, res) => handle(root, hooks, req, res, "https"));
  const httpServer = http.createServer((req, res) => handle(root, hooks, req, res, "http"));
  // Every socket, so that close() needn't wait for kept-alive ones.
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  };
  const proxy = makeProxy(httpServer, httpsServer, hooks, track);
  for (const server of [httpsServer, httpServer, proxy]) server.on("connection", track);

  const httpsPort = await listen(httpsServer);
  const httpPort = await listen(httpServer);
  const proxyPort = await listen(proxy);
  return {
    httpsPort,
    httpPort,
    proxyPort,
    proxyUrl: `http://127.0.0.1:${proxyPort}`,
    async close() {
      for (const socket of sockets) socket.destroy();
      await Promise.all([httpsServer, httpServer, proxy].map((s) => new Promise((r) => s.close(() => r()))));
    },
  };
}

// Stand-alone use, for trying pages by hand:
//   node server.mjs [PAGES_DIR]   (prints ports and the certificate path; Ctrl-C ends)
if (import.meta.url === `file://${process.argv[1]}`) {
  const pagesDir = process.argv[2] || path.join(path.dirname(new URL(import.meta.url).pathname), "..", "pages");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vemlo-test-server-"));
  const certificate = makeCertificate(dir);
  const servers = await startServers({
    pagesDir,
    certificate,
    hooks: {
      onReport: (body) => console.log("report:", JSON.stringify(body)),
      onLog: (text) => console.log("log:", text),
    },
  });
  console.log(JSON.stringify({ ...servers, cert: certificate.cert, close: undefined }));
  const stop = async () => {
    await servers.close();
    fs.rmSync(dir, { recursive: true, force: true });
    process.exit(0);
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
