// What every runner of the test shell shares: its command line, the skip
// code, the private environment the program runs in, the options that point
// it at the test servers, reading its output by lines, and the closing report.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { TRUSTED_HOSTS } from "./server.mjs";

// CTest's SKIP_RETURN_CODE for every test of these runners.
export const SKIP = 77;

export const IDENTIFIER = "io.vemlo.desktop.legislation";

// `--name value` pairs into an object. `flags` take no value, `lists` may be
// given several times (collected in order), `required` must be there.
export function parseArgs(argv, { required = [], flags = [], lists = [], defaults = {} } = {}) {
  const opts = { ...defaults };
  for (const list of lists) opts[list] = [];
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (!arg.startsWith("--")) throw new Error(`unexpected argument ${arg}`);
    const key = arg.slice(2);
    if (flags.includes(key)) {
      opts[key] = true;
      continue;
    }
    if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
    const value = argv[++i];
    if (lists.includes(key)) opts[key].push(value);
    else opts[key] = value;
  }
  for (const name of required) {
    if (opts[name] === undefined) throw new Error(`--${name} is required`);
  }
  return opts;
}

export function haveProgram(name) {
  return spawnSync("sh", ["-c", 'command -v "$1"', "sh", name], { stdio: "ignore" }).status === 0;
}

// The first of `programs` that is not installed, or undefined.
export function missingProgram(programs) {
  return programs.find((name) => !haveProgram(name));
}

// A scratch directory for one run of a test, named after it.
export function makeRoot(kind, name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `vemlo-${kind}-${name.replace(/[^\w.-]/g, "_")}-`));
}

// Removes a run's scratch directory, or keeps a failed one when asked to.
export function removeRoot(root, failed) {
  if (failed && process.env.VEMLO_KEEP_TEST_DIR) console.log(`kept ${root}`);
  else fs.rmSync(root, { recursive: true, force: true });
}

const PROXY_VARIABLES = ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
  "no_proxy", "NO_PROXY"];

// A private home under `base` for the test shell, and the environment it runs
// in there: its own HOME, XDG directories and TMPDIR, no proxy but the test
// servers', no accessibility bridge (no test here reads the tree but those
// that give it a private bus and say so in `extra`), a fixed locale.
// VEMLO_TEST_DIR is `base`, where stubs keep their logs.
export function programHome(base, extra = {}) {
  const home = {
    base,
    home: path.join(base, "home"),
    dataHome: path.join(base, "home", "data"),
    runtimeDir: path.join(base, "runtime"),
    tmpDir: path.join(base, "tmp"),
  };
  home.dataDir = path.join(home.dataHome, IDENTIFIER);
  for (const dir of [home.home, home.runtimeDir, home.tmpDir]) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const env = { ...process.env };
  for (const name of [...PROXY_VARIABLES, "WAYLAND_DISPLAY"]) delete env[name];
  Object.assign(env, {
    HOME: home.home,
    XDG_DATA_HOME: home.dataHome,
    XDG_CONFIG_HOME: path.join(home.home, "config"),
    XDG_CACHE_HOME: path.join(home.home, "cache"),
    XDG_RUNTIME_DIR: home.runtimeDir,
    TMPDIR: home.tmpDir,
    VEMLO_TEST_DIR: base,
    LC_ALL: "C.UTF-8",
    NO_AT_BRIDGE: "1",
  }, extra);
  home.env = env;
  return home;
}

// The test shell's options for opening `url` through the test servers.
export function harnessArgs({ url, label = "main", servers, certificate }) {
  const args = ["--url", url, "--label", label, "--proxy", servers.proxyUrl, "--cert", certificate.cert];
  for (const host of TRUSTED_HOSTS) args.push("--trust-host", host);
  return args;
}

// Calls onLine for each whole line the stream gives.
export function onLines(stream, onLine) {
  let pending = "";
  stream.on("data", (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      onLine(line);
    }
  });
}

// A promise that resolves to the child's { code, signal } once it has ended
// (code -1 and the error when it could not start), also kept in holder.exit.
export function exitOf(child, holder) {
  return new Promise((resolve) => {
    child.on("exit", (code, signal) => resolve((holder.exit = { code, signal, at: Date.now() })));
    child.on("error", (error) => resolve((holder.exit = { code: -1, signal: null, error: String(error) })));
  });
}

// Resolves to "timeout" after `ms`.
export const timeout = (ms) => new Promise((resolve) => setTimeout(() => resolve("timeout"), ms));

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Prints each check by name and the test's verdict; answers whether it failed.
// No checks at all is a failure too.
export function report(name, results) {
  let failed = results.length === 0;
  for (const result of results) {
    const ok = result.ok === true;
    if (!ok) failed = true;
    const detail = typeof result.detail === "string" ? result.detail : JSON.stringify(result.detail);
    console.log(`${ok ? "ok  " : "FAIL"} ${result.name}${!ok && result.detail !== undefined ? `: ${detail}` : ""}`);
  }
  const passed = results.filter((result) => result.ok === true).length;
  console.log(`${name}: ${failed ? "FAILED" : "passed"} (${passed}/${results.length} checks)`);
  return failed;
}

// The last `lines` lines of a program's stderr under a heading, when there are any.
export function printTail(heading, text, lines) {
  const tail = text.split("\n").slice(-lines).join("\n");
  if (tail.trim()) console.log(`--- ${heading} ---\n${tail}`);
}

// Runs `main` (which answers an exit code) and exits with it.
export function exitWith(main) {
  main().then((code) => process.exit(code), (error) => {
    console.error(error.stack || String(error));
    process.exit(1);
  });
}
