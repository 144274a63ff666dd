// Command channel benchmark: the shell's channel (the test shell, i.e. the
// program's own pieces) beside the bare engine transport, alternating in one
// run on the same pages, server and machine. Prints medians over the rounds.
//
// A third transport, "relayed", is the bare program reached from the page's
// own world through one event to the isolated world and one back: the
// least any page-side call into the shell's isolated world costs, and so the
// floor under the shell's channel.
//
//   node run.mjs --shell BIN --bare BIN [--rounds 5] [--verbose 1]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { makeCertificate, startServers, TRUSTED_HOSTS } from "../../tests/engine/support/server.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => (i % 2 ? pairs : [...pairs, [a.replace(/^--/, ""), all[i + 1]]]), []));
const rounds = Number(args.rounds || 5);

const root = fs.mkdtempSync(path.join(os.tmpdir(), "vemlo-bench-bridge-"));
const certificate = makeCertificate(root);
let onReport = () => {};
const servers = await startServers({ pagesDir: path.join(here, "pages"), certificate, hooks: { onReport: (body) => onReport(body) } });

function network() {
  const a = ["--proxy", servers.proxyUrl, "--cert", certificate.cert];
  for (const host of TRUSTED_HOSTS) a.push("--trust-host", host);
  return a;
}

async function measure(kind) {
  const home = fs.mkdtempSync(path.join(root, `${kind}-`));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_RUNTIME_DIR: home, TMPDIR: home, NO_AT_BRIDGE: "1" };
  for (const name of ["http_proxy", "https_proxy", "no_proxy"]) delete env[name];
  const argv = {
    shell: [args.shell, ["--url", "https://app.vemlo.ir/shell.html?coi=1", ...network()]],
    bare: [args.bare, ["--url", "https://app.vemlo.ir/bare.html?coi=1", "--script", path.join(here, "pages", "bench.js"),
      "--script", path.join(here, "bare-driver.js"), ...network()]],
    relayed: [args.bare, ["--url", "https://app.vemlo.ir/floor.html?coi=1", "--script", path.join(here, "floor-relay.js"),
      ...network()]],
  }[kind];
  const child = spawn(argv[0], argv[1], { env, detached: true, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (c) => {
    stderr += c;
    if (args.verbose) process.stderr.write(c);
  });
  const report = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ error: "no report within 180 s" }), 180000);
    onReport = (body) => { clearTimeout(timer); resolve(body); };
    child.on("exit", (code, signal) => { clearTimeout(timer); resolve({ error: `${kind} ended: ${code ?? signal}\n${stderr}` }); });
  });
  try { process.kill(-child.pid, "SIGKILL"); } catch {}
  if (report.error) throw new Error(report.error);
  return report.bench;
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const kinds = ["bare", "relayed", "shell"];
const runs = Object.fromEntries(kinds.map((kind) => [kind, []]));
try {
  for (let round = 0; round < rounds; round++) {
    // A different order each round, so no transport always runs first.
    for (const kind of [...kinds.slice(round % 3), ...kinds.slice(0, round % 3)]) {
      const r = await measure(kind);
      runs[kind].push(r);
      console.log(`round ${round + 1} ${kind.padEnd(7)} mean ${r.latency.mean_us.toFixed(1)} us  `
        + `p50 ${r.latency.p50_us.toFixed(0)} (${r.latency.p50_est_us.toFixed(1)}) us  `
        + `p99 ${r.latency.p99_us.toFixed(0)} (${r.latency.p99_est_us.toFixed(1)}) us  `
        + Object.entries(r.throughput).map(([k, v]) => `${k} ${v.mb_per_s.toFixed(0)} MB/s`).join("  ")
        + (r.crossOriginIsolated ? "" : "  (not cross-origin isolated: 1 ms clock)"));
    }
  }
} finally {
  await servers.close();
  fs.rmSync(root, { recursive: true, force: true });
}

// Each figure: the median over the rounds; each ratio: the median of the
// ratios within a round, whose transports ran minutes apart at most, so a
// machine that is slower for a while shifts both sides alike.
const figures = {
  "latency p50": (r) => r.latency.p50_us,
  "latency p50 est": (r) => r.latency.p50_est_us,
  "latency p99": (r) => r.latency.p99_us,
  "latency p99 est": (r) => r.latency.p99_est_us,
  "latency mean": (r) => r.latency.mean_us,
  ...Object.fromEntries(Object.keys(runs.bare[0].throughput).map((k) => [`throughput ${k}`, (r) => r.throughput[k].mb_per_s])),
};
const targets = { "latency p50": "<= 1.15", "latency p50 est": "<= 1.15", "latency p99": "<= 1.15", "latency p99 est": "<= 1.15" };
const value = (kind, pick) => median(runs[kind].map(pick));
const ratio = (kind, base, pick) => median(runs[kind].map((r, i) => pick(r) / pick(runs[base][i])));
console.log(`\nmedian of ${rounds} rounds (clock tick ${value("bare", (r) => r.latency.tick_us).toFixed(0)} us; "est" interpolates within the tick)`);
console.log(`${"".padEnd(20)} ${"bare".padStart(10)} ${"relayed".padStart(10)} ${"shell".padStart(10)}   shell/bare  target   relayed/bare  shell/relayed`);
for (const [label, pick] of Object.entries(figures)) {
  const unit = label.startsWith("latency") ? "us" : "MB/s";
  const target = targets[label] || (label.startsWith("throughput") ? ">= 0.9" : "");
  console.log(`${label.padEnd(20)} ${kinds.map((kind) => (value(kind, pick).toFixed(1) + unit).padStart(10)).join(" ")}   `
    + `${ratio("shell", "bare", pick).toFixed(3).padStart(10)}  ${target.padEnd(8)} `
    + `${ratio("relayed", "bare", pick).toFixed(3).padStart(12)}  ${ratio("shell", "relayed", pick).toFixed(3).padStart(13)}`);
}
