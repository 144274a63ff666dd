// The panel's HTTPS server speaking HTTP/2 (ALPN "h2"), as panel servers on
// the internet do, and HTTP/1.1 to clients that don't ask for h2. network.py
// starts it and reads what it saw from its standard output, one JSON object a
// line; times are CLOCK_MONOTONIC seconds, the clock of Python's
// time.monotonic(), so they sit beside the relay's own marks.
//
// Usage: node h2_server.js PORT CERT KEY SITE.json
// SITE.json: {"/path": {"type": ..., "cache": ..., "file": ...}, ...}
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const http2 = require("http2");

const [port, cert, key, manifest] = process.argv.slice(2);
const site = new Map();
for (const [path, entry] of Object.entries(JSON.parse(fs.readFileSync(manifest, "utf8")))) {
  const body = fs.readFileSync(entry.file);
  const tag = '"' + crypto.createHash("sha256").update(body).digest("hex").slice(0, 16) + '"';
  site.set(path, { type: entry.type, cache: entry.cache, body, tag });
}

// A number for each connection a request came on (the HTTP/2 session, or the
// HTTP/1.1 socket), so that the log tells how many connections the page used.
const connections = new WeakMap();
let connectionCount = 0;
const connectionOf = (req) => {
  const key = req.stream ? req.stream.session : req.socket;
  if (!connections.has(key)) connections.set(key, connectionCount++);
  return connections.get(key);
};

const now = () => Number(process.hrtime.bigint()) / 1e9;
const emit = (event) => process.stdout.write(JSON.stringify(event) + "\n");

function serveGet(req, res, protocol) {
  const path = req.url.split("#", 1)[0];
  const entry = site.get(path) || site.get(path.split("?", 1)[0]);
  if (!entry) {
    res.writeHead(404, { "content-length": "0" });
    res.end();
    return;
  }
  emit({ mark: "request", at: now() });
  emit({ request: path, protocol, connection: connectionOf(req), at: now() });
  if (req.headers["if-none-match"] === entry.tag) {
    res.writeHead(304, { etag: entry.tag, "cache-control": entry.cache });
    res.end();
    return;
  }
  res.writeHead(200, {
    "content-type": entry.type,
    "content-length": String(entry.body.length),
    "cache-control": entry.cache,
    etag: entry.tag,
  });
  res.end(entry.body, () => emit({ mark: "response", at: now() }));
}

function servePost(req, res) {
  const chunks = [];
  req.on("data", (chunk) => chunks.push(chunk));
  req.on("end", () => {
    const value = Number(Buffer.concat(chunks).toString());
    if (Number.isFinite(value)) emit({ put: req.url.replace(/^[/_]+/, ""), value });
    res.writeHead(204);
    res.end();
  });
}

const server = http2.createSecureServer(
  { cert: fs.readFileSync(cert), key: fs.readFileSync(key), allowHTTP1: true },
  (req, res) => {
    const protocol = req.httpVersion === "2.0" ? "h2" : "http/1.1";
    if (req.method === "POST") servePost(req, res);
    else if (req.method === "GET" || req.method === "HEAD") serveGet(req, res, protocol);
    else {
      res.writeHead(405, { "content-length": "0" });
      res.end();
    }
  },
);
// What each connection agreed on in its TLS handshake, for the log.
server.on("secureConnection", (socket) => emit({ connection: socket.alpnProtocol || "none", at: now() }));
server.on("sessionError", () => {});
server.listen(Number(port), "127.0.0.1", () => emit({ listening: Number(port) }));
// Ends with the benchmark, which holds the other end of standard input.
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
