// Signed installers: a key pair made with the real minisign for this test,
// handed to the test shell as its update key, an installer signed with it
// (prehashed and legacy) and with another key, served to the page under
// /__signed/. /__state shows the page what the program did on disk.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const signedDir = (ctx) => path.join(ctx.root, "signed");
const downloads = (ctx) => path.join(ctx.tmpDir, "vemlo-update");

function sh(cwd, command) {
  const run = spawnSync("sh", ["-c", command], { cwd, encoding: "utf8" });
  if (run.status !== 0) throw new Error(`${command}: ${run.stderr}`);
}

export function before(ctx) {
  if (spawnSync("sh", ["-c", "command -v minisign"], { stdio: "ignore" }).status !== 0) {
    return "minisign is not installed";
  }
  const dir = signedDir(ctx);
  fs.mkdirSync(dir);
  sh(dir, "minisign -G -W -p key.pub -s key.sec && minisign -G -W -p other.pub -s other.sec");
  // Leaves a mark named after itself when it runs.
  const script = '#!/bin/sh\ntouch "$VEMLO_TEST_DIR/ran-$(basename "$0")"\nexit 0\n';
  fs.writeFileSync(path.join(dir, "installer"), script + "#".repeat(64 * 1024) + "\n");
  sh(dir, "minisign -S -s key.sec -m installer -t 'vemlo 1.1' -x prehashed.minisig");
  sh(dir, "minisign -S -l -s key.sec -m installer -t 'vemlo 1.1' -x legacy.minisig");
  sh(dir, "minisign -S -s other.sec -m installer -t 'vemlo 1.1' -x other.minisig");
  ctx.harnessArgs = ["--update-public-key-file", path.join(dir, "key.pub")];
  return undefined;
}

function state(ctx) {
  const files = {};
  for (const name of fs.existsSync(downloads(ctx)) ? fs.readdirSync(downloads(ctx)) : []) {
    files[name] = fs.lstatSync(path.join(downloads(ctx), name)).mode & 0o7777;
  }
  const ran = fs.readdirSync(ctx.root).filter((name) => name.startsWith("ran-"));
  const opened = path.join(ctx.root, "xdg-open.args");
  return { files, ran, opened: fs.existsSync(opened) ? fs.readFileSync(opened, "utf8") : null };
}

export function route(req, res, info, url, ctx) {
  if (url.pathname.startsWith("/__signed/")) {
    const file = path.join(signedDir(ctx), path.basename(url.pathname));
    res.writeHead(200, { "Content-Type": "application/octet-stream" });
    res.end(fs.readFileSync(file));
    return true;
  }
  if (url.pathname === "/__state") {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify(state(ctx)));
    return true;
  }
  return false;
}

export default async function check(ctx) {
  const report = ctx.report || {};
  const now = state(ctx);
  const checks = [];
  if (report.kind === "appimage") {
    checks.push({ name: "only the well-signed AppImage ran", ok: JSON.stringify(now.ran) === JSON.stringify(["ran-Vemlo.AppImage"]),
      detail: now.ran });
  } else {
    checks.push({ name: "xdg-open got the well-signed package alone", ok: now.opened === `${report.path}\n` && now.ran.length === 0,
      detail: now });
  }
  return checks;
}
