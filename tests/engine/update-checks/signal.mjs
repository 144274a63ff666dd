// Sends the test shell a real signal when the page asks (/__signal), and
// checks afterwards how it ended: with 128 + the signal's number, its partial
// download gone and the page's website data still on disk. The page asks for
// the signal once the engine has written that data (/__state).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { filesHolding } from "../support/after-exit.mjs";

const downloads = (ctx) => path.join(ctx.tmpDir, "vemlo-update");

// The page's website data as the data directory holds it.
function onDisk(ctx) {
  const data = path.join(ctx.dataHome, "io.vemlo.desktop.legislation");
  const stored = filesHolding(data, "vemlo-kept-value");
  const cookies = path.join(data, "cookies");
  let cookieText = "";
  try {
    cookieText = fs.readFileSync(cookies, "utf8");
  } catch {
    // not written yet
  }
  return { stored, localStorage: stored.some((f) => f.startsWith("localstorage")), cookie: cookieText.includes("vemlo_kept") };
}

export function route(req, res, info, url, ctx) {
  if (url.pathname === "/__state") {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ files: fs.existsSync(downloads(ctx)) ? fs.readdirSync(downloads(ctx)) : [], ...onDisk(ctx) }));
    return true;
  }
  if (url.pathname === "/__signal") {
    res.writeHead(200);
    res.end();
    // To the program itself, and only while it runs: once it has ended its
    // number may be another program's.
    setTimeout(() => {
      if (!ctx.exit) process.kill(ctx.pid, url.searchParams.get("sig"));
    }, 50);
    return true;
  }
  return false;
}

export default async function check(ctx) {
  const sig = (ctx.report || {}).sig;
  const status = 128 + os.constants.signals[sig];
  const checks = [{ name: `ends with status ${status} for ${sig}`, ok: ctx.exit && ctx.exit.code === status,
    detail: ctx.exit && { code: ctx.exit.code, signal: ctx.exit.signal } }];
  const left = fs.existsSync(downloads(ctx)) ? fs.readdirSync(downloads(ctx)) : [];
  checks.push({ name: "the partial download is removed", ok: left.length === 0, detail: left });
  const data = onDisk(ctx);
  checks.push({ name: "localStorage is on disk", ok: data.localStorage, detail: data.stored });
  checks.push({ name: "the cookie is on disk", ok: data.cookie });
  return checks;
}
