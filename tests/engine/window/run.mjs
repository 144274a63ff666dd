// Runs one desktop-behaviour scenario: the real program (the test shell) on a
// private X display with a window manager, real key and pointer events through
// XTest (xdotool), the test servers, and a desktop handler of the test's own
// that records every address the desktop is asked to open.
//
//   node run.mjs --harness BIN --pages DIR --scenario FILE.mjs [--timeout SECONDS]
//
// A scenario's default export gets `s` (see makeSession) and adds checks with
// s.check(name, ok, detail). Exit: 0 all passed, 1 a failure, 77 a tool is missing.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { makeCertificate, startServers, TRUSTED_HOSTS } from "../support/server.mjs";

const SKIP = 77;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function parseArgs(argv) {
  const opts = { timeout: 60 };
  for (let i = 0; i < argv.length; i += 2) opts[argv[i].replace(/^--/, "")] = argv[i + 1];
  for (const required of ["harness", "pages", "scenario"]) {
    if (!opts[required]) throw new Error(`--${required} is required`);
  }
  opts.timeout = Number(opts.timeout);
  return opts;
}

const have = (name) => spawnSync("sh", ["-c", `command -v ${name}`], { stdio: "ignore" }).status === 0;

async function startDisplay(root) {
  // -noreset: a reset when the last client leaves drops one that is connecting.
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-noreset", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.on("exit", () => reject(new Error("Xvfb ended")));
  });
  const wm = spawn("openbox", ["--sm-disable"], { env: { ...process.env, DISPLAY: display, HOME: root },
    stdio: "ignore" });
  // The window manager is up once it has named its check window on the root.
  for (const end = Date.now() + 20000; Date.now() < end; await sleep(50)) {
    const probe = spawnSync("xprop", ["-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" });
    if (/window id/.test(probe.stdout || "")) break;
  }
  return { display, stop: () => { wm.kill(); xvfb.kill(); } };
}

// The desktop's handler for every scheme and file type the tests hand over:
// a .desktop entry in the private XDG_DATA_HOME, made the default in
// mimeapps.list, that appends each address to desktop.log.
function installDesktopHandler(ctx) {
  const bin = path.join(ctx.root, "bin");
  fs.mkdirSync(bin, { recursive: true });
  const recorder = path.join(bin, "record-address");
  fs.writeFileSync(recorder, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${ctx.desktopLog}'; done\n`,
    { mode: 0o755 });
  const types = ["x-scheme-handler/mailto", "x-scheme-handler/tel", "x-scheme-handler/http",
    "x-scheme-handler/https", "x-scheme-handler/vemlo-test", "application/pdf", "text/plain",
    "application/octet-stream", "inode/directory"];
  const apps = path.join(ctx.dataHome, "applications");
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(path.join(apps, "vemlo-test-handler.desktop"), [
    "[Desktop Entry]", "Type=Application", "Name=Test handler", `Exec=${recorder} %u`,
    `MimeType=${types.join(";")};`, "NoDisplay=true", ""].join("\n"));
  const config = path.join(ctx.home, "config");
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, "mimeapps.list"),
    ["[Default Applications]", ...types.map((t) => `${t}=vemlo-test-handler.desktop`), ""].join("\n"));
}

function makeSession(ctx, opts, servers, certificate, results) {
  const reports = [];
  const waiters = [];
  const arrive = (body, info) => {
    reports.push({ body, info });
    for (const waiter of [...waiters]) waiter();
  };
  ctx.onReport = arrive;
  const run = (...cmd) => spawnSync(cmd[0], cmd.slice(1), { env: ctx.env, encoding: "utf8" });
  let seen = 0;

  const s = {
    ctx,
    servers,
    reports,
    sleep,
    check(name, ok, detail) {
      results.push({ name, ok: ok === true, detail });
      return ok === true;
    },
    url(page, host = "app.vemlo.ir") {
      return `https://${host}/${page.replace(/^\//, "")}`;
    },
    async until(predicate, ms = 10000, step = 100) {
      const end = Date.now() + ms;
      for (;;) {
        const value = await predicate();
        if (value) return value;
        if (Date.now() > end) return undefined;
        await sleep(step);
      }
    },
    // The next report (page POST or --eval probe) after those already taken,
    // optionally the next that fits `accept`; undefined after `ms`.
    async next(accept = () => true, ms = 10000) {
      const end = Date.now() + ms;
      for (;;) {
        while (seen < reports.length) {
          const report = reports[seen++];
          if (accept(report.body, report.info)) return report.body;
        }
        const left = end - Date.now();
        if (left <= 0) return undefined;
        await new Promise((resolve) => {
          const wake = () => {
            waiters.splice(waiters.indexOf(wake), 1);
            clearTimeout(timer);
            resolve();
          };
          const timer = setTimeout(wake, left);
          waiters.push(wake);
        });
      }
    },
    // Starts the program on `url`; resolves once its window is on screen.
    async start(url, { env = {}, evalFile } = {}) {
      const args = ["--url", url, "--label", "main", "--proxy", servers.proxyUrl, "--cert", certificate.cert];
      for (const host of TRUSTED_HOSTS) args.push("--trust-host", host);
      if (evalFile) args.push("--eval", path.resolve(path.dirname(opts.scenario), evalFile));
      const child = spawn(opts.harness, args, { env: { ...ctx.env, ...env }, cwd: ctx.home, detached: true,
        stdio: ["ignore", "pipe", "pipe"] });
      const program = { child, pid: child.pid, stderr: "", exit: null };
      program.exited = new Promise((resolve) => {
        child.on("exit", (code, signal) => {
          program.exit = { code, signal };
          resolve(program.exit);
        });
        child.on("error", (error) => {
          program.exit = { code: -1, signal: null, error: String(error) };
          resolve(program.exit);
        });
      });
      let pending = "";
      child.stdout.on("data", (chunk) => {
        pending += chunk;
        let newline;
        while ((newline = pending.indexOf("\n")) >= 0) {
          const line = pending.slice(0, newline);
          pending = pending.slice(newline + 1);
          if (line.startsWith("VEMLO-TEST-REPORT ")) {
            try {
              arrive(JSON.parse(line.slice(18)), { scheme: "probe" });
            } catch {
              // not a report
            }
          }
        }
      });
      child.stderr.on("data", (chunk) => { program.stderr += chunk; });
      ctx.programs.push(program);
      const windows = await s.until(() => { const w = s.windows(program); return w.length ? w : null; }, 20000);
      program.window = windows ? windows[0] : null;
      if (program.window) run("xdotool", "windowactivate", "--sync", program.window);
      return program;
    },
    windows(program) {
      // A window closing during the search ends xdotool with BadWindow; search again.
      let found;
      for (let i = 0; i < 5; i++) {
        found = run("xdotool", "search", "--onlyvisible", "--pid", String(program.pid));
        if (!/X Error/.test(found.stderr || "")) break;
      }
      return (found.stdout || "").split(/\s+/).filter(Boolean);
    },
    prop(window, name) {
      return run("xprop", "-id", window, name).stdout || "";
    },
    activate(window) {
      run("xdotool", "windowactivate", "--sync", window);
    },
    // Keys by X keysym names, e.g. "ctrl+plus", "F5", "alt+Left".
    key(window, ...keys) {
      s.activate(window);
      run("xdotool", "key", "--delay", "60", ...keys);
    },
    type(window, text) {
      s.activate(window);
      run("xdotool", "type", "--delay", "80", text);
    },
    click(window, x, y, button = 1) {
      s.activate(window);
      run("xdotool", "mousemove", "--window", window, String(x), String(y), "click", String(button));
    },
    // Right-clicks at x, y and resolves once the context menu is on screen
    // (one more window of the program) and has had a moment to take the
    // keyboard; false when no menu came.
    async contextMenu(program, window, x, y) {
      const before = s.windows(program).length;
      s.click(window, x, y, 3);
      const shown = await s.until(() => s.windows(program).length > before, 10000, 50);
      await sleep(200);
      return !!shown;
    },
    scroll(window, up, { ctrl = false } = {}) {
      s.activate(window);
      const cmd = ["xdotool"];
      if (ctrl) cmd.push("keydown", "ctrl");
      cmd.push("click", up ? "4" : "5");
      if (ctrl) cmd.push("keyup", "ctrl");
      run(...cmd);
    },
    desktopLog() {
      return fs.existsSync(ctx.desktopLog) ? fs.readFileSync(ctx.desktopLog, "utf8").split("\n").filter(Boolean) : [];
    },
    // The program's web processes: its descendants of that name (a sandbox
    // may stand between), found through /proc.
    webProcesses(program) {
      const parent = new Map();
      const name = new Map();
      for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
          const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
          name.set(Number(entry), stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
          parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
        } catch {
          // gone meanwhile
        }
      }
      const descends = (pid) => {
        for (let p = parent.get(pid); p && p > 1; p = parent.get(p)) if (p === program.pid) return true;
        return false;
      };
      return [...name].filter(([pid, comm]) => comm.startsWith("WebKitWebProces") && descends(pid)).map(([pid]) => pid);
    },
    async ends(program, ms = 10000) {
      return Promise.race([program.exited, sleep(ms).then(() => null)]);
    },
    async stop(program) {
      if (program.exit) return;
      try {
        process.kill(-program.pid, "SIGTERM");
      } catch {
        // gone
      }
      if (!(await s.ends(program, 3000))) {
        try {
          process.kill(-program.pid, "SIGKILL");
        } catch {
          // gone
        }
        await program.exited;
      }
    },
  };
  return s;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  opts.harness = path.resolve(opts.harness);
  for (const tool of ["Xvfb", "openbox", "xdotool", "xprop", "openssl"]) {
    if (!have(tool)) {
      console.log(`SKIP: ${tool} is not installed`);
      return SKIP;
    }
  }
  const name = path.basename(opts.scenario, ".mjs");
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `vemlo-window-${name}-`));
  const ctx = {
    root,
    home: path.join(root, "home"),
    dataHome: path.join(root, "home", "data"),
    runtimeDir: path.join(root, "runtime"),
    tmpDir: path.join(root, "tmp"),
    desktopLog: path.join(root, "desktop.log"),
    harness: opts.harness,
    programs: [],
  };
  for (const dir of [ctx.home, ctx.runtimeDir, ctx.tmpDir, path.join(root, "cert")]) fs.mkdirSync(dir, { mode: 0o700 });
  installDesktopHandler(ctx);
  const scenario = await import(pathToFileURL(path.resolve(opts.scenario)).href);
  const certificate = makeCertificate(path.join(root, "cert"));
  const display = await startDisplay(root);

  const env = { ...process.env };
  for (const key of ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
    "no_proxy", "NO_PROXY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"]) delete env[key];
  Object.assign(env, {
    DISPLAY: display.display,
    HOME: ctx.home,
    XDG_DATA_HOME: ctx.dataHome,
    XDG_DATA_DIRS: "/usr/share",
    XDG_CONFIG_HOME: path.join(ctx.home, "config"),
    XDG_CACHE_HOME: path.join(ctx.home, "cache"),
    XDG_RUNTIME_DIR: ctx.runtimeDir,
    TMPDIR: ctx.tmpDir,
    VEMLO_TEST_DIR: root,
    LC_ALL: "C.UTF-8",
    NO_AT_BRIDGE: "1",
    GTK_USE_PORTAL: "0",
  });
  ctx.env = env;

  const results = [];
  let session;
  const servers = await startServers({
    pagesDir: opts.pages,
    certificate,
    hooks: {
      onReport: (body, info) => ctx.onReport?.(body, info),
      onLog: (text, info) => console.log(`page log (${info.host}): ${text}`),
      route: (req, res, info, url) => scenario.route?.(req, res, info, url, session),
    },
  });
  session = makeSession(ctx, opts, servers, certificate, results);
  try {
    await Promise.race([
      scenario.default(session),
      sleep(opts.timeout * 1000).then(() => { throw new Error(`scenario did not finish within ${opts.timeout} s`); }),
    ]);
  } catch (error) {
    results.push({ name: `scenario ${name} ran to the end`, ok: false, detail: error.stack || String(error) });
  } finally {
    for (const program of ctx.programs) await session.stop(program);
    await servers.close();
    display.stop();
  }

  let failed = results.length === 0;
  for (const result of results) {
    if (!result.ok) failed = true;
    const detail = typeof result.detail === "string" ? result.detail : JSON.stringify(result.detail);
    console.log(`${result.ok ? "ok  " : "FAIL"} ${result.name}${!result.ok && result.detail !== undefined ? `: ${detail}` : ""}`);
  }
  if (failed) {
    for (const program of ctx.programs) {
      const tail = program.stderr.split("\n").slice(-40).join("\n");
      if (tail.trim()) console.log(`--- program ${program.pid} stderr (tail) ---\n${tail}`);
    }
  }
  console.log(`${name}: ${failed ? "FAILED" : "passed"} (${results.filter((r) => r.ok).length}/${results.length} checks)`);
  if (failed && process.env.VEMLO_KEEP_TEST_DIR) console.log(`kept ${root}`);
  else fs.rmSync(root, { recursive: true, force: true });
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
