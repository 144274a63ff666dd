// "Read aloud" in the context menu: the selection, all of it and in order,
// through a recording spd-say, on a page that runs no script; "Stop reading"
// while it speaks.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const ARTICLE = "مادهٔ ۱ – این قانون از تاریخ تصویب اجرا می‌شود.";
// A law longer than one argument may be (128 KiB): Persian sentences with a
// Latin one among them, numbered so that order shows.
const LONG = Array.from({ length: 2600 }, (_, i) =>
  i % 50 === 7 ? `Article ${i} is quoted in English. ` : `مادهٔ ${i} – هر قانون مغایر با این قانون لغو می‌شود. `).join("");

export function route(req, res, info, url) {
  const pages = {
    // No script may run here at all.
    "/window/article.html": [`<!doctype html><html lang="fa" dir="rtl"><meta charset="utf-8">` +
      `<style>body { margin: 0; font: 24px sans-serif; } p { margin: 0; padding: 20px; }</style>` +
      `<p id="a">${ARTICLE}</p></html>`, { "Content-Security-Policy": "script-src 'none'" }],
    "/window/long.html": [`<!doctype html><html lang="fa" dir="rtl"><meta charset="utf-8">` +
      `<style>body { margin: 0; font: 16px sans-serif; }</style><script src="/window/lib.js"></script>` +
      `<p id="long">${LONG}</p><script>addEventListener("load", () => {` +
      `getSelection().selectAllChildren(document.getElementById("long"));` +
      `send("selected", { text: getSelection().toString() }); });</script></html>`, {}],
  };
  const page = pages[url.pathname];
  if (!page) return false;
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store", ...page[1] });
  res.end(page[0]);
  return true;
}

// Each run of the stub: its arguments, one base64 line each, between a line
// "run" and a line "end". Runs may overlap (a cancel while a reading speaks),
// so each writes its record under a lock, and a record still being written is
// not read. With the file "hold" present a speaking run (-w) lasts until it goes.
function installStub(root) {
  const bin = path.join(root, "speech-bin");
  fs.mkdirSync(bin, { recursive: true });
  const log = path.join(root, "spd-say.runs");
  const hold = path.join(root, "hold");
  fs.writeFileSync(path.join(bin, "spd-say"), `#!/bin/sh
exec 9>> '${log}'
flock 9
{ echo run; for a in "$@"; do printf '%s' "$a" | base64 -w0; echo; done; echo end; } >&9
flock -u 9
exec 9>&-
if [ "$1" = -w ]; then while [ -e '${hold}' ]; do sleep 0.05; done; fi
exit 0
`, { mode: 0o755 });
  const runs = () => {
    if (!fs.existsSync(log)) return [];
    const out = [];
    let open = null;
    for (const line of fs.readFileSync(log, "utf8").split("\n")) {
      if (line === "run") open = [];
      else if (line === "end" && open) { out.push(open); open = null; }
      else if (line && open) open.push(Buffer.from(line, "base64").toString("utf8"));
    }
    return out;
  };
  return { bin, runs, hold };
}

export default async function readAloud(s) {
  const stub = installStub(s.ctx.root);
  const env = { LANGUAGE: "fa", PATH: `${stub.bin}:${process.env.PATH}` };
  const program = await s.start(s.url("window/article.html"), { env, evalFile: "probe.js" });
  const w = program.window;
  if (!s.check("the page loaded", !!(await s.next((b) => b.kind === "probe", 15000)))) return;

  // The menu's last item, chosen from the keyboard.
  const chooseLast = async (x, y) => {
    s.check(`a context menu at ${x},${y}`, await s.contextMenu(program, w, x, y));
    s.key(w, "Up", "Return");
  };
  const speaking = (runs) => runs.filter((r) => r[0] === "-w");

  // Triple-click selects the paragraph.
  s.activate(w);
  spawnSync("xdotool", ["mousemove", "--window", w, "400", "35", "click", "--repeat", "3", "--delay", "80", "1"],
    { env: s.ctx.env });
  await chooseLast(400, 35);
  const said = await s.until(() => speaking(stub.runs()).length >= 1 && stub.runs(), 10000);
  s.check("Read aloud cancels first, then speaks the selection in Persian at the normal rate",
    JSON.stringify(said?.slice(-2)) === JSON.stringify([["-C"], ["-w", "-r", "0", "-l", "fa", "--", ARTICLE]]), said);

  // While it speaks, the menu's last item stops it.
  fs.writeFileSync(stub.hold, "");
  const before = stub.runs().length;
  await chooseLast(400, 35);
  await s.until(() => stub.runs().length >= before + 2, 10000);
  await chooseLast(400, 35);
  const stopped = await s.until(() => {
    const runs = stub.runs().slice(before);
    return runs.length >= 3 && JSON.stringify(runs.at(-1)) === '["-C"]' && runs;
  }, 10000);
  s.check("Stop reading cancels the speech while it speaks", !!stopped, stub.runs().slice(before));
  fs.rmSync(stub.hold, { force: true });
  await s.stop(program);

  // A selection longer than one argument may be goes in pieces, in order.
  const long = await s.start(s.url("window/long.html"), { env });
  const selected = await s.next((b) => b.kind === "selected", 15000);
  if (!s.check("the long page selected its text", !!selected?.text && selected.text.length > 100000)) return;
  const start = stub.runs().length;
  s.check("a context menu on the long selection", await s.contextMenu(long, long.window, 300, 200));
  s.key(long.window, "Up", "Return");
  const pieces = await s.until(() => {
    const runs = speaking(stub.runs().slice(start));
    return runs.map((r) => r.at(-1)).join("").length >= selected.text.length && runs;
  }, 20000);
  const texts = (pieces || []).map((r) => r.at(-1));
  s.check("the whole selection is spoken, in order", texts.join("") === selected.text,
    { pieces: texts.length, spoken: texts.join("").length, selected: selected.text.length });
  s.check("in more than one utterance, each well within one argument's 128 KiB",
    texts.length > 1 && texts.every((t) => Buffer.byteLength(t) <= 16 * 1024), texts.map((t) => Buffer.byteLength(t)));
  s.check("each in Persian at the normal rate", (pieces || []).every((r) => r.slice(0, 6).join(" ") === "-w -r 0 -l fa --"),
    (pieces || []).map((r) => r.slice(0, 6)));
}
