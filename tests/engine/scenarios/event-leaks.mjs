// The event and call paths under the leak checker: the real program, with
// LeakSanitizer preloaded, receives N events and N calls from a real page and
// ends through its window's close. What it lost N times over is lost per
// event or per call; what the toolkit, the engine and the shell's one-time
// set-up leave at exit is not counted.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { runScenario, SKIP } from "../support/instances.mjs";

const N = 600;

function leakChecker() {
  for (const compiler of ["gcc", "cc", "clang"]) {
    try {
      const file = execFileSync(compiler, ["-print-file-name=liblsan.so"], { encoding: "utf8" }).trim();
      if (path.isAbsolute(file) && fs.existsSync(file)) return file;
    } catch {
      // try the next
    }
  }
  return null;
}

// "Direct leak of B byte(s) in K object(s) allocated from:" and its frames.
function leaks(report) {
  const records = [];
  for (const block of report.split(/\n(?=(?:Direct|Indirect) leak of )/)) {
    const head = block.match(/^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\)/);
    if (head) records.push({ kind: head[1], bytes: Number(head[2]), objects: Number(head[3]), text: block.trim() });
  }
  return records;
}

const lsan = leakChecker();
if (!lsan) {
  console.log("SKIP: no LeakSanitizer runtime (liblsan.so) here");
  process.exit(SKIP);
}

await runScenario(async (session) => {
  const home = session.home("leaks");
  const log = path.join(home.base, "lsan");
  const run = session.launch(home, {
    page: `data/event-soak.html?n=${N}`,
    timeout: 180,
    env: {
      LD_PRELOAD: lsan,
      // Small GLib blocks from malloc, not from slabs that stay reachable.
      G_SLICE: "always-malloc",
      // The frame-pointer unwinder: the slow one can deadlock against the
      // engine's thread suspension. Stacks stop early in the libraries, but
      // one site's losses still come as one record.
      LSAN_OPTIONS: `fast_unwind_on_malloc=1:log_path=${log}:exitcode=0`,
    },
  });
  session.pageChecks("page", await run.report);
  const exit = await run.close(120000);
  session.check("the program ends with 0 on close", exit.code === 0, JSON.stringify(exit));
  const file = `${log}.${run.child.pid}`;
  if (!session.check("the leak checker reported at exit", fs.existsSync(file), fs.readdirSync(home.base).join(", "))) return;
  const records = leaks(fs.readFileSync(file, "utf8"));
  session.check("the report was read", records.length > 0 || fs.readFileSync(file, "utf8").trim() === "");
  // What is lost per event or per call is N blocks from one allocation site,
  // nothing pointing at them (the libraries' exit-time losses hang off a few
  // lost roots: indirect).
  const direct = records.filter((r) => r.kind === "Direct");
  const most = Math.max(0, ...direct.map((r) => r.objects));
  const ours = direct.filter((r) => r.objects >= N / 2);
  session.check(`nothing lost per event or per call (${direct.length} direct losses at exit, the largest ${most} blocks)`,
    ours.length === 0, ours.map((r) => r.text).join("\n\n").slice(0, 6000));
});
