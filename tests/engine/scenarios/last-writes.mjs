// What a page stores just before the program ends is there at the next start.
// A page writes one local storage key and one cookie and reports; the program
// is ended as the report arrives, or a moment later, and the next start
// (right away, as a user would) looks for both. Every row must lose nothing.
// VEMLO_LOSS_TRIES sets the tries per row (default 4); VEMLO_LOSS_ROWS=TEXT
// runs only the rows whose name holds TEXT.
import { runScenario } from "../support/instances.mjs";

const TRIES = Number(process.env.VEMLO_LOSS_TRIES || 4);
const ROWS = [
  { ending: "SIGTERM", wait: 0, status: 143 },
  { ending: "SIGTERM", wait: 50, status: 143 },
  { ending: "SIGTERM", wait: 200, status: 143 },
  { ending: "SIGINT", wait: 0, status: 130 },
  { ending: "SIGHUP", wait: 0, status: 129 },
  { ending: "window closed", wait: 0, status: 0 },
  // A terminal's Ctrl+C and the end of a session signal every process of the
  // program, the engine's own with it.
  { ending: "SIGTERM", group: true, wait: 0, status: 143 },
  { ending: "SIGTERM", group: true, wait: 50, status: 143 },
  { ending: "SIGTERM", group: true, wait: 200, status: 143 },
  { ending: "SIGINT", group: true, wait: 0, status: 130 },
  // A service manager ends what is left of the program's group once it has gone.
  { ending: "window closed", killRest: true, wait: 0, status: 0 },
];
const only = process.env.VEMLO_LOSS_ROWS;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

await runScenario(async (session) => {
  const table = [];
  for (const [index, row] of ROWS.entries()) {
    const label = `${row.ending}${row.group ? " to the process group" : ""} after ${row.wait} ms` +
      (row.killRest ? ", the rest of the group killed at its exit" : "");
    if (only && !label.includes(only)) continue;
    // Short: the engine's sockets live under it, and their paths have a limit.
    const home = session.home(`row${index}`);
    const lost = { storage: 0, cookie: 0 };
    const statuses = new Set();
    const endings = [];  // ms from the ending to the program's exit
    for (let i = 0; i <= TRIES; i++) {
      const query = [i > 0 ? `find=${i - 1}` : "", i < TRIES ? `write=${i}` : ""].filter(Boolean).join("&");
      const run = session.launch(home, { page: `data/last-write.html?${query}` });
      const body = await run.report;
      if (!body.found) {
        session.pageChecks(`${label}, start ${i}`, body);
        await run.close();
        break;
      }
      if (i > 0) {
        if (!body.found.storage) lost.storage++;
        if (!body.found.cookie) lost.cookie++;
      }
      if (i === TRIES) {
        await run.close();
        break;
      }
      if (row.wait) await sleep(row.wait);
      const endedAt = Date.now();
      if (row.group) process.kill(-run.child.pid, row.ending);
      else if (row.ending.startsWith("SIG")) run.child.kill(row.ending);
      else run.child.stdin.end("close\n");
      const exit = await run.exited;
      endings.push(Date.now() - endedAt);
      if (row.killRest) {
        try {
          process.kill(-run.child.pid, "SIGKILL");
        } catch {
          // nothing left
        }
      }
      statuses.add(exit.code ?? exit.signal);
    }
    endings.sort((a, b) => a - b);
    const median = endings.length ? endings[Math.floor(endings.length / 2)] : "-";
    table.push(`| ${row.ending}${row.group ? " (group)" : ""}${row.killRest ? ", the rest killed" : ""} | ${row.wait} ms | ` +
      `${lost.storage} of ${TRIES} | ${lost.cookie} of ${TRIES} | ${median} ms |`);
    session.check(`${label}: no local storage key lost`, lost.storage === 0, `${lost.storage} of ${TRIES}`);
    session.check(`${label}: no cookie lost`, lost.cookie === 0, `${lost.cookie} of ${TRIES}`);
    session.check(`${label}: ends with ${row.status}`, statuses.size === 1 && statuses.has(row.status), [...statuses]);
  }
  console.log(["| ending | wait after the write | localStorage lost | cookie lost | exit after the ending (median) |",
    "|---|---|---|---|---|", ...table]
    .join("\n"));
});
