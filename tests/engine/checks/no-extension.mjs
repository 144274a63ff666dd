// The test shell points at a directory without the channel's web extension:
// the shell says so on standard error, and the page, which has no shell
// object, loads and reports without waiting on anything.
import fs from "node:fs";
import path from "node:path";

export function before(ctx) {
  const empty = path.join(ctx.root, "no-web-extensions");
  fs.mkdirSync(empty, { recursive: true });
  ctx.harnessArgs = [...(ctx.harnessArgs || []), "--web-extensions-dir", empty];
}

export default async function check(ctx) {
  const lines = ctx.stderr.split("\n");
  return [
    { name: "the missing module is reported", ok: lines.some((l) => /web extension is missing: .*vemlo-channel\.so/.test(l)),
      detail: ctx.stderr },
    { name: "pages without calls are reported", ok: lines.some((l) => /web extension did not start/.test(l)),
      detail: ctx.stderr },
  ];
}
