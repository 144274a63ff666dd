// A data directory the program can't keep data in stops start-up with the
// fatal set-up message naming it, and nothing is written into it; one that is
// the user's own and writable works as before. Run as root, where access
// checks pass whatever the mode, the directory is handed to another user
// (nobody); run as a user, it is the user's own without write permission.
import fs from "node:fs";
import path from "node:path";

import { runScenario } from "../support/instances.mjs";

const root = process.getuid() === 0;
const NOBODY = 65534;
const CASES = root
  ? [
    { name: "another user's, mode 0700", mode: 0o700, owner: NOBODY, fails: "belongs to another user (uid 65534)" },
    { name: "another user's, writable by all", mode: 0o777, owner: NOBODY, fails: "belongs to another user (uid 65534)" },
    { name: "root's own, mode 0500", mode: 0o500, fails: null },
  ]
  : [
    { name: "own, mode 0500", mode: 0o500, fails: "is not writable: Permission denied (os error 13)" },
    { name: "own, mode 0555", mode: 0o555, fails: "is not writable: Permission denied (os error 13)" },
  ];
CASES.push({ name: "own, mode 0755", mode: 0o755, fails: null });

await runScenario(async (session) => {
  for (const c of CASES) {
    const home = session.home(c.name.replace(/[^\w]+/g, "-"));
    fs.mkdirSync(home.dataDir, { recursive: true });
    fs.chmodSync(home.dataDir, c.mode);
    if (c.owner !== undefined) fs.chownSync(home.dataDir, c.owner, c.owner);

    const run = session.launch(home, { page: "app/cookies.html", expectReport: !c.fails });
    if (c.fails) {
      const exit = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r({ timeout: true }), 30000))]);
      session.check(`${c.name}: start-up aborts`, exit.signal === "SIGABRT", JSON.stringify(exit));
      const expected = `Failed to setup app: the data directory ${home.dataDir} ${c.fails}\n`;
      session.check(`${c.name}: one fatal message naming the directory`, run.stderr.endsWith(expected) &&
        run.stderr.split("\n").filter((l) => l.startsWith("Failed")).length === 1, run.stderr);
      session.check(`${c.name}: nothing written into it`, fs.readdirSync(home.dataDir).length === 0,
        fs.readdirSync(home.dataDir).join(", "));
    } else {
      session.pageChecks(c.name, await run.report);
      const exit = await run.close();
      session.check(`${c.name}: runs and ends with 0`, exit.code === 0, JSON.stringify(exit));
      session.check(`${c.name}: the cookie is kept`, fs.existsSync(path.join(home.dataDir, "cookies")) &&
        fs.readFileSync(path.join(home.dataDir, "cookies"), "utf8").includes("vemlo_persistent"));
      const mode = fs.statSync(home.dataDir).mode & 0o777;
      session.check(`${c.name}: its mode is left as it was`, mode === c.mode, mode.toString(8));
    }
    fs.chmodSync(home.dataDir, 0o700);
  }
});
