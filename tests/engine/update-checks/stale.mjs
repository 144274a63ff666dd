// Temporary files of earlier runs in the download directory before start-up:
// one of a run that has ended (its pid is gone), one whose pid now belongs to
// another process, one of a run still going (this runner, by its pid and
// start time), and files that are not temporary downloads at all. Start-up
// removes the first two and nothing else.
import fs from "node:fs";
import path from "node:path";

const downloads = (ctx) => path.join(ctx.tmpDir, "vemlo-update");

function startOf(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19];  // field 22
}

const live = () => `.running.deb.${process.pid}-${startOf(process.pid)}.a1B2c3.part`;
const stale = () => [".ended.AppImage.999999999-5.Zz9Yy8.part", `.reused.deb.${process.pid}-${Number(startOf(process.pid)) + 1}.a1B2c3.part`];
const kept = () => [live(), "Vemlo.AppImage", "notes.txt", ".v.deb.part", ".v.deb.12-34.a1B2c3.part.old"];

export function before(ctx) {
  fs.mkdirSync(downloads(ctx), { mode: 0o700 });
  for (const name of [...stale(), ...kept()]) fs.writeFileSync(path.join(downloads(ctx), name), name);
  return undefined;
}

export function route(req, res, info, url, ctx) {
  if (url.pathname !== "/__state") return false;
  res.writeHead(200, { "Content-Type": "application/json" });
  res.end(JSON.stringify({ files: fs.readdirSync(downloads(ctx)).sort() }));
  return true;
}

export default async function check(ctx) {
  const files = (ctx.report || {}).files || [];
  return [{ name: "start-up removed the ended runs' files and nothing else",
    ok: JSON.stringify(files) === JSON.stringify([...kept()].sort()), detail: files }];
}
