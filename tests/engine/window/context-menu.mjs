// The context menu's link items, chosen with the pointer and the keyboard in
// a Persian session: "Open Link in New Window" takes the new-window path and
// "Download Linked File" the download path.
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
  if (!s.check("the page loaded", !!(await s.next((b) => b.kind === "ready", 15000)))) return;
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

  const file = path.join(s.ctx.home, "Downloads", "menu.txt");
  await choose(300, 3);
  await s.until(() => fs.existsSync(file) && fs.readFileSync(file, "utf8") === "from the menu\n", 10000);
  s.check("\"Download Linked File\" saves into the download folder",
    fs.existsSync(file) && fs.readFileSync(file, "utf8") === "from the menu\n",
    fs.existsSync(path.dirname(file)) ? fs.readdirSync(path.dirname(file)) : "(no folder)");
}
