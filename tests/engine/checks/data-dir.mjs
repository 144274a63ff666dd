// After the program ran: the data directory is the owner's alone, and the
// persistent cookie the page set is in its "cookies" file. The engine's disk
// cache is in the cache directory instead, the owner's alone too.
import fs from "node:fs";
import path from "node:path";

export default async function check(ctx) {
  const base = path.isAbsolute(ctx.env.XDG_DATA_HOME || "") ? ctx.env.XDG_DATA_HOME : path.join(ctx.home, ".local", "share");
  const dir = path.join(base, "io.vemlo.desktop.legislation");
  const checks = [];
  const stat = fs.statSync(dir, { throwIfNoEntry: false });
  checks.push({ name: `data directory ${path.relative(ctx.home, dir)} exists`, ok: !!stat && stat.isDirectory() });
  if (!stat) return checks;
  const mode = (stat.mode & 0o777).toString(8);
  checks.push({ name: "data directory is 0700", ok: mode === "700", detail: mode });

  const file = path.join(dir, "cookies");
  // Checks run once the network process, which writes the file, has ended.
  const text = fs.existsSync(file) ? fs.readFileSync(file, "utf8") : "";
  const cacheBase = path.isAbsolute(ctx.env.XDG_CACHE_HOME || "") ? ctx.env.XDG_CACHE_HOME : path.join(ctx.home, ".cache");
  const cache = path.join(cacheBase, "io.vemlo.desktop.legislation");
  const cacheStat = fs.statSync(path.join(cache, "WebKitCache"), { throwIfNoEntry: false });
  checks.push({ name: `disk cache in ${path.relative(ctx.home, cache)}`, ok: !!cacheStat && cacheStat.isDirectory() });
  const cacheMode = ((fs.statSync(cache, { throwIfNoEntry: false })?.mode ?? 0) & 0o777).toString(8);
  checks.push({ name: "cache directory is 0700", ok: cacheMode === "700", detail: cacheMode });
  checks.push({ name: "no disk cache in the data directory", ok: !fs.existsSync(path.join(dir, "WebKitCache")) });
  const line = text.split("\n").find((l) => l.includes("vemlo_persistent")) || "";
  const fields = line.split("\t");
  // Netscape cookie file: domain, subdomains, path, secure, expiry, name, value.
  checks.push({ name: "cookies file holds the persistent cookie", ok: fields[5] === "vemlo_persistent" && fields[6] === "kept-42",
    detail: text || "(no cookies file)" });
  checks.push({ name: "for the page's host", ok: fields[0] === "app.vemlo.ir", detail: line });
  const expiry = Number(fields[4]);
  const now = Date.now() / 1000;
  checks.push({ name: "with the Max-Age expiry", ok: expiry > now + 86000 && expiry < now + 87000, detail: line });
  return checks;
}
