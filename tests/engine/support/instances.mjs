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
// the shell's notices above the page as they appeared, a.noticesGone those
// taken away, a.stderr what it wrote.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { reapGroup } from "./after-exit.mjs";
import {
  exitOf, harnessArgs, makeRoot, missingProgram, onLines, parseArgs, printTail, programHome, removeRoot, report,
  SKIP, timeout,
} from "./runner.mjs";
import { makeCertificate, startServers } from "./server.mjs";

export { SKIP };

const NOTICE_MARKER = "VEMLO-TEST-NOTICE ";
const NOTICE_GONE_MARKER = "VEMLO-TEST-NOTICE-GONE ";

// One running test shell. `waiting` is the session's queue of instances
// waiting for a report.
function startInstance({ program, url, home, env, extraArgs, timeoutSeconds, expectReport, servers, certificate,
  waiting }) {
  const args = [...harnessArgs({ url, servers, certificate }), "--close-on-input", "--print-notices", ...extraArgs];
  const child = spawn(program, args, { env: { ...home.env, ...env }, cwd: home.home, detached: true,
    stdio: ["pipe", "pipe", "pipe"] });
  const instance = { child, url, stdout: "", stderr: "", notices: [], noticesGone: [], exit: null };
  instance.exited = exitOf(child, instance);
  child.stdout.on("data", (chunk) => { instance.stdout += chunk; });
  onLines(child.stdout, (line) => {
    if (line.startsWith(NOTICE_MARKER)) instance.notices.push(JSON.parse(line.slice(NOTICE_MARKER.length)));
    if (line.startsWith(NOTICE_GONE_MARKER)) {
      instance.noticesGone.push(JSON.parse(line.slice(NOTICE_GONE_MARKER.length)));
    }
  });
  child.stderr.on("data", (chunk) => { instance.stderr += chunk; });
  child.stdin.on("error", () => {});

  let resolver;
  const reported = new Promise((resolve) => {
    resolver = resolve;
    if (expectReport) waiting.push(resolve);
  });
  const failed = (detail) => {
    const at = waiting.indexOf(resolver);
    if (at >= 0) waiting.splice(at, 1);
    return { checks: [{ name: `${url} reported`, ok: false, detail }] };
  };
  instance.report = Promise.race([reported, timeout(timeoutSeconds * 1000), instance.exited.then(() => "exited")])
    .then((body) => {
      if (body === "timeout") return failed("no report in time");
      if (body === "exited") return failed("the program ended first");
      return body;
    });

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
  // Ends the program the way the window's close button does; kills it if it
  // won't go. Resolves once its web and network processes have finished as
  // well, so that its files are final.
  instance.close = async (ms = 15000) => {
    if (!instance.exit) child.stdin.end("close\n");
    if ((await Promise.race([instance.exited, timeout(ms)])) === "timeout") await instance.kill();
    await instance.reap();
    return instance.exit;
  };
  // Waits for the rest of the program's group to finish (or kills it). Once
  // only: after that the group's number may be another program's.
  instance.reap = async () => {
    if (instance.reaped) return;
    instance.reaped = true;
    await reapGroup(child.pid);
  };
  return instance;
}

export async function openSession({ harness, pages, name }) {
  const root = makeRoot("engine", name);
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

  return {
    root,
    servers,
    results,
    route(fn) {
      routes.push(fn);
    },
    // A private HOME, XDG directories and TMPDIR under the session's root.
    home(label) {
      return programHome(path.join(root, label));
    },
    // expectReport false: the program is expected to end before any page reports.
    launch(home, { page, host = "app.vemlo.ir", timeout: timeoutSeconds = 30, env = {}, program = harness,
      extraArgs = [], expectReport = true }) {
      const url = `https://${host}/${page.replace(/^\//, "")}`;
      const instance = startInstance({ program, url, home, env, extraArgs, timeoutSeconds, expectReport, servers,
        certificate, waiting });
      instances.push(instance);
      return instance;
    },
    check(checkName, ok, detail) {
      results.push({ name: checkName, ok: ok === true, detail });
      return ok === true;
    },
    // The page's own checks, each prefixed with `label`.
    pageChecks(label, body) {
      for (const c of (body && body.checks) || []) results.push({ ...c, name: `${label}: ${c.name}`, ok: c.ok === true });
    },
    async finish() {
      for (const instance of instances) {
        await instance.kill();
        await instance.reap();
      }
      await servers.close();
      const failed = report(name, results);
      if (failed) for (const instance of instances) printTail(`stderr of ${instance.url}`, instance.stderr, 30);
      removeRoot(root, failed);
      return failed ? 1 : 0;
    },
  };
}

// Runs `scenario(session, opts)` with the usual command line and exit codes.
export async function runScenario(scenario) {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2), { required: ["harness", "pages", "name"] });
  } catch (error) {
    console.error(error.message);
    process.exit(2);
  }
  // Instances run in their own home.
  opts.harness = path.resolve(opts.harness);
  opts.pages = path.resolve(opts.pages);
  const missing = missingProgram(["openssl"]);
  if (missing) {
    console.log(`SKIP ${opts.name}: ${missing} is not installed`);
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
