// "vemlo-update" in TMPDIR made beforehand and not the user's own: owned by
// another user (?foreign=owner, needs root), a symbolic link (=symlink) or
// group-writable (=group). The update must go to "vemlo-update-UID" and
// leave the other directory as it was. With both names taken (=both: a link,
// and a file under the other name), a fresh "vemlo-update-UID-XXXXXX" serves.
import fs from "node:fs";
import path from "node:path";

const variant = (ctx) => new URL(ctx.url).searchParams.get("foreign");
const shared = (ctx) => path.join(ctx.tmpDir, "vemlo-update");
const elsewhere = (ctx) => path.join(ctx.root, "elsewhere");
const own = (ctx) => path.join(ctx.tmpDir, `vemlo-update-${process.getuid()}`);

export function before(ctx) {
  switch (variant(ctx)) {
    case "owner":
      if (process.getuid() !== 0) return "needs root to give a directory to another user";
      fs.mkdirSync(shared(ctx), { mode: 0o700 });
      fs.chownSync(shared(ctx), 65534, 65534);
      break;
    case "symlink":
      fs.mkdirSync(elsewhere(ctx), { mode: 0o700 });
      fs.symlinkSync(elsewhere(ctx), shared(ctx));
      break;
    case "group":
      fs.mkdirSync(shared(ctx));
      fs.chmodSync(shared(ctx), 0o770);
      break;
    case "both":
      fs.mkdirSync(elsewhere(ctx), { mode: 0o700 });
      fs.symlinkSync(elsewhere(ctx), shared(ctx));
      fs.writeFileSync(own(ctx), "taken");
      break;
    default:
      throw new Error(`unknown variant ${variant(ctx)}`);
  }
  return undefined;
}

export default async function check(ctx) {
  const file = (ctx.report || {}).path || "";
  const store = path.dirname(path.dirname(file));
  const both = variant(ctx) === "both";
  const checks = both
    ? [{ name: "stored in a fresh vemlo-update-UID-XXXXXX", ok: path.dirname(store) === ctx.tmpDir &&
        new RegExp(`^vemlo-update-${process.getuid()}-[A-Za-z0-9]{6}$`).test(path.basename(store)), detail: file },
       { name: "vemlo-update-UID left as it was", ok: fs.readFileSync(own(ctx), "utf8") === "taken" }]
    : [{ name: "stored in vemlo-update-UID", ok: store === own(ctx), detail: file }];
  const ownStat = fs.lstatSync(store, { throwIfNoEntry: false });
  checks.push({ name: "which is a private directory", ok: !!ownStat && ownStat.isDirectory() && (ownStat.mode & 0o777) === 0o700,
    detail: ownStat && (ownStat.mode & 0o777).toString(8) });
  const args = path.join(ctx.root, "xdg-open.args");
  const opened = fs.existsSync(args) ? fs.readFileSync(args, "utf8") : "(xdg-open did not run)";
  checks.push({ name: "xdg-open got it", ok: opened === `${file}\n`, detail: opened });

  const st = fs.lstatSync(shared(ctx));
  const untouched = {
    owner: () => st.isDirectory() && st.uid === 65534 && fs.readdirSync(shared(ctx)).length === 0,
    symlink: () => st.isSymbolicLink() && fs.readdirSync(elsewhere(ctx)).length === 0,
    both: () => st.isSymbolicLink() && fs.readdirSync(elsewhere(ctx)).length === 0,
    group: () => st.isDirectory() && (st.mode & 0o777) === 0o770 && fs.readdirSync(shared(ctx)).length === 0,
  }[variant(ctx)];
  checks.push({ name: "nothing written into the other directory", ok: untouched() });
  return checks;
}
