// The keys a reader expects: zoom (kept across runs), find in a Persian page,
// reload, back and forward (on the engine's error page too), print,
// fullscreen and quit, sent as real key events to the real window.
import fs from "node:fs";
import path from "node:path";

let unreachable = 0;
export function route(req, res, info, url) {
  if (url.pathname !== "/window/unreachable") return false;
  unreachable += 1;
  res.socket.destroy();
  return true;
}

const near = (a, b) => Math.abs(a - b) <= 2;

export default async function keys(s) {
  const program = await s.start(s.url("window/reader.html"), { evalFile: "shown.js" });
  const w = program.window;
  const loaded = await s.next((b) => b.kind === "loaded", 15000);
  if (!s.check("the page loaded", !!loaded)) return;
  const base = loaded.width;
  const widthAfter = async (...keys) => {
    s.key(w, ...keys);
    return (await s.next((b) => b.kind === "width", 3000))?.width;
  };

  // Zoom in steps; the page's CSS width shrinks as the zoom grows.
  const zoomTable = [
    [["ctrl+plus"], 1.1], [["ctrl+0"], 1.0], [["ctrl+minus"], 0.9], [["ctrl+minus"], 0.8],
    [["ctrl+0"], 1.0], [["ctrl+equal"], 1.1], [["ctrl+equal"], 1.25],
  ];
  for (const [keys, level] of zoomTable) {
    const width = await widthAfter(...keys);
    s.check(`${keys.join(" ")} zooms to ${Math.round(level * 100)} %`, near(width, base / level),
      { width, expected: base / level });
  }
  s.scroll(w, true, { ctrl: true });
  const wheel = (await s.next((b) => b.kind === "width", 3000))?.width;
  s.check("Ctrl+wheel up zooms to 150 %", near(wheel, base / 1.5), { wheel, expected: base / 1.5 });
  s.scroll(w, false, { ctrl: true });
  const wheelDown = (await s.next((b) => b.kind === "width", 3000))?.width;
  s.check("Ctrl+wheel down zooms back to 125 %", near(wheelDown, base / 1.25), wheelDown);

  // Find a Persian word: each step selects the next match, Shift+Enter the one before.
  await s.next(() => false, 0); // what came before
  s.key(w, "ctrl+f");
  s.check("Ctrl+F opens the find bar, which takes the keys", !!(await s.next((b) => b.kind === "blur", 5000)));
  s.type(w, "قانون");
  const found = await s.next((b) => b.kind === "selection" && b.text, 5000);
  s.check("Ctrl+F finds a Persian word in a Persian page", found?.text === "قانون" && found.in === "a", found);
  const stepTo = async (key, where) => {
    s.key(w, key);
    const next = await s.next((b) => b.kind === "selection" && b.text, 3000);
    s.check(`${key} in the find bar goes to the match in #${where}`, next?.in === where, next);
  };
  await stepTo("Return", "b");
  await stepTo("Return", "c");
  await stepTo("shift+Return", "b");
  s.key(w, "Escape");
  await s.next((b) => b.kind === "focus", 5000);
  s.key(w, "k");
  const typed = await s.next((b) => b.kind === "keydown" && b.key === "k", 3000);
  s.check("Esc closes the find bar and gives the keys back to the page", !!typed);

  // Reload, three ways.
  for (const key of ["F5", "ctrl+r", "ctrl+shift+r"]) {
    s.key(w, key);
    const again = await s.next((b) => b.kind === "loaded", 5000);
    s.check(`${key} reloads`, !!again && again.href.endsWith("/window/reader.html"), again);
  }

  // Back and forward, then the same on the engine's error page.
  s.click(w, 100, 30);
  const second = await s.next((b) => b.kind === "loaded", 5000);
  s.check("a link opens page 2", second?.href.endsWith("page=2"), second);
  s.key(w, "alt+Left");
  const back = await s.next((b) => b.kind === "loaded", 5000);
  s.check("Alt+Left goes back", !!back && !back.href.includes("page=2"), back);
  s.key(w, "alt+Right");
  const forward = await s.next((b) => b.kind === "loaded", 5000);
  s.check("Alt+Right goes forward", forward?.href.endsWith("page=2"), forward);
  s.key(w, "alt+Left");
  await s.next((b) => b.kind === "loaded", 5000);
  s.click(w, 100, 90);
  // The engine's error page is a document of its own (about:blank to its scripts).
  const errorPage = await s.next((b) => b.kind === "shown" && !b.href.includes("/window/reader.html"), 10000);
  s.check("an unreachable address shows the engine's error page", unreachable >= 1 && !!errorPage, { unreachable, errorPage });
  s.key(w, "F5");
  s.check("F5 on the engine's error page tries the address again", !!(await s.until(() => unreachable >= 2, 5000)),
    unreachable);
  s.key(w, "alt+Left");
  const home = await s.next((b) => b.kind === "loaded", 5000);
  s.check("Alt+Left on the error page goes back", !!home && home.href.endsWith("/window/reader.html"), home);

  // Fullscreen both ways, and the print dialog.
  const fullscreen = () => s.prop(w, "_NET_WM_STATE").includes("_NET_WM_STATE_FULLSCREEN");
  s.key(w, "F11");
  s.check("F11 makes the window fullscreen", !!(await s.until(fullscreen, 3000)));
  s.key(w, "F11");
  s.check("F11 again leaves fullscreen", !!(await s.until(() => !fullscreen(), 3000)));
  s.key(w, "ctrl+p");
  const dialog = await s.until(() => s.windows(program).find((x) => x !== w), 10000);
  s.check("Ctrl+P opens the print dialog", !!dialog, s.windows(program));
  if (dialog) {
    s.key(dialog, "Escape");
    s.check("which Esc closes", !!(await s.until(() => s.windows(program).length === 1, 5000)));
  }

  // The zoom level outlives the program.
  s.key(w, "ctrl+q");
  const exit = await s.ends(program);
  s.check("Ctrl+Q ends the program with 0", exit?.code === 0 && exit.signal === null, exit);
  const file = path.join(s.ctx.dataHome, "io.vemlo.desktop.legislation", "zoom-level");
  s.check("the zoom level is kept in the data directory", fs.existsSync(file) && fs.readFileSync(file, "utf8") === "1.25\n",
    fs.existsSync(file) ? fs.readFileSync(file, "utf8") : "(no file)");
  const rerun = await s.start(s.url("window/reader.html"));
  const reopened = await s.next((b) => b.kind === "loaded", 15000);
  s.check("and the next run opens at 125 %", near(reopened?.width, base / 1.25), { width: reopened?.width, base });
  await s.stop(rerun);
}
