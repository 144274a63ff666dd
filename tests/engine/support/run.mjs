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
//        pid, report, reports, logs, stdout, stderr, exit: { code, signal, at } }
// (exit.at: Date.now() when the program's exit was seen; the checks run
// later, once its web and network processes have ended too).
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { reapGroup } from "./after-exit.mjs";
import {
  exitOf, exitWith, harnessArgs, makeRoot, missingProgram, onLines, parseArgs, printTail, programHome, removeRoot,
  report, SKIP, timeout,
} from "./runner.mjs";
import { makeCertificate, startServers } from "./server.mjs";

const REPORT_MARKER = "VEMLO-TEST-REPORT ";

function options(argv) {
  const opts = parseArgs(argv, {
    required: ["harness", "pages", "name"],
    flags: ["placeholder", "no-report", "keep"],
    lists: ["env"],
    defaults: { scheme: "https", host: "app.vemlo.ir", timeout: 30, label: "main" },
  });
  if (!opts.page && !opts.url && !opts.placeholder) throw new Error("one of --page, --url, --placeholder is required");
  opts.timeout = Number(opts.timeout);
  return opts;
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

// The program's environment: the private home's, the stubs first on PATH,
// then the test's own --env pairs.
function programEnv(env, ctx, opts) {
  if (ctx.stubDir) env.PATH = `${ctx.stubDir}:${env.PATH}`;
  for (const pair of opts.env) {
    const eq = pair.indexOf("=");
    env[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  return env;
}

// Starts the test shell; reports it prints on stdout count as the page's.
function startProgram(ctx, opts, certificate, onReport) {
  const args = harnessArgs({ url: ctx.url, label: opts.label, servers: ctx.servers, certificate });
  if (opts.eval) args.push("--eval", path.resolve(opts.eval));
  // A before() hook may add options of the test shell.
  args.push(...(ctx.harnessArgs || []));
  console.log(`${opts.name}: ${ctx.url === "" ? "(placeholder page)" : ctx.url} in window "${opts.label}"`);
  const child = spawn(opts.harness, args, { env: ctx.env, cwd: ctx.home, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  ctx.pid = child.pid;
  const exited = exitOf(child, ctx);
  child.stdout.on("data", (chunk) => { ctx.stdout += chunk; });
  onLines(child.stdout, (line) => {
    if (!line.startsWith(REPORT_MARKER)) return;
    let body;
    try {
      body = JSON.parse(line.slice(REPORT_MARKER.length));
    } catch (error) {
      body = { checks: [{ name: "report", ok: false, detail: `not JSON: ${error.message}` }] };
    }
    onReport(body, { scheme: "stdout" });
  });
  child.stderr.on("data", (chunk) => { ctx.stderr += chunk; });
  return { child, exited };
}

// Waits for what the test waits for: the report, the exit, or both. The
// program ending before the report arrives ends the wait as well, unless it is
// meant to end. Answers the checks this wait makes.
async function awaitOutcome(ctx, opts, reported, exited) {
  const expectExit = opts["expect-exit"];
  const waitsForExit = expectExit !== undefined || opts["no-report"];
  const wanted = [...(opts["no-report"] ? [] : [reported]), ...(waitsForExit ? [exited] : [])];
  const early = waitsForExit ? new Promise(() => {}) : exited.then(() => "exited");
  const outcome = await Promise.race([Promise.all(wanted).then(() => "done"), timeout(opts.timeout * 1000), early]);

  const results = [];
  if (outcome === "timeout") {
    results.push({ name: "finished in time", ok: false,
      detail: `no ${ctx.report ? "exit" : "report"} within ${opts.timeout} s (program ${describeExit(ctx.exit)})` });
  } else if (outcome === "exited" && !ctx.report) {
    results.push({ name: "program kept running", ok: false, detail: `it ended before the page reported: ${describeExit(ctx.exit)}` });
  }
  if (expectExit !== undefined && ctx.exit) {
    results.push({ name: `program ends with ${expectExit}`, ok: exitMatches(expectExit, ctx.exit), detail: describeExit(ctx.exit) });
  }
  return results;
}

// Ends the program and everything it started (web and network processes);
// when it ended by itself, those still finish their work before checks read
// its files.
async function endProgram(child, exited) {
  if (child.exitCode === null && child.signalCode === null) {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
    if ((await Promise.race([exited, timeout(3000)])) === "timeout") {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
      await exited;
    }
  }
  if (!(await reapGroup(child.pid))) console.log("engine processes still ran 10 s after the program ended; killed");
}

// The page's checks, and whether its report came from the page that was
// opened rather than from wherever it may have ended up, only once.
function reportChecks(ctx) {
  if (!ctx.report) return [];
  const results = [];
  const from = ctx.reports[0].info;
  if (ctx.url && from.scheme !== "stdout") {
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
  return results;
}

async function moduleChecks(ctx, opts, checkModule) {
  if (!checkModule.default) return [];
  try {
    return await checkModule.default(ctx);
  } catch (error) {
    return [{ name: `check ${path.basename(opts.check)}`, ok: false, detail: error.stack || String(error) }];
  }
}

// The test's private root, home and environment, its check module and its
// certificate; the servers come next.
async function prepare(opts) {
  const root = makeRoot("engine", opts.name);
  const ctx = { ...programHome(root), root, stubDir: opts["stub-dir"] ? path.resolve(opts["stub-dir"]) : null,
    reports: [], logs: [], stdout: "", stderr: "", exit: null };
  ctx.env = programEnv(ctx.env, ctx, opts);
  fs.mkdirSync(path.join(root, "cert"));
  const checkModule = opts.check ? await import(pathToFileURL(path.resolve(opts.check)).href) : {};
  return { ctx, checkModule, certificate: makeCertificate(path.join(root, "cert")) };
}

// Starts the servers for the test; `reported` resolves with the first report.
async function serve(ctx, opts, checkModule, certificate) {
  let settle;
  const reported = new Promise((resolve) => { settle = resolve; });
  const onReport = (body, info) => {
    ctx.reports.push({ body, info });
    if (ctx.reports.length === 1) {
      ctx.report = body;
      settle();
    }
  };
  ctx.servers = await startServers({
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
  ctx.url = pageUrl(opts, ctx.servers);
  return { reported, onReport };
}

async function main() {
  let opts;
  try {
    opts = options(process.argv.slice(2));
  } catch (error) {
    console.error(`run.mjs: ${error.message}`);
    return 2;
  }
  const missing = missingProgram(["openssl"]);
  if (missing) {
    console.log(`SKIP ${opts.name}: ${missing} is not installed`);
    return SKIP;
  }
  if (!fs.existsSync(opts.harness)) {
    console.error(`run.mjs: no test shell at ${opts.harness}`);
    return 2;
  }

  const { ctx, checkModule, certificate } = await prepare(opts);
  const { reported, onReport } = await serve(ctx, opts, checkModule, certificate);
  const results = [];
  try {
    // before() answers a reason text to skip the test (a tool it needs is missing).
    const skip = checkModule.before ? await checkModule.before(ctx) : undefined;
    if (typeof skip === "string") {
      console.log(`SKIP ${opts.name}: ${skip}`);
      removeRoot(ctx.root, false);
      return SKIP;
    }
    const { child, exited } = startProgram(ctx, opts, certificate, onReport);
    results.push(...(await awaitOutcome(ctx, opts, reported, exited)));
    // Late reports still arriving show as duplicates.
    if (ctx.report && !ctx.exit) await timeout(200);
    await endProgram(child, exited);
    results.push(...reportChecks(ctx), ...(await moduleChecks(ctx, opts, checkModule)));
  } finally {
    await ctx.servers.close();
  }

  const failed = report(opts.name, results);
  if (failed) printTail("program stderr (tail)", ctx.stderr, 60);
  if (opts.keep) process.env.VEMLO_KEEP_TEST_DIR ||= "1";
  removeRoot(ctx.root, failed);
  return failed ? 1 : 0;
}

exitWith(main);
