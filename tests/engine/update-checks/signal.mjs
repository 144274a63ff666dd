// Sends the test shell a real signal when the page asks (/__signal), and
// checks afterwards how it ended: with 128 + the signal's number, its partial
// download gone and the page's website data on disk.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const downloads = (ctx) => path.join(ctx.tmpDir, "vemlo-update");

function shellPid(ctx) {
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv0 = fs.readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0];
      const env = fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (argv0.endsWith("vemlo-test-shell") && env.includes(`VEMLO_TEST_DIR=${ctx.root}`)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

// Files under `dir` whose bytes hold `text` (as UTF-8 or UTF-16LE).
function filesHolding(dir, text) {
  const needles = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const found = [];
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const file = path.join(at, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.isFile() && needles.some((n) => fs.readFileSync(file).includes(n))) found.push(path.relative(dir, file));
    }
  };
  if (fs.existsSync(dir)) walk(dir);
  return found;
}

export function route(req, res, info, url, ctx) {
  if (url.pathname === "/__state") {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ files: fs.existsSync(downloads(ctx)) ? fs.readdirSync(downloads(ctx)) : [] }));
    return true;
  }
  if (url.pathname === "/__signal") {
    res.writeHead(200);
    res.end();
    const pid = shellPid(ctx);
    if (pid) setTimeout(() => process.kill(pid, url.searchParams.get("sig")), 50);
    return true;
  }
  return false;
}

export default async function check(ctx) {
  const sig = (ctx.report || {}).sig;
  const status = 128 + os.constants.signals[sig];
  const checks = [{ name: `ends with status ${status} for ${sig}`, ok: ctx.exit && ctx.exit.code === status,
    detail: ctx.exit }];
  const left = fs.existsSync(downloads(ctx)) ? fs.readdirSync(downloads(ctx)) : [];
  checks.push({ name: "the partial download is removed", ok: left.length === 0, detail: left });
  const data = path.join(ctx.dataHome, "io.vemlo.desktop.legislation");
  const stored = filesHolding(data, "vemlo-kept-value");
  checks.push({ name: "localStorage is on disk", ok: stored.some((f) => f.startsWith("localstorage")), detail: stored });
  const cookies = path.join(data, "cookies");
  checks.push({ name: "the cookie is on disk",
    ok: fs.existsSync(cookies) && fs.readFileSync(cookies, "utf8").includes("vemlo_kept") });
  return checks;
}
