// Cookie files damaged before start (cut in a line, NULs in front, garbage):
// the program keeps the whole cookies, saves the original as cookies.damaged,
// and a cookie set afterwards is still there after a restart. What the engine
// itself writes (a cookie holding DEL) is never taken for damage.
import fs from "node:fs";
import path from "node:path";

import { runScenario } from "../support/instances.mjs";

const HEADER = "# HTTP Cookie File\n# http://www.netscape.com/newsref/std/cookie_spec.html\n" +
  "# This is a generated file!  Do not edit.\n# To delete cookies, use the Cookie Manager.\n\n";

function cookieLines(count) {
  const expires = Math.floor(Date.now() / 1000) + 86400;
  let text = "";
  for (let i = 0; i < count; i++) text += `app.vemlo.ir\tFALSE\t/\tTRUE\t${expires}\torig_${i}\tvalue-${i}\tLax\n`;
  return text;
}

// The same bytes every run: a small linear congruential generator.
function garbage(size) {
  const out = Buffer.alloc(size);
  let x = 12345;
  for (let i = 0; i < size; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

const whole = cookieLines(20);
const cut = whole.slice(0, whole.lastIndexOf("app.vemlo.ir") + 20);
const CASES = [
  { name: "cut in a line", bytes: Buffer.from(HEADER + cut), kept: 19 },
  { name: "NULs in front", bytes: Buffer.concat([Buffer.alloc(16), Buffer.from(HEADER + whole)]), kept: 20 },
  { name: "garbage", bytes: garbage(4096), kept: 0 },
];

await runScenario(async (session) => {
  for (const c of CASES) {
    const home = session.home(c.name.replaceAll(" ", "-"));
    fs.mkdirSync(home.dataDir, { recursive: true, mode: 0o700 });
    const file = path.join(home.dataDir, "cookies");
    fs.writeFileSync(file, c.bytes, { mode: 0o600 });

    const first = session.launch(home, { page: `data/after-damage.html?step=set&kept=${c.kept}` });
    session.pageChecks(`${c.name}: first start`, await first.report);
    const exit = await first.close();
    session.check(`${c.name}: ends with 0 on close`, exit.code === 0, JSON.stringify(exit));
    session.check(`${c.name}: says so on stderr`, first.stderr.includes(`the cookie file ${file} was damaged`), first.stderr);
    const damaged = path.join(home.dataDir, "cookies.damaged");
    session.check(`${c.name}: the original is kept as cookies.damaged`,
      fs.existsSync(damaged) && fs.readFileSync(damaged).equals(c.bytes));
    const mode = (fs.statSync(file).mode & 0o777).toString(8);
    session.check(`${c.name}: the repaired file is the owner's alone`, mode === "600", mode);
    const text = fs.readFileSync(file, "latin1");
    session.check(`${c.name}: the repaired file ends in a line break`, text.endsWith("\n"), JSON.stringify(text.slice(-80)));

    const again = session.launch(home, { page: `data/after-damage.html?step=check&kept=${c.kept}` });
    session.pageChecks(`${c.name}: after a restart`, await again.report);
    await again.close();
    session.check(`${c.name}: a whole file is left alone`, !again.stderr.includes("was damaged"), again.stderr);
    session.check(`${c.name}: cookies.damaged is written once`,
      fs.existsSync(damaged) && fs.readFileSync(damaged).equals(c.bytes));
  }

  const home = session.home("del");
  const file = path.join(home.dataDir, "cookies");
  const delLines = () => (fs.existsSync(file) ? fs.readFileSync(file, "latin1") : "").split("\n")
    .filter((line) => line.includes("\x7f"));
  const first = session.launch(home, { page: "data/del-cookie.html?step=set" });
  session.pageChecks("DEL: set", await first.report);
  await first.close();
  const written = delLines();
  session.check("DEL: the engine wrote both as they are", written.length === 2 && written.some((l) => l.includes("a\x7fb")),
    JSON.stringify(written));
  const again = session.launch(home, { page: "data/del-cookie.html?step=check" });
  session.pageChecks("DEL: after a restart", await again.report);
  await again.close();
  session.check("DEL: not taken for damage", !again.stderr.includes("was damaged"), again.stderr);
  session.check("DEL: no cookies.damaged", !fs.existsSync(path.join(home.dataDir, "cookies.damaged")));
  session.check("DEL: both cookies kept", JSON.stringify(delLines()) === JSON.stringify(written), JSON.stringify(delLines()));
});
