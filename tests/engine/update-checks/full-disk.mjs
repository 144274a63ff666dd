// TMPDIR on a 1 MiB tmpfs, so a download runs out of space for real. Needs
// mounting (root); skipped where that is refused.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const downloads = (ctx) => path.join(ctx.tmpDir, "vemlo-update");

export function before(ctx) {
  const mount = spawnSync("mount", ["-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", ctx.tmpDir], { encoding: "utf8" });
  if (mount.status !== 0) return `cannot mount a small tmpfs here: ${(mount.stderr || mount.error || "").toString().trim()}`;
  ctx.mounted = true;
  return undefined;
}

export function route(req, res, info, url, ctx) {
  if (url.pathname !== "/__state") return false;
  res.writeHead(200, { "Content-Type": "application/json" });
  res.end(JSON.stringify({ files: fs.existsSync(downloads(ctx)) ? fs.readdirSync(downloads(ctx)) : [] }));
  return true;
}

export default async function check(ctx) {
  const file = (ctx.report || {}).path || "";
  const args = path.join(ctx.root, "xdg-open.args");
  const opened = fs.existsSync(args) ? fs.readFileSync(args, "utf8") : "(xdg-open did not run)";
  const checks = [{ name: "the second download was handed on", ok: opened === `${file}\n`, detail: opened }];
  if (ctx.mounted) spawnSync("umount", ["-l", ctx.tmpDir]);
  return checks;
}
