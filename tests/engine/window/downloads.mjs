// Downloads land in the download folder under names that did not exist, never
// touch a file that was there, keep a partial file out of the final name, and
// leave nothing behind when they fail.
import fs from "node:fs";
import path from "node:path";

const OWN = "the reader's own report, not to be touched\n";
let releaseSlow;
const slowGate = new Promise((resolve) => { releaseSlow = resolve; });

export function route(req, res, info, url) {
  if (!url.pathname.startsWith("/window/file/")) return false;
  const kind = url.pathname.slice("/window/file/".length);
  const attach = (name) => ({ "Content-Type": "application/octet-stream", "Cache-Control": "no-store",
    "Content-Disposition": name });
  if (kind === "report") {
    const body = `DOWNLOAD ${url.searchParams.get("n")}\n`;
    res.writeHead(200, { ...attach('attachment; filename="report.pdf"'), "Content-Length": body.length });
    res.end(body);
  } else if (kind === "traversal") {
    res.writeHead(200, attach('attachment; filename="../../.profile"'));
    res.end("echo from a server\n");
  } else if (kind === "reordered") {
    // U+202E would show "fdp.exe" as "exe.pdf".
    res.writeHead(200, attach("attachment; filename*=UTF-8''%E2%80%AEfdp.exe"));
    res.end("MZ\n");
  } else if (kind === "broken") {
    res.writeHead(200, { ...attach('attachment; filename="broken.txt"'), "Content-Length": 100000 });
    res.write("only the first bytes");
    setTimeout(() => res.socket.destroy(), 300);
  } else if (kind === "slow") {
    res.writeHead(200, { ...attach('attachment; filename="slow.txt"'), "Content-Length": 200000 });
    res.write("x".repeat(100000));
    slowGate.then(() => res.end("y".repeat(100000)));
  } else {
    return false;
  }
  return true;
}

const link = (kind, query = "") => encodeURIComponent(`/window/file/${kind}${query}`);
const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null);

export default async function downloads(s) {
  const folder = path.join(s.ctx.home, "Downloads");
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, "report.pdf"), OWN);

  const links = [link("report", "?n=1"), link("report", "?n=2"), link("traversal"), link("reordered"),
    link("broken"), link("slow")];
  const program = await s.start(s.url(`window/downloads.html?links=${links.join(",")}`));
  const report = await s.next((body) => Array.isArray(body.checks), 20000);
  for (const c of report?.checks ?? [{ name: "the page reported", ok: false }]) s.check(c.name, c.ok, c.detail);

  // While the slow one is half-way, its name is reserved but empty; the bytes
  // so far are elsewhere.
  const slow = path.join(folder, "slow.txt");
  await s.until(() => fs.existsSync(slow));
  s.check("a download in progress reserves its name empty", fs.statSync(slow, { throwIfNoEntry: false })?.size === 0,
    fs.readdirSync(folder));
  releaseSlow();
  await s.until(() => fs.statSync(slow).size === 200000);
  s.check("it takes its name once complete", fs.statSync(slow).size === 200000);

  await s.until(() => read(path.join(folder, "report (2).pdf")) !== null);
  s.check("the reader's file survives two downloads of its name, byte for byte",
    read(path.join(folder, "report.pdf")) === OWN, read(path.join(folder, "report.pdf")));
  s.check("the first download is \"report (1).pdf\"", read(path.join(folder, "report (1).pdf")) === "DOWNLOAD 1\n");
  s.check("the second download is \"report (2).pdf\"", read(path.join(folder, "report (2).pdf")) === "DOWNLOAD 2\n");
  s.check("a name with a path stays in the download folder as a plain, visible name",
    read(path.join(folder, "profile")) === "echo from a server\n" && !fs.existsSync(path.join(s.ctx.home, ".profile")),
    fs.readdirSync(folder));
  const reordered = fs.readdirSync(folder).find((f) => f.endsWith("fdp.exe"));
  s.check("a name keeps no reordering mark", !!reordered && !/[\u202a-\u202e\u2066-\u2069]/.test(reordered) &&
    read(path.join(folder, reordered)) === "MZ\n", fs.readdirSync(folder));
  await s.until(() => !fs.existsSync(path.join(folder, "broken.txt")));
  s.check("a failed download leaves no file under its name", !fs.existsSync(path.join(folder, "broken.txt")),
    fs.readdirSync(folder));
  const left = await s.until(() => fs.readdirSync(folder).every((f) => !f.startsWith(".")) || null, 5000);
  s.check("no partial files are left behind", left === true, fs.readdirSync(folder));
  await s.stop(program);

  // A download folder of the user's choice, made when missing.
  fs.mkdirSync(path.join(s.ctx.home, "config"), { recursive: true });
  fs.writeFileSync(path.join(s.ctx.home, "config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Papers/Saved"\n');
  const second = await s.start(s.url(`window/downloads.html?links=${link("report", "?n=3")}`));
  await s.next((body) => Array.isArray(body.checks), 20000);
  const chosen = path.join(s.ctx.home, "Papers", "Saved", "report.pdf");
  await s.until(() => read(chosen) !== null);
  s.check("the XDG download folder is used, and made when missing", read(chosen) === "DOWNLOAD 3\n");
  await s.stop(second);

  // A folder set to the home folder itself is how xdg-user-dirs switches one off.
  fs.writeFileSync(path.join(s.ctx.home, "config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/"\n');
  const third = await s.start(s.url(`window/downloads.html?links=${link("report", "?n=4")}`));
  await s.next((body) => Array.isArray(body.checks), 20000);
  const fallback = path.join(folder, "report (3).pdf");
  await s.until(() => read(fallback) !== null);
  s.check("a download folder set to the home folder means ~/Downloads", read(fallback) === "DOWNLOAD 4\n" &&
    !fs.existsSync(path.join(s.ctx.home, "report.pdf")), fs.readdirSync(folder));
  await s.stop(third);
}
