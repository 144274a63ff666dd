// A Persian keyboard layout alone, no Latin group beside it (setxkbmap ir):
// the shortcuts still work, by the keys' places on a US keyboard; and in a
// right-to-left session Alt+Right goes back, Alt+Left forward.
import { spawnSync } from "node:child_process";

// The US letters' places, by XKB key name.
const PLACES = { f: "AC04", r: "AD04", w: "AD02", q: "AD01", p: "AD10", 0: "AE10", equal: "AE12" };

// The level-one symbol of each place on the display's current layout.
function symbolsAt(env) {
  const dump = spawnSync("xkbcomp", ["-xkb", env.DISPLAY, "-"], { env, encoding: "utf8" }).stdout || "";
  const symbols = {};
  for (const [letter, place] of Object.entries(PLACES)) {
    const start = dump.indexOf(`key <${place}> {`);
    const block = start < 0 ? "" : dump.slice(start, dump.indexOf("};", start)).replace(/symbols\[\w+\]\s*=/g, "");
    symbols[letter] = /\[\s*([^,\s\]]+)/.exec(block)?.[1];
  }
  return symbols;
}

const near = (a, b) => Math.abs(a - b) <= 2;

export default async function layoutKeys(s) {
  const env = s.ctx.env;
  const set = spawnSync("setxkbmap", ["-layout", "ir"], { env, encoding: "utf8" });
  if (!s.check("setxkbmap ir", set.status === 0, set.stderr || set.error)) return;
  const at = symbolsAt(env);
  const latin = Object.entries(at).filter(([letter, sym]) => letter !== "equal" && /^[a-z0-9]$/i.test(sym ?? ""));
  if (!s.check("the layout has no Latin letters or digits there", latin.length === 0 && !!at.f, at)) return;

  const program = await s.start(s.url("window/reader.html"), { env: { LANGUAGE: "fa" } });
  const w = program.window;
  const loaded = await s.next((b) => b.kind === "loaded", 15000);
  if (!s.check("the page loaded", !!loaded)) return;

  s.key(w, `ctrl+${at.equal}`);
  const zoomed = (await s.next((b) => b.kind === "width", 5000))?.width;
  s.check("Ctrl+= zooms in", near(zoomed, loaded.width / 1.1), { zoomed, base: loaded.width });
  s.key(w, `ctrl+${at[0]}`);
  const reset = (await s.next((b) => b.kind === "width", 5000))?.width;
  s.check(`Ctrl+${at[0]} (the key of 0) resets the zoom`, near(reset, loaded.width), reset);

  s.key(w, `ctrl+${at.f}`);
  s.check(`Ctrl+${at.f} (the key of F) opens the find bar`, !!(await s.next((b) => b.kind === "blur", 5000)));
  s.key(w, "Escape");
  await s.next((b) => b.kind === "focus", 5000);

  for (const keys of [`ctrl+${at.r}`, `ctrl+shift+${at.r}`]) {
    s.key(w, keys);
    s.check(`${keys} (the key of R) reloads`, !!(await s.next((b) => b.kind === "loaded", 5000)));
  }

  // Back and forward follow the reading order; the mouse's buttons don't turn.
  s.click(w, 100, 30);
  const second = await s.next((b) => b.kind === "loaded", 5000);
  s.check("a link opens page 2", second?.href.endsWith("page=2"), second);
  const moves = [
    ["alt+Right", false, "Alt+Right goes back"],
    ["alt+Left", true, "Alt+Left goes forward"],
    [8, false, "the mouse's back button goes back"],
    [9, true, "the mouse's forward button goes forward"],
  ];
  for (const [move, toSecond, name] of moves) {
    if (typeof move === "number") s.click(w, 300, 400, move);
    else s.key(w, move);
    const now = await s.next((b) => b.kind === "loaded", 5000);
    s.check(name, !!now && now.href.endsWith("page=2") === toSecond, now);
  }

  s.key(w, `ctrl+${at.p}`);
  const dialog = await s.until(() => s.windows(program).find((x) => x !== w), 10000);
  s.check(`Ctrl+${at.p} (the key of P) opens the print dialog`, !!dialog, s.windows(program));
  if (dialog) {
    s.key(dialog, "Escape");
    await s.until(() => s.windows(program).length === 1, 5000);
  }

  s.key(w, `ctrl+${at.w}`);
  const closed = await s.ends(program);
  s.check(`Ctrl+${at.w} (the key of W) closes the window, which ends the program`, closed?.code === 0, closed);

  const again = await s.start(s.url("window/reader.html"), { env: { LANGUAGE: "fa" } });
  await s.next((b) => b.kind === "loaded", 15000);
  s.key(again.window, `ctrl+${at.q}`);
  const quit = await s.ends(again);
  s.check(`Ctrl+${at.q} (the key of Q) ends the program`, quit?.code === 0, quit);

  // Whatever the programs started (their engine processes) goes before the
  // runner removes their home.
  const gone = (pid) => {
    try {
      process.kill(-pid, "SIGKILL");
      return false;
    } catch {
      return true;
    }
  };
  for (const run of [program, again]) await s.until(() => gone(run.pid), 10000);
}
