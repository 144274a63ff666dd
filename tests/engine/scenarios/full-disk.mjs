// The data directory on a small tmpfs of its own, filled for real: while it
// has no room, the window says that changes can't be saved, in the reader's
// language, and once there is room again the notice goes. Needs mounting
// (root); skipped where that is refused.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { runScenario, SKIP } from "../support/instances.mjs";

const NOTICE = {
  en: "The disk is full: changes made on this page can't be saved until there is room on it again.",
  fa: "دیسک پر است: تا روی آن دوباره جا باز نشود، تغییرهایی که در این صفحه می‌دهید ذخیره نمی‌شوند.",
};

const mount = (dir) => spawnSync("mount", ["-t", "tmpfs", "-o", "size=4m,mode=0755", "tmpfs", dir], { encoding: "utf8" });
const probe = fs.mkdtempSync(path.join(os.tmpdir(), "vemlo-mount-probe-"));
const tried = mount(probe);
spawnSync("umount", [probe]);
fs.rmSync(probe, { recursive: true, force: true });
if (tried.status !== 0) {
  console.log(`SKIP: cannot mount a small tmpfs here: ${(tried.stderr || tried.error || "").toString().trim()}`);
  process.exit(SKIP);
}

async function until(predicate, ms = 15000) {
  const end = Date.now() + ms;
  while (!predicate() && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  return predicate();
}

// Writes until the file system refuses.
function fill(dir) {
  const file = path.join(dir, "filler");
  const fd = fs.openSync(file, "w");
  try {
    for (;;) fs.writeSync(fd, Buffer.alloc(64 * 1024, 1));
  } catch (error) {
    if (error.code !== "ENOSPC") throw error;
  } finally {
    fs.closeSync(fd);
  }
  return file;
}

await runScenario(async (session) => {
  const home = session.home("full");
  fs.mkdirSync(home.dataHome, { recursive: true });
  if (!session.check("a small tmpfs holds the data directory", mount(home.dataHome).status === 0)) return;
  try {
    const run = session.launch(home, { page: "app/cookies.html" });
    session.pageChecks("with room", await run.report);
    session.check("with room, no notice", run.notices.length === 0, JSON.stringify(run.notices));
    const filler = fill(home.dataHome);
    session.check("once the disk is full, the window says so", await until(() => run.notices.includes(NOTICE.en)),
      JSON.stringify(run.notices));
    fs.rmSync(filler);
    session.check("once there is room again, the notice goes", await until(() => run.noticesGone.includes(NOTICE.en)),
      JSON.stringify(run.noticesGone));
    await run.close();

    // Full from the start, in Persian.
    const again = fill(home.dataHome);
    const fa = session.launch(home, { page: "app/cookies.html", env: { LANGUAGE: "fa" } });
    session.check("full from the start: said at once, in Persian", await until(() => fa.notices.includes(NOTICE.fa)),
      JSON.stringify(fa.notices));
    await fa.report;
    await fa.close();
    fs.rmSync(again);
  } finally {
    spawnSync("umount", ["-l", home.dataHome]);
  }
});
