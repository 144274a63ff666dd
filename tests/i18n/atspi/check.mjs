// Engine-test hooks for the accessibility driver (driver.py): it starts beside
// the program, the page asks /__atspi/ready before opening its dialogs, and the
// driver's checks join the page's.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const TITLE = "\u062C\u0633\u062A\u200C\u0648\u062C\u0648\u06CC\u0650 \u0642\u0648\u0627\u0646\u06CC\u0646";
let driver;
let driverExit;

// The desktop's handler for the page's other scheme, which records what it is
// asked to open: the question names it, and "no" must leave it unstarted.
function installHandler(ctx) {
  const apps = path.join(ctx.dataHome, "applications");
  fs.mkdirSync(apps, { recursive: true });
  ctx.handlerLog = path.join(ctx.root, "handler.log");
  const recorder = path.join(ctx.root, "record-address");
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${ctx.handlerLog}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(apps, "vemlo-i18n-handler.desktop"), ["[Desktop Entry]", "Type=Application",
    "Name=I18n handler", `Exec=${recorder} %u`, "MimeType=x-scheme-handler/vemlo-i18n;", "NoDisplay=true", ""].join("\n"));
  const config = ctx.env.XDG_CONFIG_HOME;
  fs.mkdirSync(config, { recursive: true });
  fs.appendFileSync(path.join(config, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/vemlo-i18n=vemlo-i18n-handler.desktop\n");
}

export function before(ctx) {
  installHandler(ctx);
  ctx.atspiOut = path.join(ctx.root, "atspi.json");
  ctx.atspiReady = path.join(ctx.root, "atspi-ready");
  ctx.atspiLeave = path.join(ctx.root, "atspi-leave");
  const lang = process.env.VEMLO_ATSPI_LANG || "en";
  driver = spawn("/usr/bin/python3", [path.join(here, "driver.py"), "--out", ctx.atspiOut, "--ready", ctx.atspiReady, "--leave", ctx.atspiLeave,
    "--app", TITLE, "--host", new URL(ctx.url).hostname, "--lang", lang], { stdio: ["ignore", "inherit", "inherit"] });
  driverExit = new Promise((resolve) => driver.on("exit", resolve));
}

export function route(req, res, info, url, ctx) {
  if (url.pathname === "/__atspi/state") {
    // The page has its leave handler in place.
    fs.writeFileSync(ctx.atspiLeave, "set");
    res.writeHead(204);
    res.end();
    return true;
  }
  if (url.pathname !== "/__atspi/ready") return false;
  let state = "no";
  try {
    state = fs.readFileSync(ctx.atspiReady, "utf8");
  } catch {
    // not yet
  }
  res.writeHead(200, { "content-type": "text/plain", "cache-control": "no-store" });
  res.end(state);
  return true;
}

export default async function check(ctx) {
  // The driver ends by itself once it has written its checks; the bound is
  // for a driver that hangs, and leaves room for a loaded machine.
  const timeout = new Promise((resolve) => setTimeout(() => resolve("timeout"), 30000));
  if ((await Promise.race([driverExit, timeout])) === "timeout") driver.kill("SIGKILL");
  let body;
  try {
    body = JSON.parse(fs.readFileSync(ctx.atspiOut, "utf8"));
  } catch (error) {
    return [{ name: "the accessibility driver reported", ok: false, detail: String(error) }];
  }
  body.checks.push({ name: "nothing opened on no", ok: !fs.existsSync(ctx.handlerLog),
    detail: fs.existsSync(ctx.handlerLog) ? fs.readFileSync(ctx.handlerLog, "utf8") : undefined });
  return body.checks;
}
