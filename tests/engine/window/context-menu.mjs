// The context menu's link items, chosen with the pointer and the keyboard in
// a Persian session: "Open Link in New Window" takes the new-window path and
// "Download Linked File" the download path; an engine item of a translated
// submenu still does its work.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export function route(req, res, info, url) {
  if (url.pathname !== "/window/file/menu.txt") return false;
  res.writeHead(200, { "Content-Type": "text/plain", "Cache-Control": "no-store" });
  res.end("from the menu\n");
  return true;
}

export default async function contextMenu(s) {
  const program = await s.start(s.url("window/menu.html"), { env: { LANGUAGE: "fa" } });
  const ready = await s.next((b) => b.kind === "ready", 15000);
  if (!s.check("the page loaded", !!ready)) return;
  const w = program.window;
  // Link items come first: Open Link, Open Link in New Window, Download Linked File, ...
  const choose = async (y, downs) => {
    s.check(`a context menu at y=${y}`, await s.contextMenu(program, w, 300, y));
    s.key(w, ...Array(downs).fill("Down"), "Return");
  };

  await choose(100, 2);
  const popup = await s.next((b) => b.kind === "popup", 10000);
  s.check("\"Open Link in New Window\" opens a second window of the program",
    popup?.href.endsWith("via=menu") && s.windows(program).length === 2, { popup, windows: s.windows(program) });
  s.check("which is never admitted to native commands", /not allowed by ACL/.test(popup?.call?.rejected ?? ""),
    popup?.call);
  const second = s.windows(program).find((x) => x !== w);
  if (second) s.key(second, "ctrl+w");
  await s.until(() => s.windows(program).length === 1);

  // Before the download, whose notice moves the page down.
  await unicodeSubmenu(s, program, w, ready.field);
  await linkWithHighlight(s, program, w, ready);

  const file = path.join(s.ctx.home, "Downloads", "menu.txt");
  await choose(300, 3);
  await s.until(() => fs.existsSync(file) && fs.readFileSync(file, "utf8") === "from the menu\n", 10000);
  s.check("\"Download Linked File\" saves into the download folder",
    fs.existsSync(file) && fs.readFileSync(file, "utf8") === "from the menu\n",
    fs.existsSync(path.dirname(file)) ? fs.readdirSync(path.dirname(file)) : "(no folder)");
}

// The control characters' submenu, last in a text field's menu, in Persian:
// its last item puts a zero-width non-joiner into the field.
async function unicodeSubmenu(s, program, w, field) {
  s.click(w, field.x, field.y);
  s.check("a context menu on the text field", await s.contextMenu(program, w, field.x, field.y));
  s.key(w, "Up", "Return", "Up", "Return");
  const typed = await s.next((b) => b.kind === "input", 10000);
  s.check("the translated submenu's ZWNJ item inserts U+200C", typed?.value === "\u200C", typed);
}

// "Copy Link with Highlight", second on selected text: the page's address
// pointing at the words, pasted into the field.
async function linkWithHighlight(s, program, w, { field, article }) {
  s.activate(w);
  spawnSync("xdotool", ["mousemove", "--window", w, String(article.x), String(article.y), "click", "--repeat", "3",
    "--delay", "80", "1"], { env: s.ctx.env });
  s.check("a context menu on the selected article", await s.contextMenu(program, w, article.x, article.y));
  s.key(w, "Down", "Down", "Return");
  s.click(w, field.x, field.y);
  s.key(w, "ctrl+a", "ctrl+v");
  const want = `${s.url("window/menu.html")}#:~:text=${encodeURIComponent("مادهٔ ۱ – این قانون اجرا می‌شود")}`;
  const pasted = await s.next((b) => b.kind === "input" && b.value.includes("#:~:"), 10000);
  s.check("Copy Link with Highlight copies the address with the words", pasted?.value === want, { pasted, want });
}
