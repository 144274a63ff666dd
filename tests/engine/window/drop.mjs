// A file dragged from another program (a GTK drag source, moved by XTest)
// onto the window: a page that takes drops gets them, so the guard against
// dropped files replacing the page must not block drops; where the page
// takes none, the page stays.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export default async function drop(s) {
  const program = await s.start(s.url("window/drop.html"));
  const ready = await s.next((b) => b.kind === "ready", 15000);
  if (!s.check("the page loaded", !!ready)) return;
  const file = path.join(s.ctx.home, "قانون.txt");
  fs.writeFileSync(file, "a file of the reader's\n");
  const source = spawn(path.join(path.dirname(s.ctx.harness), "window", "vemlo-drag-source"), [file],
    { env: s.ctx.env, stdio: "ignore" });
  const sourceWindow = await s.until(() => {
    const out = spawnSync("xdotool", ["search", "--onlyvisible", "--pid", String(source.pid)], { env: s.ctx.env,
      encoding: "utf8" }).stdout;
    return out.split(/\s+/).filter(Boolean)[0];
  }, 10000);
  try {
    if (!s.check("the drag source is on screen", !!sourceWindow)) return;
    const dragTo = async (x, y) => {
      spawnSync("xdotool", ["windowactivate", "--sync", sourceWindow], { env: s.ctx.env });
      spawnSync("xdotool", ["mousemove", "--window", sourceWindow, "100", "100", "mousedown", "1"], { env: s.ctx.env });
      for (const step of [10, 30, 60]) {
        spawnSync("xdotool", ["mousemove_relative", "--", String(step), String(step)], { env: s.ctx.env });
        await s.sleep(100);
      }
      spawnSync("xdotool", ["mousemove", "--window", program.window, String(x), String(y)], { env: s.ctx.env });
      await s.sleep(300);
      spawnSync("xdotool", ["mousemove", "--window", program.window, String(x + 5), String(y + 5)], { env: s.ctx.env });
      await s.sleep(300);
      spawnSync("xdotool", ["mouseup", "1"], { env: s.ctx.env });
    };
    await dragTo(Math.round(ready.width / 4), Math.round(ready.height / 2));
    const dropped = await s.next((b) => b.kind === "dropped", 5000);
    // The engine keeps the file's address from the page; the drop itself arrives.
  s.check("a page that takes drops still gets them", (dropped?.types ?? []).includes("text/uri-list"), dropped);
    await dragTo(Math.round((ready.width * 3) / 4), Math.round(ready.height / 2));
    const entered = await s.next((b) => b.kind === "entered", 3000);
    s.check("the second drag reaches the half that takes none", !!entered);
    const left = await s.next((b) => b.kind === "left" || b.kind === "ready", 3000);
    s.check("where the page takes none, the file does not replace it", left === undefined, left);
  } finally {
    source.kill();
  }
}
