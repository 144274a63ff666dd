// After an install that succeeded: what the started program received, the
// stored file, and when the program ended (0.9 s after the answer).
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

export default async function check(ctx) {
  const checks = [];
  const report = ctx.report || {};
  const dir = path.join(ctx.tmpDir, "vemlo-update");
  const file = report.path || "";
  checks.push({ name: "installer stored in a directory of its own in TMPDIR/vemlo-update",
    ok: path.dirname(path.dirname(file)) === dir, detail: file });
  for (const [name, at] of [["download directory", dir], ["the installer's directory", path.dirname(file)]]) {
    const st = fs.lstatSync(at, { throwIfNoEntry: false });
    checks.push({ name: `${name} is 0700`, ok: !!st && (st.mode & 0o777) === 0o700, detail: st && (st.mode & 0o777).toString(8) });
  }
  const mode = (fs.lstatSync(file, { throwIfNoEntry: false }) || { mode: 0 }).mode & 0o7777;
  checks.push({ name: "nobody can write to the installer", ok: (mode & 0o222) === 0, detail: mode.toString(8) });

  if (report.sha256) {
    const bytes = fs.readFileSync(file);
    checks.push({ name: "file holds every streamed byte", ok: bytes.length === report.size &&
      crypto.createHash("sha256").update(bytes).digest("hex") === report.sha256, detail: `${bytes.length} bytes` });
    checks.push({ name: "AppImage made 0555", ok: mode === 0o555, detail: mode.toString(8) });
    const ran = path.join(ctx.root, "installer-ran");
    checks.push({ name: "the AppImage ran", ok: fs.existsSync(ran) });
  } else {
    const args = path.join(ctx.root, "xdg-open.args");
    const text = fs.existsSync(args) ? fs.readFileSync(args, "utf8") : "(xdg-open did not run)";
    checks.push({ name: "xdg-open got the path as its one argument", ok: text === `${file}\n`, detail: text });
  }

  const delay = (ctx.exit ? ctx.exit.at : Date.now()) - report.installedAt;
  checks.push({ name: "the program ended about 0.9 s after the answer", ok: delay >= 850 && delay < 2500, detail: `${delay} ms` });
  return checks;
}
