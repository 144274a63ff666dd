// A download that another site's frame starts waits for the reader: asked in
// the notice strip, one question at a time, kept out of the download folder's
// names until yes, and gone without a trace when the window closes unanswered.
import fs from "node:fs";
import path from "node:path";

export function route(req, res, info, url) {
  if (url.pathname !== "/window/file/invisible") return false;
  // Three Hangul fillers (U+3164) would make the name pass for a PDF.
  res.writeHead(200, { "Content-Type": "application/octet-stream",
    "Content-Disposition": "attachment; filename*=UTF-8''invoice.pdf%E3%85%A4%E3%85%A4%E3%85%A4.desktop" });
  res.end("[Desktop Entry]\n");
  return true;
}

export default async function downloadAsks(s) {
  const folder = path.join(s.ctx.home, "Downloads");
  const names = () => (fs.existsSync(folder) ? fs.readdirSync(folder) : []);
  const page = s.url("window/framed-download.html?settle=1500");

  const program = await s.start(page);
  const ready = await s.next((b) => b.kind === "ready", 15000);
  if (!s.check("the page loaded", !!ready)) return;
  const asked = await s.next((b) => b.kind === "resize" && b.height < ready.height, 10000);
  s.check("a download from another site's frame asks first", !!asked);
  s.check("and takes no name in the download folder meanwhile",
    names().every((name) => name.startsWith(".vemlo-download-")), names());
  // The other two frames' downloads come while the question is up.
  const refusals = () => (program.stderr.match(/another waits for an answer/g) || []).length;
  s.check("one question at a time: the downloads that came meanwhile are refused, and said so",
    !!(await s.until(() => refusals() === 2, 10000)), program.stderr);
  const saved = path.join(folder, "invoice.pdf.desktop");
  let done = false;
  for (let x = ready.width - 20; asked && x > ready.width - 400 && !done; x -= 15) {
    s.click(program.window, x, Math.round((ready.height - asked.height) / 2));
    done = !!(await s.until(() => fs.existsSync(saved), 400));
  }
  s.check("yes saves it, under a name without the fillers", done, names());
  s.check("whole", done && fs.readFileSync(saved, "utf8") === "[Desktop Entry]\n");
  s.check("leaving nothing", names().length === 1, names());
  await s.stop(program);

  // Unanswered, the window closed: nothing of the second download stays.
  const second = await s.start(page);
  const again = await s.next((b) => b.kind === "ready", 15000);
  const waiting = again && (await s.next((b) => b.kind === "resize" && b.height < again.height, 10000));
  s.check("the second one asks too", !!waiting);
  s.key(second.window, "ctrl+w");
  s.check("the window closes with the question up", !!(await s.ends(second)), second.exit);
  s.check("and the download left nothing", names().length === 1 && names()[0] === "invoice.pdf.desktop", names());
}
