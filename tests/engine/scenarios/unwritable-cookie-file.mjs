// A cookie file in the data directory that the program can't write took no
// change of the page's. Now it is mended before the engine opens it (the
// user's own, mode 0600, the same cookies) and a changed and an added cookie
// outlive a restart; one that can't be mended stops start-up naming it.
// Run as root, whom no mode stops, "can't write" is a file of another user
// (nobody) or without the owner's write bit; run as a user, the file is read
// only. The unit test shell.CookieMend covers a root-owned file for a user.
import fs from "node:fs";
import path from "node:path";

import { runScenario } from "../support/instances.mjs";

const NOBODY = 65534;
const root = process.getuid() === 0;
const CASES = [
  { name: "own, mode 0444", mode: 0o444 },
  ...(root ? [{ name: "another user's, mode 0644", mode: 0o644, owner: NOBODY }] : []),
];

function cookieFile() {
  const expires = Math.floor(Date.now() / 1000) + 86400;
  let text = "# HTTP Cookie File\n\n";
  for (let i = 0; i < 3; i++) text += `app.vemlo.ir\tFALSE\t/\tTRUE\t${expires}\torig_${i}\tvalue-${i}\tLax\n`;
  return text;
}

await runScenario(async (session) => {
  for (const [index, c] of CASES.entries()) {
    // Short: the engine's sockets live under it, and their paths have a limit.
    const home = session.home(`case${index}`);
    fs.mkdirSync(home.dataDir, { recursive: true, mode: 0o700 });
    const file = path.join(home.dataDir, "cookies");
    fs.writeFileSync(file, cookieFile());
    fs.chmodSync(file, c.mode);
    if (c.owner !== undefined) fs.chownSync(file, c.owner, c.owner);

    const first = session.launch(home, { page: "data/cookie-file.html?step=set" });
    session.pageChecks(`${c.name}: first start`, await first.report);
    const exit = await first.close();
    session.check(`${c.name}: ends with 0`, exit.code === 0, JSON.stringify(exit));
    session.check(`${c.name}: says so on stderr`, first.stderr.includes(`the cookie file ${file} was not writable`),
      first.stderr);
    const info = fs.statSync(file);
    session.check(`${c.name}: the file is now the user's own, mode 0600`,
      info.uid === process.getuid() && (info.mode & 0o7777) === 0o600, `${info.uid} ${(info.mode & 0o7777).toString(8)}`);
    const next = session.launch(home, { page: "data/cookie-file.html?step=check" });
    session.pageChecks(`${c.name}: after a restart`, await next.report);
    await next.close();
  }

  // Not a file at all: nothing to mend, and start-up says so.
  const home = session.home("not-a-file");
  fs.mkdirSync(path.join(home.dataDir, "cookies"), { recursive: true });
  const run = session.launch(home, { page: "app/cookies.html", expectReport: false });
  const exit = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r({ timeout: true }), 30000))]);
  session.check("not a file: start-up aborts", exit.signal === "SIGABRT", JSON.stringify(exit));
  const expected = `Failed to setup app: the cookie file ${path.join(home.dataDir, "cookies")} is not a file\n`;
  session.check("not a file: one fatal message naming it", run.stderr.endsWith(expected), run.stderr);
});
