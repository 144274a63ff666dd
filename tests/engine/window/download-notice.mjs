// A finished download is told above the page, and the notice's button opens
// the file through the desktop.
import fs from "node:fs";
import path from "node:path";

export function route(req, res, info, url) {
  if (url.pathname !== "/window/file/notice") return false;
  res.writeHead(200, { "Content-Type": "application/pdf", "Content-Disposition": 'attachment; filename="notice.pdf"' });
  res.end("%PDF-1.4\n");
  return true;
}

export default async function downloadNotice(s) {
  const program = await s.start(s.url(`window/downloads.html?settle=1500&links=${encodeURIComponent("/window/file/notice")}`));
  const ready = await s.next((b) => b.kind === "ready", 15000);
  if (!s.check("the page loaded", !!ready)) return;
  const shorter = await s.next((b) => b.kind === "resize" && b.height < ready.height, 10000);
  if (!s.check("a notice appears above the page when the download ends", !!shorter)) return;

  // The notice's strip is the height the page lost; its action button sits
  // at the end of it, left of the close button.
  const strip = ready.height - shorter.height;
  const file = path.join(s.ctx.home, "Downloads", "notice.pdf");
  // The desktop may hand a local file over as its path or as a file: address.
  const handed = () => s.desktopLog().some((line) => line === file || line === `file://${file}`);
  let opened = false;
  for (let x = ready.width - 60; x > ready.width - 400 && !opened; x -= 15) {
    s.click(program.window, x, Math.round(strip / 2));
    opened = !!(await s.until(handed, 400));
  }
  s.check("its button opens the file through the desktop", opened, s.desktopLog());
  await s.stop(program);

  // A download that can't be saved at all: the download folder's name is
  // taken by a file. The reader is told, the file is left alone, the program runs on.
  fs.rmSync(path.join(s.ctx.home, "Downloads"), { recursive: true });
  fs.writeFileSync(path.join(s.ctx.home, "Downloads"), "not a folder\n");
  const second = await s.start(s.url(`window/downloads.html?settle=1500&links=${encodeURIComponent("/window/file/notice")}`));
  const before = await s.next((b) => b.kind === "ready", 15000);
  const told = before && (await s.next((b) => b.kind === "resize" && b.height < before.height, 10000));
  s.check("a download that can't be saved is told above the page", !!told);
  s.check("and touches nothing", fs.readFileSync(path.join(s.ctx.home, "Downloads"), "utf8") === "not a folder\n");
  await s.sleep(500);
  s.check("and the program runs on", second.exit === null, second.exit);
}
