// Memory soak: N events and N calls against the real program (the engine
// tests' shell: the program's own manifest, commands, channel and set-up),
// beside a minimal WebKitGTK window doing the same page work, in one run.
// The UI process's heap in use (mallinfo2) and anonymous resident memory are
// read after a warm-up, after the events and after the calls; the growth is
// printed per phase. Target: under 1 MiB of heap per 100k events.
//
//   node run.mjs --shell BIN --bare BIN --probe LIB [--n 100000] [--warm 10000] [--rounds 1]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { makeCertificate, startServers, TRUSTED_HOSTS } from "../../tests/engine/support/server.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => (i % 2 ? pairs : [...pairs, [a.replace(/^--/, ""), all[i + 1]]]), []));
const N = Number(args.n || 100000);
const WARM = Number(args.warm || 10000);
const rounds = Number(args.rounds || 1);

const root = fs.mkdtempSync(path.join(os.tmpdir(), "vemlo-bench-soak-"));
const certificate = makeCertificate(root);
let current = null;
const servers = await startServers({
  pagesDir: path.join(here, "pages"),
  certificate,
  hooks: {
    onReport: (body) => current?.report(body),
    route: async (req, res, info, url) => {
      if (url.pathname !== "/__soak/mark") return false;
      await current?.mark(url.searchParams.get("phase"));
      res.writeHead(204, { "Access-Control-Allow-Origin": "*" });
      res.end();
      return true;
    },
  },
});

function network() {
  const a = ["--proxy", servers.proxyUrl, "--cert", certificate.cert];
  for (const host of TRUSTED_HOSTS) a.push("--trust-host", host);
  return a;
}

async function measure(kind) {
  const home = fs.mkdtempSync(path.join(root, `${kind}-`));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_RUNTIME_DIR: home, TMPDIR: home, NO_AT_BRIDGE: "1", LD_PRELOAD: args.probe };
  for (const name of ["http_proxy", "https_proxy", "no_proxy"]) delete env[name];
  const url = `https://app.vemlo.ir/soak.html?kind=${kind}&n=${N}&warm=${WARM}`;
  const program = kind === "shell" ? args.shell : args.bare;
  const child = spawn(program, ["--url", url, ...network()], { env, detached: true, stdio: ["ignore", "ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (c) => { stderr += c; });
  const probe = child.stdio[3];
  let pending = "";
  const answers = [];
  probe.on("data", (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf("\n")) >= 0) {
      const [heap, anon] = pending.slice(0, newline).split(" ").map(Number);
      pending = pending.slice(newline + 1);
      answers.shift()?.({ heap, anon: anon * 1024 });
    }
  });
  probe.on("error", () => {});
  const read = () => new Promise((resolve) => { answers.push(resolve); probe.write("?\n"); });
  const marks = {};
  const report = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ error: "no report within 600 s" }), 600000);
    current = {
      mark: async (phase) => { marks[phase] = await read(); },
      report: (body) => { clearTimeout(timer); resolve(body); },
    };
    child.on("exit", (code, signal) => { clearTimeout(timer); resolve({ error: `${kind} ended: ${code ?? signal}\n${stderr}` }); });
  });
  try { process.kill(-child.pid, "SIGKILL"); } catch {}
  if (report.error) throw new Error(report.error);
  if (report.events !== N) throw new Error(`${kind}: ${report.events} of ${N} events arrived`);
  return {
    ...report,
    heapEvents: marks.events.heap - marks.warm.heap,
    heapCalls: marks.calls.heap - marks.events.heap,
    anonEvents: marks.events.anon - marks.warm.anon,
    anonCalls: marks.calls.anon - marks.events.anon,
  };
}

const kib = (bytes) => `${bytes >= 0 ? "+" : ""}${(bytes / 1024).toFixed(0)} KiB`;
const per100k = (bytes) => (bytes * 100000) / N;
let failed = false;
try {
  console.log(`soak: ${N} events, then ${N} calls, after ${WARM} of each as warm-up; growth of the UI process`);
  console.log(`${"".padEnd(8)}${"heap: events".padStart(14)}${"calls".padStart(12)}${"anon RSS: events".padStart(19)}${"calls".padStart(12)}${"time: events".padStart(15)}${"calls".padStart(9)}`);
  const all = { bare: [], shell: [] };
  for (let round = 0; round < rounds; round++) {
    for (const kind of round % 2 ? ["shell", "bare"] : ["bare", "shell"]) {
      const r = await measure(kind);
      all[kind].push(r);
      console.log(`${kind.padEnd(8)}${kib(r.heapEvents).padStart(14)}${kib(r.heapCalls).padStart(12)}`
        + `${kib(r.anonEvents).padStart(19)}${kib(r.anonCalls).padStart(12)}`
        + `${(r.eventMs / 1000).toFixed(1).padStart(13)} s${(r.callMs / 1000).toFixed(1).padStart(7)} s`);
    }
  }
  const worst = Math.max(...all.shell.map((r) => per100k(r.heapEvents)));
  const ok = worst < 1024 * 1024;
  console.log(`shell heap growth per 100k events: ${kib(worst)} (target under 1 MiB): ${ok ? "met" : "NOT met"}`);
} catch (error) {
  console.error(error.message);
  failed = true;
} finally {
  await servers.close();
  fs.rmSync(root, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
