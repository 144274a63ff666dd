// Several runs of the test shell against one set of test servers: one after
// another on the same home, or side by side. For scenarios that one run of
// run.mjs can't show: data that must outlive a restart, two instances at once.
//
//   const session = await openSession({ harness, pages, name });
//   const home = session.home("case");             // a private HOME and XDG dirs
//   const a = session.launch(home, { page: "x.html" });
//   const body = await a.report;                   // the page's first report
//   await a.close();                               // closes the window; resolves to the exit
//   await b.exited;                                // { code, signal } of a program that ends itself
//   session.check("name", ok, detail);
//   process.exit(await session.finish());
//
// Each instance runs with --close-on-input and --print-notices: a.notices holds
// the shell's notices above the page, a.stderr what it wrote.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { reapGroup } from "./after-exit.mjs";
import { makeCertificate, startServers, TRUSTED_HOSTS } from "./server.mjs";

export const SKIP = 77;

export function haveProgram(name) {
  return spawnSync("sh", ["-c", `command -v ${name}`], { stdio: "ignore" }).status === 0;
}

export function parseArgs(argv) {
  const opts = {};
  for (let i = 0; i < argv.length; i += 2) opts[argv[i].replace(/^--/, "")] = argv[i + 1];
  for (const required of ["harness", "pages", "name"]) {
    if (!opts[required]) throw new Error(`--${required} is required`);
  }
  // Instances run in their own home.
  opts.harness = path.resolve(opts.harness);
  opts.pages = path.resolve(opts.pages);
  return opts;
}

export async function openSession({ harness, pages, name }) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `vemlo-engine-${name.replace(/[^\w.-]/g, "_")}-`));
  fs.mkdirSync(path.join(root, "cert"));
  const certificate = makeCertificate(path.join(root, "cert"));
  const results = [];
  const instances = [];
  // Reports go to the oldest instance still waiting for one; scenarios start
  // the next instance only after the last has reported.
  const waiting = [];
  const routes = [];
  const servers = await startServers({
    pagesDir: pages,
    certificate,
    hooks: {
      onReport: (body) => waiting.shift()?.(body),
      onLog: (text) => console.log(`page log: ${text}`),
      route: async (req, res, info, url) => {
        for (const route of routes) if (await route(req, res, info, url)) return true;
        return false;
      },
    },
  });

  const session = {
    root,
    servers,
    results,
    route(fn) {
      routes.push(fn);
    },
    home(label) {
      const base = path.join(root, label);
      const home = { base, dir: path.join(base, "home"), dataHome: path.join(base, "home", "data") };
      home.dataDir = path.join(home.dataHome, "io.vemlo.desktop.legislation");
      for (const dir of [home.dir, path.join(base, "runtime"), path.join(base, "tmp")]) {
        fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
      }
      const env = { ...process.env };
      for (const key of ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
        "no_proxy", "NO_PROXY", "WAYLAND_DISPLAY"]) delete env[key];
      Object.assign(env, {
        HOME: home.dir,
        XDG_DATA_HOME: home.dataHome,
        XDG_CONFIG_HOME: path.join(home.dir, "config"),
        XDG_CACHE_HOME: path.join(home.dir, "cache"),
        XDG_RUNTIME_DIR: path.join(base, "runtime"),
        TMPDIR: path.join(base, "tmp"),
        VEMLO_TEST_DIR: base,
        LC_ALL: "C.UTF-8",
        NO_AT_BRIDGE: "1",
      });
      home.env = env;
      return home;
    },
    // expectReport false: the program is expected to end before any page reports.
    launch(home, { page, host = "app.vemlo.ir", timeout = 30, env = {}, program = harness, extraArgs = [],
      expectReport = true }) {
      const url = `https://${host}/${page.replace(/^\//, "")}`;
      const args = ["--url", url, "--proxy", servers.proxyUrl, "--cert", certificate.cert,
        "--close-on-input", "--print-notices", ...extraArgs];
      for (const trusted of TRUSTED_HOSTS) args.push("--trust-host", trusted);
      const child = spawn(program, args, { env: { ...home.env, ...env }, cwd: home.dir, detached: true,
        stdio: ["pipe", "pipe", "pipe"] });
      const instance = { child, url, stdout: "", stderr: "", notices: [], exit: null };
      instance.exited = new Promise((resolve) => {
        child.on("exit", (code, signal) => resolve((instance.exit = { code, signal })));
        child.on("error", (error) => resolve((instance.exit = { code: -1, signal: null, error: String(error) })));
      });
      let pending = "";
      child.stdout.on("data", (chunk) => {
        instance.stdout += chunk;
        pending += chunk;
        let newline;
        while ((newline = pending.indexOf("\n")) >= 0) {
          const line = pending.slice(0, newline);
          pending = pending.slice(newline + 1);
          if (line.startsWith("VEMLO-TEST-NOTICE ")) instance.notices.push(JSON.parse(line.slice(18)));
        }
      });
      child.stderr.on("data", (chunk) => { instance.stderr += chunk; });
      child.stdin.on("error", () => {});
      let resolver;
      const report = new Promise((resolve) => {
        resolver = resolve;
        if (expectReport) waiting.push(resolve);
      });
      const deadline = (ms, what) => new Promise((resolve) => setTimeout(() => resolve({ timeout: what }), ms));
      instance.report = Promise.race([report, deadline(timeout * 1000, "report"), instance.exited.then(() => ({ exited: true }))])
        .then((body) => {
          if (body && (body.timeout || body.exited)) {
            const at = waiting.indexOf(resolver);
            if (at >= 0) waiting.splice(at, 1);
            return { checks: [{ name: `${url} reported`, ok: false, detail: body.timeout ? "no report in time" : "the program ended first" }] };
          }
          return body;
        });
      // Ends the program the way the window's close button does; kills it if it won't go.
      // Resolves once its web and network processes have finished as well, so
      // that its files are final.
      instance.close = async (ms = 15000) => {
        if (!instance.exit) child.stdin.end("close\n");
        const outcome = await Promise.race([instance.exited, deadline(ms, "exit")]);
        if (outcome.timeout) await instance.kill();
        await reapGroup(child.pid);
        return instance.exit;
      };
      instance.kill = async () => {
        if (!instance.exit) {
          try {
            process.kill(-child.pid, "SIGKILL");
          } catch {
            // gone already
          }
          await instance.exited;
        }
      };
      instances.push(instance);
      return instance;
    },
    check(name, ok, detail) {
      results.push({ name, ok: ok === true, detail });
      return ok === true;
    },
    // The page's own checks, each prefixed with `label`.
    pageChecks(label, body) {
      for (const c of (body && body.checks) || []) results.push({ ...c, name: `${label}: ${c.name}`, ok: c.ok === true });
    },
    async finish() {
      for (const instance of instances) await instance.kill();
      // Web and network processes of killed instances go with their group.
      for (const instance of instances) {
        try {
          process.kill(-instance.child.pid, "SIGKILL");
        } catch {
          // gone already
        }
      }
      await servers.close();
      let failed = results.length === 0;
      for (const r of results) {
        if (!r.ok) failed = true;
        const detail = !r.ok && r.detail !== undefined ? `: ${typeof r.detail === "string" ? r.detail : JSON.stringify(r.detail)}` : "";
        console.log(`${r.ok ? "ok  " : "FAIL"} ${r.name}${detail}`);
      }
      if (failed) {
        for (const instance of instances) {
          const tail = instance.stderr.split("\n").slice(-30).join("\n").trim();
          if (tail) console.log(`--- stderr of ${instance.url} ---\n${tail}`);
        }
      }
      console.log(`${name}: ${failed ? "FAILED" : "passed"} (${results.filter((r) => r.ok).length}/${results.length} checks)`);
      if (failed && process.env.VEMLO_KEEP_TEST_DIR) console.log(`kept ${root}`);
      else fs.rmSync(root, { recursive: true, force: true });
      return failed ? 1 : 0;
    },
  };
  return session;
}

// Runs `scenario(session, opts)` with the usual command line and exit codes.
export async function runScenario(scenario) {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(error.message);
    process.exit(2);
  }
  if (!haveProgram("openssl")) {
    console.log(`SKIP ${opts.name}: openssl is not installed`);
    process.exit(SKIP);
  }
  const session = await openSession(opts);
  try {
    await scenario(session, opts);
  } catch (error) {
    session.check("scenario ran through", false, error.stack || String(error));
  }
  process.exit(await session.finish());
}
