// Runs one engine test: starts the test servers, opens the page in the test
// shell (the real program with test network settings) under a private home,
// waits for the page's report (and/or the program's exit), prints every check
// by name and exits 0 (all passed), 1 (a failure) or 77 (skipped: a tool is
// missing).
//
//   node run.mjs --harness BIN --pages DIR --name NAME
//                [--page PATH] [--host HOST] [--scheme https|http] [--port N|server]
//                [--url URL | --placeholder] [--label LABEL] [--stub-dir DIR]
//                [--expect-exit N|SIGNAME] [--no-report] [--eval FILE]
//                [--check FILE.mjs] [--timeout SECONDS] [--env K=V]...
//
// A --check module may export:
//   before(ctx)         runs before the program starts (prepare files in ctx.home, ...;
//                       options pushed to ctx.harnessArgs go to the test shell);
//                       a text it answers skips the test (77) for that reason;
//   route(req, res, info, url)  answers extra server paths (return true when it did);
//   default check(ctx)  runs after the program has ended; returns a list of
//                       checks { name, ok, detail } (or throws).
// ctx: { root, home, env, dataHome, runtimeDir, tmpDir, stubDir, url, servers,
//        report, reports, logs, stdout, stderr, exit: { code, signal, at } }
// (exit.at: Date.now() when the program's exit was seen; the checks run
// later, once its web and network processes have ended too).
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { reapGroup } from "./after-exit.mjs";
import { makeCertificate, startServers, TRUSTED_HOSTS } from "./server.mjs";

const SKIP = 77;

function parseArgs(argv) {
  const opts = { env: [], scheme: "https", host: "app.vemlo.ir", timeout: 30, label: "main" };
  const flags = new Set(["placeholder", "no-report", "keep"]);
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (!arg.startsWith("--")) throw new Error(`unexpected argument ${arg}`);
    const key = arg.slice(2);
    if (flags.has(key)) {
      opts[key] = true;
      continue;
    }
    if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
    const value = argv[++i];
    if (key === "env") opts.env.push(value);
    else opts[key] = value;
  }
  for (const required of ["harness", "pages", "name"]) {
    if (!opts[required]) throw new Error(`--${required} is required`);
  }
  if (!opts.page && !opts.url && !opts.placeholder) throw new Error("one of --page, --url, --placeholder is required");
  opts.timeout = Number(opts.timeout);
  return opts;
}

function haveProgram(name) {
  return spawnSync("sh", ["-c", `command -v ${name}`], { stdio: "ignore" }).status === 0;
}

function pageUrl(opts, servers) {
  if (opts.placeholder) return "";
  if (opts.url !== undefined) return opts.url;
  let port = "";
  if (opts.port === "server") port = `:${opts.scheme === "https" ? servers.httpsPort : servers.httpPort}`;
  else if (opts.port) port = `:${opts.port}`;
  return `${opts.scheme}://${opts.host}${port}/${opts.page.replace(/^\//, "")}`;
}

function describeExit(exit) {
  if (!exit) return "still running";
  return exit.signal ? `killed by ${exit.signal}` : `exit status ${exit.code}`;
}

function exitMatches(expected, exit) {
  if (!exit) return false;
  if (/^SIG[A-Z]+$/.test(expected)) return exit.signal === expected;
  return exit.signal === null && exit.code === Number(expected);
}

// Ends the program and everything it started (web and network processes);
// when it ended by itself, those still finish their work before checks read
// its files.
async function killGroup(child, exited) {
  if (child.exitCode === null && child.signalCode === null) {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
    const timer = new Promise((resolve) => setTimeout(resolve, 3000));
    if ((await Promise.race([exited.then(() => "exited"), timer])) !== "exited") {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
      await exited;
    }
  }
  return reapGroup(child.pid);
}

async function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`run.mjs: ${error.message}`);
    return 2;
  }
  for (const tool of ["openssl"]) {
    if (!haveProgram(tool)) {
      console.log(`SKIP ${opts.name}: ${tool} is not installed`);
      return SKIP;
    }
  }
  if (!fs.existsSync(opts.harness)) {
    console.error(`run.mjs: no test shell at ${opts.harness}`);
    return 2;
  }

  const root = fs.mkdtempSync(path.join(os.tmpdir(), `vemlo-engine-${opts.name.replace(/[^\w.-]/g, "_")}-`));
  const ctx = {
    root,
    home: path.join(root, "home"),
    dataHome: path.join(root, "home", "data"),
    runtimeDir: path.join(root, "runtime"),
    tmpDir: path.join(root, "tmp"),
    stubDir: opts["stub-dir"] ? path.resolve(opts["stub-dir"]) : null,
    reports: [],
    logs: [],
    stdout: "",
    stderr: "",
    exit: null,
  };
  for (const dir of [ctx.home, ctx.runtimeDir, ctx.tmpDir, path.join(root, "cert")]) fs.mkdirSync(dir, { mode: 0o700 });

  const checkModule = opts.check ? await import(pathToFileURL(path.resolve(opts.check)).href) : {};
  const certificate = makeCertificate(path.join(root, "cert"));

  let settle;
  const reported = new Promise((resolve) => { settle = resolve; });
  const onReport = (body, info) => {
    ctx.reports.push({ body, info });
    if (ctx.reports.length === 1) {
      ctx.report = body;
      settle();
    }
  };
  const servers = await startServers({
    pagesDir: opts.pages,
    certificate,
    hooks: {
      onReport,
      onLog: (text, info) => {
        ctx.logs.push(text);
        console.log(`page log (${info.scheme}://${info.host}): ${text}`);
      },
      route: checkModule.route ? (req, res, info, url) => checkModule.route(req, res, info, url, ctx) : undefined,
    },
  });
  ctx.servers = servers;
  ctx.url = pageUrl(opts, servers);

  let failed = false;
  const results = [];
  try {
    // before() answers a reason text to skip the test (a tool it needs is missing).
    const skip = checkModule.before ? await checkModule.before(ctx) : undefined;
    if (typeof skip === "string") {
      console.log(`SKIP ${opts.name}: ${skip}`);
      fs.rmSync(root, { recursive: true, force: true });
      return SKIP;
    }

    const env = { ...process.env };
    for (const name of ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
      "no_proxy", "NO_PROXY", "WAYLAND_DISPLAY"]) delete env[name];
    Object.assign(env, {
      HOME: ctx.home,
      XDG_DATA_HOME: ctx.dataHome,
      XDG_CONFIG_HOME: path.join(ctx.home, "config"),
      XDG_CACHE_HOME: path.join(ctx.home, "cache"),
      XDG_RUNTIME_DIR: ctx.runtimeDir,
      TMPDIR: ctx.tmpDir,
      VEMLO_TEST_DIR: root,
      LC_ALL: "C.UTF-8",
      // No accessibility bus here; without this the toolkit waits for one.
      NO_AT_BRIDGE: "1",
    });
    ctx.env = env;
    if (ctx.stubDir) env.PATH = `${ctx.stubDir}:${env.PATH}`;
    for (const pair of opts.env) {
      const eq = pair.indexOf("=");
      env[pair.slice(0, eq)] = pair.slice(eq + 1);
    }

    const args = ["--url", ctx.url, "--label", opts.label, "--proxy", servers.proxyUrl, "--cert", certificate.cert];
    for (const host of TRUSTED_HOSTS) args.push("--trust-host", host);
    if (opts.eval) args.push("--eval", path.resolve(opts.eval));
    // A before() hook may add options of the test shell.
    args.push(...(ctx.harnessArgs || []));

    console.log(`${opts.name}: ${ctx.url === "" ? "(placeholder page)" : ctx.url} in window "${opts.label}"`);
    const child = spawn(opts.harness, args, { env, cwd: ctx.home, detached: true, stdio: ["ignore", "pipe", "pipe"] });
    const exited = new Promise((resolve) => {
      child.on("exit", (code, signal) => {
        ctx.exit = { code, signal, at: Date.now() };
        resolve();
      });
      child.on("error", (error) => {
        ctx.exit = { code: -1, signal: null, error: String(error) };
        resolve();
      });
    });
    let pendingLine = "";
    child.stdout.on("data", (chunk) => {
      ctx.stdout += chunk;
      pendingLine += chunk;
      let newline;
      while ((newline = pendingLine.indexOf("\n")) >= 0) {
        const line = pendingLine.slice(0, newline);
        pendingLine = pendingLine.slice(newline + 1);
        const marker = "VEMLO-TEST-REPORT ";
        if (line.startsWith(marker)) {
          let body;
          try {
            body = JSON.parse(line.slice(marker.length));
          } catch (error) {
            body = { checks: [{ name: "report", ok: false, detail: `not JSON: ${error.message}` }] };
          }
          onReport(body, { scheme: "stdout" });
        }
      }
    });
    child.stderr.on("data", (chunk) => { ctx.stderr += chunk; });

    const deadline = new Promise((resolve) => setTimeout(() => resolve("timeout"), opts.timeout * 1000));
    const expectExit = opts["expect-exit"];
    const wanted = [];
    if (!opts["no-report"]) wanted.push(reported);
    if (expectExit !== undefined || opts["no-report"]) wanted.push(exited);
    // The program ending before the report arrives ends the wait as well.
    const early = opts["no-report"] || expectExit !== undefined ? new Promise(() => {}) : exited.then(() => "exited");
    const outcome = await Promise.race([Promise.all(wanted).then(() => "done"), deadline, early]);

    if (outcome === "timeout") {
      results.push({ name: "finished in time", ok: false,
        detail: `no ${ctx.report ? "exit" : "report"} within ${opts.timeout} s (program ${describeExit(ctx.exit)})` });
    } else if (outcome === "exited" && !ctx.report) {
      results.push({ name: "program kept running", ok: false, detail: `it ended before the page reported: ${describeExit(ctx.exit)}` });
    }
    if (expectExit !== undefined && ctx.exit) {
      results.push({ name: `program ends with ${expectExit}`, ok: exitMatches(expectExit, ctx.exit), detail: describeExit(ctx.exit) });
    }
    // Give late reports a moment so duplicates are noticed.
    if (ctx.report && !ctx.exit) await new Promise((resolve) => setTimeout(resolve, 200));
    if (!(await killGroup(child, exited))) console.log("engine processes still ran 10 s after the program ended; killed");

    if (ctx.report) {
      const from = ctx.reports[0].info;
      if (ctx.url && from.scheme !== "stdout") {
        // The report must come from the page that was opened, not from wherever it may have ended up.
        const opened = new URL(ctx.url);
        const origin = `${from.scheme}://${from.host}${from.port ? `:${from.port}` : ""}`;
        results.push({ name: `report from ${opened.origin}`, ok: origin === opened.origin, detail: origin });
      }
      const checks = Array.isArray(ctx.report.checks) ? ctx.report.checks : [];
      if (checks.length === 0) results.push({ name: "page report", ok: false, detail: "the report holds no checks" });
      results.push(...checks);
      if (ctx.reports.length > 1 && !ctx.report.allowMore) {
        results.push({ name: "one report", ok: false, detail: `${ctx.reports.length} reports arrived` });
      }
    }
    if (checkModule.default) {
      try {
        results.push(...(await checkModule.default(ctx)));
      } catch (error) {
        results.push({ name: `check ${path.basename(opts.check)}`, ok: false, detail: error.stack || String(error) });
      }
    }
  } finally {
    await servers.close();
  }

  for (const result of results) {
    const ok = result.ok === true;
    if (!ok) failed = true;
    console.log(`${ok ? "ok  " : "FAIL"} ${result.name}${!ok && result.detail !== undefined ? `: ${typeof result.detail === "string" ? result.detail : JSON.stringify(result.detail)}` : ""}`);
  }
  if (results.length === 0) failed = true;
  if (failed) {
    const tail = ctx.stderr.split("\n").slice(-60).join("\n");
    if (tail.trim()) console.log(`--- program stderr (tail) ---\n${tail}`);
  }
  console.log(`${opts.name}: ${failed ? "FAILED" : "passed"} (${results.filter((r) => r.ok === true).length}/${results.length} checks)`);
  if (failed && (opts.keep || process.env.VEMLO_KEEP_TEST_DIR)) {
    console.log(`kept ${root}`);
  } else {
    fs.rmSync(root, { recursive: true, force: true });
  }
  return failed ? 1 : 0;
}

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error.stack || String(error));
    process.exit(1);
  });
