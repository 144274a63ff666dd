// Command channel benchmark: the shell's channel and the engine's bare
// with-reply round trip, interleaved in one process and one page
// (pages/interleaved.html). Each round is a fresh process; the ratios are
// shell / bare within a round, and the range over the rounds is printed.
//
// With --page refused (pages/refused.html): a call with a 64 MiB argument
// from a frame of another site, refused, beside the same call admitted from
// the page, and a refused short call.
//
//   node run.mjs --shell BIN [--rounds 3] [--only latency|concurrency|frames|throughput] [--page refused] [--verbose 1]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { makeCertificate, startServers, TRUSTED_HOSTS } from "../../tests/engine/support/server.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => (i % 2 ? pairs : [...pairs, [a.replace(/^--/, ""), all[i + 1]]]), []));
const rounds = Number(args.rounds || 3);

const root = fs.mkdtempSync(path.join(os.tmpdir(), "vemlo-bench-bridge-"));
const certificate = makeCertificate(root);
let onReport = () => {};
const servers = await startServers({ pagesDir: path.join(here, "pages"), certificate, hooks: { onReport: (body) => onReport(body) } });

async function measure() {
  const home = fs.mkdtempSync(path.join(root, "shell-"));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_RUNTIME_DIR: home, TMPDIR: home, NO_AT_BRIDGE: "1" };
  for (const name of ["http_proxy", "https_proxy", "no_proxy"]) delete env[name];
  const page = args.page === "refused" ? "refused.html?" : "interleaved.html?coi=1" + (args.only ? `&only=${args.only}` : "");
  const argv = ["--url", `https://app.vemlo.ir/${page}`, "--bare-handler", "--proxy", servers.proxyUrl,
    "--cert", certificate.cert];
  for (const host of TRUSTED_HOSTS) argv.push("--trust-host", host);
  const child = spawn(args.shell, argv, { env, detached: true, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (c) => {
    stderr += c;
    if (args.verbose) process.stderr.write(c);
  });
  const report = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ error: "no report within 300 s" }), 300000);
    onReport = (body) => { clearTimeout(timer); resolve(body); };
    child.on("exit", (code, signal) => { clearTimeout(timer); resolve({ error: `the shell ended: ${code ?? signal}\n${stderr}` }); });
  });
  try { process.kill(-child.pid, "SIGKILL"); } catch {}
  if (report.error) throw new Error(report.error);
  return report.bench;
}

// Each row: [label, unit, pick(result, transport), target for shell/bare].
const rows = [
  ["small mean", "us", (r, t) => r.latency[t].mean_us, "<= 1.05"],
  ["small p50", "us", (r, t) => r.latency[t].p50_us, "<= 1.05"],
  ["small p99", "us", (r, t) => r.latency[t].p99_us, "<= 1.15"],
  // The same placed within the clock's step (interleaved.html, interpolated).
  ["small p50 in step", "us", (r, t) => r.latency[t].p50_step_us, "<= 1.05"],
  ["small p99 in step", "us", (r, t) => r.latency[t].p99_step_us, "<= 1.15"],
  ["10 in flight", "us", (r, t) => r.concurrency[10][t].mean_us, ""],
  ["100 in flight", "us", (r, t) => r.concurrency[100][t].mean_us, "<= 1.15"],
  // One call from each of N frames of the page's site at once (mean, p50, p99 per call).
  ["10 frames mean", "us", (r, t) => r.frames[10][t].mean_us, "<= 1.0"],
  ["10 frames p50", "us", (r, t) => r.frames[10][t].p50_us, ""],
  ["10 frames p99", "us", (r, t) => r.frames[10][t].p99_us, ""],
  ["100 frames mean", "us", (r, t) => r.frames[100][t].mean_us, "<= 1.0"],
  ["100 frames p50", "us", (r, t) => r.frames[100][t].p50_us, ""],
  ["100 frames p99", "us", (r, t) => r.frames[100][t].p99_us, ""],
  ["64KiB", "MB/s", (r, t) => r.throughput["64KiB"][t].mb_per_s, ">= 1.0"],
  ["1MiB", "MB/s", (r, t) => r.throughput["1MiB"][t].mb_per_s, ">= 1.0"],
  ["4MiB", "MB/s", (r, t) => r.throughput["4MiB"][t].mb_per_s, ">= 1.0"],
];

// --page refused: the refused call beside the admitted one.
const refusedRows = [
  ["64MiB mean", "ms", (r, t) => r[t].mean_ms, "refused < admitted"],
  ["64MiB p50", "ms", (r, t) => r[t].p50_ms, ""],
  ["64MiB max", "ms", (r, t) => r[t].max_ms, ""],
];
const columns = args.page === "refused" ? ["refused", "admitted"] : ["shell", "bare"];
if (args.page === "refused") rows.splice(0, rows.length, ...refusedRows);

const has = (r, pick) => { try { return Number.isFinite(pick(r, columns[0])); } catch { return false; } };
const results = [];
try {
  for (let round = 0; round < rounds; round++) {
    const r = await measure();
    results.push(r);
    if (args.page === "refused") {
      console.log(`round ${round + 1}: every frame call refused: ${r.all_refused}, every page call admitted: ${r.all_admitted}, `
        + `refused short call ${r.refused_short.mean_ms.toFixed(2)} ms`);
    } else {
      console.log(`round ${round + 1}` + (r.crossOriginIsolated ? "" : " (not cross-origin isolated: coarse clock)"));
    }
    const [a, b] = columns;
    for (const [label, unit, pick] of rows) {
      if (!has(r, pick)) continue;
      console.log(`  ${label.padEnd(17)} ${a} ${pick(r, a).toFixed(1).padStart(8)} ${unit.padEnd(4)} `
        + `${b} ${pick(r, b).toFixed(1).padStart(8)} ${unit.padEnd(4)} ratio ${(pick(r, a) / pick(r, b)).toFixed(3)}`);
    }
  }
} finally {
  await servers.close();
  fs.rmSync(root, { recursive: true, force: true });
}

const fmt = (values, digits) => {
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  return lo === hi ? lo.toFixed(digits) : `${lo.toFixed(digits)}-${hi.toFixed(digits)}`;
};
console.log(`\nrange over ${rounds} rounds (latency: lower is better; MB/s: higher is better)`);
const [a, b] = columns;
console.log(`${"".padEnd(17)} ${a.padStart(16)} ${b.padStart(16)} ${`${a}/${b}`.padStart(17)}  target`);
for (const [label, unit, pick, target] of rows) {
  if (!has(results[0], pick)) continue;
  console.log(`${label.padEnd(17)} ${(fmt(results.map((r) => pick(r, a)), 1) + " " + unit).padStart(16)} `
    + `${(fmt(results.map((r) => pick(r, b)), 1) + " " + unit).padStart(16)} `
    + `${fmt(results.map((r) => pick(r, a) / pick(r, b)), 3).padStart(17)}  ${target}`);
}
