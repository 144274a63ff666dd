// A download cut short leaves nothing behind: a signal cancels it and removes
// its reserved name and hidden folder; what a killed run left is cleared at
// the next start and before the next download. Nothing else goes: not a
// running instance's download, not a folder without an owner, not a file the
// reader made or wrote into.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const MiB = 1024 * 1024;
const gates = [];
let releaseSmall;
const smallGate = new Promise((resolve) => { releaseSmall = resolve; });

export function route(req, res, info, url) {
  if (url.pathname === "/window/file/held") {
    // 2 MiB, then nothing more until the program has gone.
    const name = url.searchParams.get("name");
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Cache-Control": "no-store",
      "Content-Disposition": `attachment; filename="${name}"`, "Content-Length": 4 * MiB });
    res.write(Buffer.alloc(2 * MiB, 0x61));
    gates.push(res);
    return true;
  }
  if (url.pathname === "/window/file/small") {
    // The download begins (and picks its name) only once the test lets it.
    smallGate.then(() => {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Cache-Control": "no-store",
        "Content-Disposition": 'attachment; filename="small.txt"', "Content-Length": 6 });
      res.end("small\n");
    });
    return true;
  }
  return false;
}

const link = (kind, query = "") => encodeURIComponent(`/window/file/${kind}${query}`);
const hidden = (folder) => fs.readdirSync(folder).filter((f) => f.startsWith(".vemlo-download-"));
const size = (file) => fs.statSync(file, { throwIfNoEntry: false })?.size;

function startTime(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19];
}

// A folder as a run of the program leaves it, with the empty file that keeps its name.
function plant(folder, owner, name, suffix) {
  fs.writeFileSync(path.join(folder, name), "");
  const dir = path.join(folder, `.vemlo-download-${owner}-${suffix}`);
  fs.mkdirSync(dir, { mode: 0o700 });
  const { dev, ino, ctimeNs } = fs.statSync(path.join(folder, name), { bigint: true });
  const changed = `${ctimeNs / 1000000000n} ${ctimeNs % 1000000000n}`;
  fs.writeFileSync(path.join(dir, "reserved"), `vemlo-download 1\n${dev} ${ino} ${changed}\n${name}\n`);
  fs.writeFileSync(path.join(dir, `${name}.wkdownload`), "partial");
  return dir;
}

export default async function downloadLeftovers(s) {
  const folder = path.join(s.ctx.home, "Downloads");
  fs.mkdirSync(folder);

  // A signal mid-download.
  const first = await s.start(s.url(`window/downloads.html?links=${link("held", "?name=first.bin")}`));
  const held = path.join(folder, "first.bin");
  const underway = await s.until(() => size(held) === 0 && hidden(folder).length === 1 &&
    fs.readdirSync(path.join(folder, hidden(folder)[0])).some((f) => size(path.join(folder, hidden(folder)[0], f)) >= 2 * MiB));
  s.check("a download is under way, its name kept by an empty file", !!underway, fs.readdirSync(folder));
  process.kill(first.pid, "SIGTERM");
  const ended = await s.ends(first);
  s.check("SIGTERM ends the program with 143", ended?.code === 143, ended);
  s.check("and leaves no file of the download behind", fs.readdirSync(folder).length === 0, fs.readdirSync(folder));

  // SIGKILL: nothing runs to clean up, so the next start does.
  const second = await s.start(s.url(`window/downloads.html?links=${link("held", "?name=second.bin")}`));
  await s.until(() => size(path.join(folder, "second.bin")) === 0 && hidden(folder).length === 1);
  process.kill(-second.pid, "SIGKILL");
  await second.exited;
  const killed = hidden(folder);
  s.check("a killed run leaves its name and folder", killed.length === 1 && size(path.join(folder, "second.bin")) === 0,
    fs.readdirSync(folder));

  // Beside it: a running instance's download (this test's own process stands
  // in for it), a folder of an older build without an owner, and files of the reader.
  const living = plant(folder, `${process.pid}-${startTime(process.pid)}`, "living.bin", "aaaaaa");
  const ownerless = path.join(folder, ".vemlo-download-bbbbbb");
  fs.mkdirSync(ownerless);
  const gone = spawnSync("true").pid;
  const written = plant(folder, `${gone}-1`, "written.txt", "cccccc");
  fs.writeFileSync(path.join(folder, "written.txt"), "the reader's words\n");
  const replaced = plant(folder, `${gone}-1`, "replaced.txt", "dddddd");
  fs.writeFileSync(path.join(folder, "replacement"), "");
  fs.renameSync(path.join(folder, "replacement"), path.join(folder, "replaced.txt"));
  fs.writeFileSync(path.join(folder, "empty-of-the-reader.txt"), "");

  const third = await s.start(s.url("window/downloads.html"));
  const swept = await s.until(() => !fs.existsSync(path.join(folder, "second.bin")) &&
    !fs.existsSync(path.join(folder, killed[0])) && !fs.existsSync(written) && !fs.existsSync(replaced));
  s.check("the next start removes what the killed run left", !!swept, fs.readdirSync(folder));
  s.check("but not a running instance's download", fs.existsSync(living) && size(path.join(folder, "living.bin")) === 0);
  s.check("nor a folder without an owner", fs.existsSync(ownerless));
  s.check("nor a reserved name the reader wrote into",
    fs.readFileSync(path.join(folder, "written.txt"), "utf8") === "the reader's words\n");
  s.check("nor one the reader replaced with a file of their own", size(path.join(folder, "replaced.txt")) === 0);
  s.check("nor an empty file of the reader's", size(path.join(folder, "empty-of-the-reader.txt")) === 0);

  // Before a new download, while the program runs: once the start's own
  // clearing is done, a killed run's folder appears, then the download begins.
  const probe = plant(folder, `${gone}-1`, "probe.bin", "eeeeee");
  await s.stop(third);
  const fourth = await s.start(s.url(`window/downloads.html?links=${link("small")}`));
  s.check("the start clears up again", !!(await s.until(() => !fs.existsSync(probe))));
  const again = plant(folder, `${gone}-1`, "again.bin", "ffffff");
  releaseSmall();
  await s.until(() => size(path.join(folder, "small.txt")) === 6);
  s.check("a new download first removes what ended runs left", !fs.existsSync(again) &&
    !fs.existsSync(path.join(folder, "again.bin")) && size(path.join(folder, "small.txt")) === 6, fs.readdirSync(folder));
  await s.stop(fourth);
  for (const res of gates) res.destroy();
}
