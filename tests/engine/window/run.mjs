// Runs one desktop-behaviour scenario: the real program (the test shell) on a
// private X display with a window manager and a session bus (started by
// scripts/with-xvfb.sh --wm --session), real key and pointer events through
// XTest (xdotool), the test servers, and a desktop handler of the test's own
// that records every address the desktop is asked to open.
//
//   with-xvfb.sh --wm --session node run.mjs --harness BIN --pages DIR --scenario FILE.mjs [--timeout SECONDS]
//
// A scenario's default export gets `s` (see makeSession) and adds checks with
// s.check(name, ok, detail). Exit: 0 all passed, 1 a failure, 77 a tool is missing.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import {
  exitOf, exitWith, harnessArgs, makeRoot, missingProgram, onLines, parseArgs, printTail, programHome, removeRoot,
  report, SKIP, sleep, timeout,
} from "../support/runner.mjs";
import { makeCertificate, startServers } from "../support/server.mjs";

const REPORT_MARKER = "VEMLO-TEST-REPORT ";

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
    "x-scheme-handler/https", "x-scheme-handler/vemlo-test",
    // Handled here so that a scheme the shell must never hand over would show in the log.
    "x-scheme-handler/man", "x-scheme-handler/help", "x-scheme-handler/ghelp", "application/pdf", "text/plain",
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

// Polls `predicate` until it answers something truthy (which it resolves to),
// or resolves to undefined after `ms`.
async function until(predicate, ms = 10000, step = 100) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) return undefined;
    await sleep(step);
  }
}

// Reports of the pages and of --eval probes, taken one by one in arrival order.
function reportQueue() {
  const reports = [];
  const waiters = [];
  let seen = 0;
  return {
    reports,
    arrive(body, info) {
      reports.push({ body, info });
      for (const waiter of [...waiters]) waiter();
    },
    // The next report after those already taken, optionally the next that
    // fits `accept`; undefined after `ms`.
    async next(accept = () => true, ms = 10000) {
      const end = Date.now() + ms;
      for (;;) {
        while (seen < reports.length) {
          const { body, info } = reports[seen++];
          if (accept(body, info)) return body;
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
  };
}

// Windows, properties and input on the display, through xdotool and xprop.
function desktop(env) {
  const run = (...cmd) => spawnSync(cmd[0], cmd.slice(1), { env, encoding: "utf8" });
  const x = {
    windows(pid) {
      // A window closing during the search ends xdotool with BadWindow; search again.
      let found;
      for (let i = 0; i < 5; i++) {
        found = run("xdotool", "search", "--onlyvisible", "--pid", String(pid));
        if (!/X Error/.test(found.stderr || "")) break;
      }
      return (found.stdout || "").split(/\s+/).filter(Boolean);
    },
    prop: (window, name) => run("xprop", "-id", window, name).stdout || "",
    activate: (window) => run("xdotool", "windowactivate", "--sync", window),
    // Keys by X keysym names, e.g. "ctrl+plus", "F5", "alt+Left".
    key(window, ...keys) {
      x.activate(window);
      run("xdotool", "key", "--delay", "60", ...keys);
    },
    type(window, text) {
      x.activate(window);
      run("xdotool", "type", "--delay", "80", text);
    },
    click(window, left, top, button = 1) {
      x.activate(window);
      run("xdotool", "mousemove", "--window", window, String(left), String(top), "click", String(button));
    },
    scroll(window, up, { ctrl = false } = {}) {
      x.activate(window);
      const cmd = ["xdotool"];
      if (ctrl) cmd.push("keydown", "ctrl");
      cmd.push("click", up ? "4" : "5");
      if (ctrl) cmd.push("keyup", "ctrl");
      run(...cmd);
    },
  };
  return x;
}

// The program's web processes: its descendants of that name (a sandbox may
// stand between), found through /proc.
function webProcesses(pid) {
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
  const descends = (candidate) => {
    for (let p = parent.get(candidate); p && p > 1; p = parent.get(p)) if (p === pid) return true;
    return false;
  };
  return [...name].filter(([candidate, comm]) => comm.startsWith("WebKitWebProces") && descends(candidate))
    .map(([candidate]) => candidate);
}

function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // gone
  }
}

// Starts the test shell on `url`; resolves once its window is on screen, and
// activates it. Probe reports (--eval) on its stdout join the queue.
async function startProgram(ctx, opts, { servers, certificate, queue, x }, url, { env = {}, evalFile } = {}) {
  const args = harnessArgs({ url, servers, certificate });
  if (evalFile) args.push("--eval", path.resolve(path.dirname(opts.scenario), evalFile));
  const child = spawn(opts.harness, args, { env: { ...ctx.env, ...env }, cwd: ctx.home, detached: true,
    stdio: ["ignore", "pipe", "pipe"] });
  const program = { child, pid: child.pid, stderr: "", exit: null };
  program.exited = exitOf(child, program);
  onLines(child.stdout, (line) => {
    if (!line.startsWith(REPORT_MARKER)) return;
    try {
      queue.arrive(JSON.parse(line.slice(REPORT_MARKER.length)), { scheme: "probe" });
    } catch {
      // not a report
    }
  });
  child.stderr.on("data", (chunk) => { program.stderr += chunk; });
  ctx.programs.push(program);
  const windows = await until(() => { const w = x.windows(program.pid); return w.length ? w : null; }, 60000);
  program.window = windows ? windows[0] : null;
  if (program.window) x.activate(program.window);
  return program;
}

function makeSession(ctx, opts, servers, certificate, results) {
  const queue = reportQueue();
  ctx.onReport = queue.arrive;
  const x = desktop(ctx.env);

  const s = {
    ctx,
    servers,
    reports: queue.reports,
    next: queue.next,
    until,
    sleep,
    ...x,
    windows: (program) => x.windows(program.pid),
    webProcesses: (program) => webProcesses(program.pid),
    check(name, ok, detail) {
      results.push({ name, ok: ok === true, detail });
      return ok === true;
    },
    url(page, host = "app.vemlo.ir") {
      return `https://${host}/${page.replace(/^\//, "")}`;
    },
    // Starts the program on `url`; resolves once its window is on screen.
    start: (url, options) => startProgram(ctx, opts, { servers, certificate, queue, x }, url, options),
    // Right-clicks at x, y and resolves once the context menu is on screen
    // (one more window of the program) and has had a moment to take the
    // keyboard; false when no menu came.
    async contextMenu(program, window, left, top) {
      const before = x.windows(program.pid).length;
      x.click(window, left, top, 3);
      const shown = await until(() => x.windows(program.pid).length > before, 10000, 50);
      await sleep(200);
      return !!shown;
    },
    desktopLog() {
      return fs.existsSync(ctx.desktopLog) ? fs.readFileSync(ctx.desktopLog, "utf8").split("\n").filter(Boolean) : [];
    },
    async ends(program, ms = 10000) {
      return Promise.race([program.exited, timeout(ms).then(() => null)]);
    },
    async stop(program) {
      if (program.exit) return;
      signalGroup(program.pid, "SIGTERM");
      if (!(await s.ends(program, 3000))) {
        signalGroup(program.pid, "SIGKILL");
        await program.exited;
      }
    },
  };
  return s;
}

// The scenario, bounded by the test's time; a throw or the time running out is
// a failed check of its own.
async function runBounded(scenario, session, opts, name, results) {
  try {
    await Promise.race([
      scenario.default(session),
      timeout(opts.timeout * 1000).then(() => { throw new Error(`scenario did not finish within ${opts.timeout} s`); }),
    ]);
  } catch (error) {
    results.push({ name: `scenario ${name} ran to the end`, ok: false, detail: error.stack || String(error) });
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2), { required: ["harness", "pages", "scenario"], defaults: { timeout: 60 } });
  opts.timeout = Number(opts.timeout);
  opts.harness = path.resolve(opts.harness);
  const missing = missingProgram(["xdotool", "xprop", "openssl"]);
  if (missing) {
    console.log(`SKIP: ${missing} is not installed`);
    return SKIP;
  }
  if (!process.env.DISPLAY) throw new Error("no DISPLAY: run this under scripts/with-xvfb.sh --wm --session");
  const name = path.basename(opts.scenario, ".mjs");
  const root = makeRoot("window", name);
  // No portals: files and addresses go to the handler below. The session bus
  // is the test's own (with-xvfb.sh --session); without one, a desktop that
  // has dbus-launch would start a bus for the program.
  const ctx = { ...programHome(root, { XDG_DATA_DIRS: "/usr/share", GTK_USE_PORTAL: "0" }), root, desktopLog: path.join(root, "desktop.log"), harness: opts.harness,
  programs: [] };
  installDesktopHandler(ctx);
  const scenario = await import(pathToFileURL(path.resolve(opts.scenario)).href);
  fs.mkdirSync(path.join(root, "cert"));
  const certificate = makeCertificate(path.join(root, "cert"));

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
    await runBounded(scenario, session, opts, name, results);
  } finally {
    for (const program of ctx.programs) await session.stop(program);
    await servers.close();
  }

  const failed = report(name, results);
  if (failed) for (const program of ctx.programs) printTail(`program ${program.pid} stderr (tail)`, program.stderr, 40);
  removeRoot(root, failed);
  return failed ? 1 : 0;
}

exitWith(main);
