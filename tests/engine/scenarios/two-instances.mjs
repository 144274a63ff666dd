// Two real instances on one home, the second started while the first runs.
// Whichever closes first, the first's cookies and local storage are what the
// next start finds: the cookie file byte for byte, every key; the second
// shows a notice and leaves nothing of its own in the data directory. A start
// while the first is ending (an update) waits for it and keeps the data.
import fs from "node:fs";
import path from "node:path";

import { filesHolding } from "../support/after-exit.mjs";
import { runScenario } from "../support/instances.mjs";

const NOTICE = {
  en: "Changes made in this window won't be kept, because another window of the program is open.",
  fa: "تغییرهایی که در این پنجره می‌دهید نگه داشته نمی‌شوند، چون پنجرهٔ دیگری از این برنامه باز است.",
};
const MARK = "SECOND-INSTANCE-MARK";

async function until(predicate, ms = 15000) {
  const end = Date.now() + ms;
  while (!predicate() && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  return predicate();
}

await runScenario(async (session) => {
  session.route((req, res, info, url) => {
    if (url.pathname !== "/data/login") return false;
    res.writeHead(204, {
      "Set-Cookie": `panel_sid=${url.searchParams.get("value")}; Max-Age=86400; Path=/; Secure; HttpOnly; SameSite=Lax`,
    });
    res.end();
    return true;
  });

  for (const [order, language] of [["second closes first", "en"], ["first closes first", "fa"]]) {
    const home = session.home(order.replaceAll(" ", "-"));
    const cookieFile = path.join(home.dataDir, "cookies");
    const first = session.launch(home, { page: "data/instance.html?role=first" });
    session.pageChecks(`${order}: first`, await first.report);
    // The network process writes cookies as they come; all 21 before going on.
    const written = await until(() => fs.existsSync(cookieFile) &&
      (fs.readFileSync(cookieFile, "utf8").match(/\t(first_\d+|panel_sid)\t/g) || []).length === 21);
    session.check(`${order}: the first's cookies are in the file`, written);
    const before = fs.readFileSync(cookieFile);

    const second = session.launch(home, { page: "data/instance.html?role=second", env: { LANGUAGE: language } });
    session.pageChecks(`${order}: second`, await second.report);
    session.check(`${order}: the second says its changes won't be kept (${language})`, second.notices.includes(NOTICE[language]),
      JSON.stringify(second.notices));
    session.check(`${order}: the first shows no notice`, first.notices.length === 0, JSON.stringify(first.notices));

    const [a, b] = order === "second closes first" ? [second, first] : [first, second];
    for (const instance of [a, b]) {
      const exit = await instance.close();
      session.check(`${order}: ${instance === first ? "first" : "second"} ends with 0 on close`,
        exit.code === 0, JSON.stringify(exit));
    }
    session.check(`${order}: the cookie file is byte for byte the first's`, fs.readFileSync(cookieFile).equals(before),
      fs.readFileSync(cookieFile, "utf8"));
    const touched = filesHolding(home.dataDir, MARK);
    session.check(`${order}: nothing of the second's in the data directory`, touched.length === 0, touched.join(", "));

    const third = session.launch(home, { page: "data/instance.html?role=third" });
    session.pageChecks(`${order}: after both`, await third.report);
    await third.close();
  }

  // An update: the installer starts the new version and the old one ends
  // 0.9 s later. The new one waits for the lock and keeps its data.
  const home = session.home("update");
  const old = session.launch(home, { page: "data/instance.html?role=first" });
  session.pageChecks("update: old version", await old.report);
  const successor = session.launch(home, { page: "app/cookies.html" });
  await new Promise((r) => setTimeout(r, 900));
  const oldExit = await old.close();
  session.check("update: the old version ends with 0", oldExit.code === 0, JSON.stringify(oldExit));
  session.pageChecks("update: new version", await successor.report);
  session.check("update: the new version shows no notice", successor.notices.length === 0, JSON.stringify(successor.notices));
  await successor.close();
  const cookies = fs.readFileSync(path.join(home.dataDir, "cookies"), "utf8");
  session.check("update: the new version's cookie is kept", cookies.includes("\tvemlo_persistent\tkept-42\t"), cookies);
});
