// Script dialogs: titled with the host of the frame that asks when it is of
// another site, stoppable once a page shows many, and never in the way of
// closing the window (an alert() loop included).
import { spawnSync } from "node:child_process";

export default async function dialogs(s) {
  // The program's window that isn't `main` and isn't `seen` (the previous dialog).
  const nextDialog = (program, seen) => s.until(() => s.windows(program).find((w) => w !== program.window && w !== seen),
    10000, 50);
  const title = (window) => (/"(.*)"/.exec(s.prop(window, "WM_NAME")) || [])[1];

  const framed = await s.start(s.url("window/dialogs.html?mode=frame"));
  const first = await nextDialog(framed);
  s.check("a dialog from another site's frame is titled with that frame's host", title(first) === "evil.test",
    first && s.prop(first, "WM_NAME"));
  if (first) s.key(first, "Return");
  const fresh = await nextDialog(framed, first);
  s.check("and so is one through a fresh frame's alert()", title(fresh) === "evil.test",
    fresh && s.prop(fresh, "WM_NAME"));
  if (fresh) s.key(fresh, "Return");
  const second = await nextDialog(framed, fresh);
  s.check("the page's own dialog with the page's host", title(second) === "app.vemlo.ir",
    second && s.prop(second, "WM_NAME"));
  if (second) s.key(second, "Return");
  s.check("each answered", !!(await s.next((b) => b.kind === "frame-done")));
  await s.stop(framed);

  // Two dialogs answered; the third offers to stop them (Alt+D), and from
  // then on the page's dialogs answer at once, cancelled.
  const burst = await s.start(s.url("window/dialogs.html?mode=burst"));
  let seen;
  for (const keys of [["Return"], ["Return"], ["alt+d", "Escape"]]) {
    seen = await nextDialog(burst, seen);
    if (!seen) break;
    s.key(seen, ...keys);
  }
  const done = await s.next((b) => b.kind === "burst-done", 15000);
  s.check("after three dialogs in a row the page can be stopped from showing more", done?.count === 50, done);
  s.check("and its dialogs answer as cancelled", done?.confirmed === false, done);
  await s.stop(burst);

  // for (;;) alert(): the window manager's close still ends the program...
  const loop = await s.start(s.url("window/dialogs.html?mode=loop"));
  const up = await nextDialog(loop);
  s.check("the loop shows its dialog", !!up);
  spawnSync("wmctrl", ["-i", "-c", loop.window], { env: s.ctx.env });
  const closed = await s.ends(loop);
  s.check("closing the window from the window manager ends the program", closed?.code === 0, closed);

  // ... and so do Esc, then Ctrl+W on the next dialog.
  const again = await s.start(s.url("window/dialogs.html?mode=loop"));
  const one = await nextDialog(again);
  if (one) s.key(one, "Escape");
  const next = one && (await nextDialog(again, one));
  s.check("Esc answers a dialog and the loop shows the next", !!next);
  if (next) s.key(next, "ctrl+w");
  const ended = await s.ends(again);
  s.check("Ctrl+W on it closes the window and ends the program", ended?.code === 0, ended);
}
