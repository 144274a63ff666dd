// The test shell points at a directory without the channel's web extension:
// a window whose pages could call nothing would look healthy, so start-up
// stops instead, naming the module it looked for.
import fs from "node:fs";
import path from "node:path";

let empty;

export function before(ctx) {
  empty = path.join(ctx.root, "no-web-extensions");
  fs.mkdirSync(empty, { recursive: true });
  ctx.harnessArgs = [...(ctx.harnessArgs || []), "--web-extensions-dir", empty];
}

export default async function check(ctx) {
  const last = ctx.stderr.trimEnd().split("\n").pop() || "";
  const expected = `Failed to setup app: no usable web-process module: ${fs.realpathSync(empty)}/vemlo-channel.so: No such file or directory`;
  return [
    { name: "start-up stops naming the missing module", ok: last === expected, detail: `got ${JSON.stringify(last)}, expected ${JSON.stringify(expected)}` },
    { name: "no page was loaded", ok: ctx.reports.length === 0, detail: JSON.stringify(ctx.reports) },
  ];
}
