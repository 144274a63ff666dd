// After the program ran: the data directory is the owner's alone, and the
// persistent cookie the page set is in its "cookies" file.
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
