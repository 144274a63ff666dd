// For run.mjs: answers the page's /__peak with the program's peak resident
// memory (VmHWM of the test shell's own process), and prints the page's
// figures as one "VEMLO-BENCH {json}" line.
import fs from "node:fs";

function shellPid(ctx) {
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv0 = fs.readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0];
      const env = fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (argv0.endsWith("vemlo-test-shell") && env.includes(`VEMLO_TEST_DIR=${ctx.root}`)) return entry;
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

export function route(req, res, info, url, ctx) {
  if (url.pathname !== "/__peak") return false;
  const pid = shellPid(ctx);
  const status = pid ? fs.readFileSync(`/proc/${pid}/status`, "utf8") : "";
  const match = status.match(/^VmHWM:\s+(\d+) kB/m);
  res.writeHead(200, { "Content-Type": "application/json" });
  res.end(JSON.stringify(match ? Number(match[1]) : null));
  return true;
}

export default async function check(ctx) {
  console.log(`VEMLO-BENCH ${JSON.stringify((ctx.report && ctx.report.result) || {})}`);
  return [];
}
