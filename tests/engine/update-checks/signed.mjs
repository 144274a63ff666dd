// Signed installers: a key pair made with the real minisign for this test,
// handed to the test shell as its update key, an installer signed with it
// (prehashed and legacy), with another key, and for releases the program
// must refuse (an old one replayed, another file), served to the page under
// /__signed/. /__state shows the page what the program did on disk. After
// the exit, the file the opener was given must still be the signed one.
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
  const kind = new URL(ctx.url).searchParams.get("kind");
  const file = kind === "appimage" ? "Vemlo.AppImage" : "vemlo_1.1_amd64.deb";
  const release = (version, name = file) => `program:io.vemlo.desktop.legislation version:${version} file:${name}`;
  sh(dir, `minisign -S -s key.sec -m installer -t '${release("99.0.0")}' -x prehashed.minisig`);
  sh(dir, `minisign -S -l -s key.sec -m installer -t '${release("99.0.0")}' -x legacy.minisig`);
  sh(dir, `minisign -S -s other.sec -m installer -t '${release("99.0.0")}' -x other.minisig`);
  sh(dir, "minisign -S -s key.sec -m installer -t 'vemlo 0.1 withdrawn' -x withdrawn.minisig");
  sh(dir, `minisign -S -s key.sec -m installer -t '${release("0.1.0")}' -x old.minisig`);
  sh(dir, `minisign -S -s key.sec -m installer -t '${release("99.0.0", "Other.AppImage")}' -x other-file.minisig`);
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
  const signed = fs.readFileSync(path.join(signedDir(ctx), "installer"));
  const handed = fs.existsSync(report.path || "") ? fs.readFileSync(report.path) : null;
  checks.push({ name: "the file handed off still holds the signed bytes", ok: !!handed && handed.equals(signed) });
  const mode = handed ? fs.statSync(report.path).mode & 0o222 : -1;
  checks.push({ name: "and nobody can write to it", ok: mode === 0, detail: mode.toString(8) });
  return checks;
}
