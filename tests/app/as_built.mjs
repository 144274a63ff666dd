// The real program started the way people start it, with nothing of it
// installed on the system: no option, no variable of its own. An installed
// copy, if any, is hidden in a private mount namespace; the same namespace
// makes the system trust the test server's certificate, as a proxy's
// certificate would be trusted, and the standard proxy variable leads the
// panel host to the local test server.
//
//   node as_built.mjs build-tree --program BIN --build DIR --panel-url URL --installed PATH...
//   node as_built.mjs relocated  --build DIR --panel-url URL --installed PATH...
//   node as_built.mjs broken     --build DIR --installed PATH...
//
// build-tree: the build's program as `make run` starts it opens the panel
// address, and the page's calls are answered. relocated: the same from a
// tree `cmake --install --prefix` filled and that was then moved. broken:
// a moved tree whose module is missing, damaged or in a directory others can
// write stops at start-up naming the path, before any window; catalogues
// others can write are left unread.
// Exit status 0 passed, 1 failed, 77 skipped.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { reapGroup } from "../engine/support/after-exit.mjs";
import { exitWith, missingProgram, parseArgs, programHome, SKIP } from "../engine/support/runner.mjs";
import { makeCertificate, startServers } from "../engine/support/server.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const PROGRAM = "vemlo-legislation";
const MODULE = "vemlo-channel.so";
const SYSTEM_CA = "/etc/ssl/certs/ca-certificates.crt";

const checks = [];
function check(name, ok, detail) {
  checks.push({ name, ok: !!ok });
  console.log(`${ok ? "PASS" : "FAIL"} ${name}${ok || !detail ? "" : `: ${detail}`}`);
  return !!ok;
}

// Runs the program inside a private mount namespace in which `hide` paths are
// covered (directories by an empty tmpfs, files by /dev/null) and `trust`, when
// given, stands in for the system's certificate bundle.
function startHidden(program, { env, hide, trust }) {
  const script = [
    'set -e',
    'trust=$1; shift',
    'while [ "$1" != -- ]; do',
    '  if [ -d "$1" ]; then mount -t tmpfs -o ro,mode=755 none "$1";',
    '  elif [ -e "$1" ]; then mount --bind /dev/null "$1"; fi',
    '  shift',
    'done',
    'shift',
    'if [ -n "$trust" ]; then mount --bind "$trust" ' + SYSTEM_CA + '; fi',
    'exec "$@"',
  ].join("\n");
  const unshare = process.getuid() === 0 ? ["--mount"] : ["--user", "--map-root-user", "--mount"];
  const args = [...unshare, "--propagation", "private", "sh", "-c", script, "sh", trust || "", ...hide, "--", program];
  const child = spawn("unshare", args, { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  child.out = "";
  child.err = "";
  child.stdout.on("data", (d) => (child.out += d));
  child.stderr.on("data", (d) => (child.err += d));
  child.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return child;
}

function namespacesWork() {
  const unshare = process.getuid() === 0 ? ["--mount"] : ["--user", "--map-root-user", "--mount"];
  return spawnSync("unshare", [...unshare, "--propagation", "private", "true"], { stdio: "ignore" }).status === 0;
}

function installedPaths(opts) {
  // Every place an installed copy could put the program's parts.
  const found = [];
  for (const p of opts.installed) {
    if (p.includes("*")) {
      const dir = path.dirname(p.slice(0, p.indexOf("*")) + "x");
      const rest = p.slice(p.indexOf("*") + 1);
      if (!fs.existsSync(dir)) continue;
      for (const entry of fs.readdirSync(dir)) {
        const candidate = path.join(dir, entry) + rest;
        if (fs.existsSync(candidate)) found.push(candidate);
      }
    } else if (fs.existsSync(p)) {
      found.push(p);
    }
  }
  return found;
}

// The program's private home under `root`, as a user's session would give it:
// with its accessibility bridge, in the caller's locale.
function scratchEnv(root, extra = {}) {
  return programHome(root, { NO_AT_BRIDGE: undefined, LC_ALL: process.env.LC_ALL, VEMLO_TEST_DIR: undefined, ...extra })
    .env;
}

// A copy of the install tree at a second place, the first removed.
function installMoved(build, root) {
  const first = path.join(root, "installed");
  const moved = path.join(root, "moved", "elsewhere");
  const install = spawnSync("cmake", ["--install", build, "--prefix", first, "--component", "vemlo"], {
    encoding: "utf8",
  });
  if (install.status !== 0) throw new Error(`cmake --install failed:\n${install.stdout}${install.stderr}`);
  fs.mkdirSync(path.dirname(moved), { recursive: true });
  fs.renameSync(first, moved);
  return moved;
}

function moduleDirOf(prefix) {
  const lib = path.join(prefix, "lib");
  const arch = fs.readdirSync(lib).find((entry) => fs.existsSync(path.join(lib, entry, PROGRAM, "web-extensions")));
  return arch ? path.join(lib, arch, PROGRAM, "web-extensions") : path.join(lib, PROGRAM, "web-extensions");
}

async function stop(child) {
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    // ended already
  }
  const exit = await Promise.race([child.exited, new Promise((r) => setTimeout(() => r(null), 20000))]);
  await reapGroup(child.pid);
  return exit;
}

async function opensPanel(program, opts, root) {
  const panel = new URL(opts["panel-url"]);
  const certificate = makeCertificate(root);
  let resolveReport;
  const report = new Promise((resolve) => (resolveReport = resolve));
  const panelPage = fs.readFileSync(path.join(here, "pages", "panel.html"));
  const servers = await startServers({
    pagesDir: path.join(here, "..", "engine", "pages"),
    certificate,
    hooks: {
      route(req, res, info) {
        if (info.scheme !== "https" || info.host !== panel.hostname || info.path !== panel.pathname) return false;
        res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
        res.end(panelPage);
        return true;
      },
      onReport: (body, info) => resolveReport({ body, info }),
    },
  });
  const trust = path.join(root, "trust.crt");
  fs.writeFileSync(trust, Buffer.concat([fs.readFileSync(SYSTEM_CA), fs.readFileSync(certificate.cert)]));
  const env = scratchEnv(root, { https_proxy: servers.proxyUrl, HTTPS_PROXY: servers.proxyUrl });
  const child = startHidden(program, { env, hide: installedPaths(opts), trust });
  const timeout = new Promise((r) => setTimeout(() => r(null), 90000));
  const got = await Promise.race([report, child.exited.then(() => null), timeout]);
  const exit = await stop(child);
  await servers.close();
  if (!check("the page reported", got, `no report; exit ${JSON.stringify(exit)}; stderr:\n${child.err}`)) return;
  check("from the panel address", got.info.host === panel.hostname && got.info.scheme === "https",
    `${got.info.scheme}://${got.info.host}`);
  for (const c of got.body.checks || []) check(`page: ${c.name}`, c.ok, c.detail);
  check("nothing reported about the module", !/web extension|web-process module/.test(child.err), child.err);
  check("ends on SIGTERM as on closing", exit && exit.code === 143, JSON.stringify(exit));
}

async function refusesBrokenModule(opts, root) {
  const prefix = installMoved(opts.build, root);
  const program = path.join(prefix, "bin", PROGRAM);
  const dir = moduleDirOf(prefix);
  const module = path.join(dir, MODULE);
  const saved = path.join(root, "saved.so");
  fs.copyFileSync(module, saved);
  const restore = () => {
    fs.chmodSync(dir, 0o755);
    fs.copyFileSync(saved, module);
    fs.chmodSync(module, 0o644);
  };
  const cases = [
    { what: "missing", spoil: () => fs.rmSync(module), names: `${module}: No such file or directory` },
    { what: "not a shared object", spoil: () => fs.writeFileSync(module, "not a module\n"), names: module },
    {
      what: "without the engine's entry point",
      spoil: () => fs.copyFileSync(path.join(root, "plain.so"), module),
      names: `${module} has no webkit_web_extension_initialize_with_user_data`,
      needs: () =>
        spawnSync("cc", ["-shared", "-fPIC", "-o", path.join(root, "plain.so"), "-x", "c", "/dev/null"]).status === 0,
    },
    { what: "in a directory everyone can write", spoil: () => fs.chmodSync(dir, 0o777), names: `${dir} is writable by every user` },
    { what: "writable by its group", spoil: () => fs.chmodSync(module, 0o664), names: `${module} is writable by its group` },
  ];
  for (const c of cases) {
    if (c.needs && !c.needs()) {
      console.log(`SKIP ${c.what}: no C compiler to build a module`);
      continue;
    }
    c.spoil();
    const child = startHidden(program, { env: scratchEnv(path.join(root, c.what.replace(/\W+/g, "-"))), hide: installedPaths(opts) });
    const exit = await Promise.race([child.exited, new Promise((r) => setTimeout(() => r(null), 60000))]);
    if (!exit) await stop(child);
    await reapGroup(child.pid);
    const message = child.err.trimEnd().split("\n").pop() || "";
    check(`${c.what}: "Failed to setup app: " naming the path`,
      message.startsWith("Failed to setup app: ") && message.includes(c.names), `last line: ${message}\n${child.err}`);
    check(`${c.what}: aborts`, exit && exit.signal === "SIGABRT", JSON.stringify(exit));
    restore();
  }

  // Catalogues where others could change them are not read: the program
  // says so and goes on in English, with its module as it should be.
  const locale = path.join(prefix, "share", "locale");
  fs.chmodSync(locale, 0o777);
  const child = startHidden(program, { env: scratchEnv(path.join(root, "catalogues")), hide: installedPaths(opts) });
  const said = `vemlo: translations not read: ${locale} is writable by every user`;
  const deadline = Date.now() + 60000;
  while (!child.err.includes(said) && child.exitCode === null && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const running = child.exitCode === null && child.signalCode === null;
  await stop(child);
  fs.chmodSync(locale, 0o755);
  check("catalogues everyone can write: not read, said once", child.err.split(said).length === 2, child.err);
  check("catalogues everyone can write: the program goes on", running, child.err);
}

async function main() {
  const [mode, ...rest] = process.argv.slice(2);
  const opts = { mode, ...parseArgs(rest, { lists: ["installed"] }) };
  const missing = missingProgram(["unshare", "openssl", "cmake"]);
  if (missing) {
    console.log(`SKIP: ${missing} is not installed`);
    return SKIP;
  }
  if (!namespacesWork()) {
    console.log("SKIP: no private mount namespace here (unshare --mount)");
    return SKIP;
  }
  if (opts.mode !== "broken") {
    const panel = new URL(opts["panel-url"] || "about:blank");
    if (panel.protocol !== "https:") {
      console.log(`SKIP: this build opens ${opts["panel-url"]}, not an https panel page`);
      return SKIP;
    }
    if (!fs.existsSync(SYSTEM_CA)) {
      console.log(`SKIP: no ${SYSTEM_CA} (ca-certificates)`);
      return SKIP;
    }
  }
  // In the temporary directory, not the build tree: the engine's sockets go in
  // the runtime directory below it, and a socket's path has at most 107 bytes.
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "vemlo-as-built-"));
  fs.chmodSync(root, 0o755);
  try {
    if (opts.mode === "build-tree") await opensPanel(opts.program, opts, root);
    else if (opts.mode === "relocated") await opensPanel(path.join(installMoved(opts.build, root), "bin", PROGRAM), opts, root);
    else if (opts.mode === "broken") await refusesBrokenModule(opts, root);
    else throw new Error(`unknown case ${opts.mode}`);
  } finally {
    if (!process.env.VEMLO_KEEP_TEST_DIR || checks.every((c) => c.ok)) fs.rmSync(root, { recursive: true, force: true });
  }
  return checks.length > 0 && checks.every((c) => c.ok) ? 0 : 1;
}

exitWith(main);
