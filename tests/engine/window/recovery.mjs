// A web process that dies takes the page with it: the window loads the page
// again, and a second crash soon after shows a small page of its own, with a
// way back, rather than looping.
export default async function recovery(s) {
  const url = s.url("window/crash.html");
  // A Persian session, as the panel's readers have.
  const program = await s.start(url, { evalFile: "probe.js", env: { LANGUAGE: "fa" } });
  const first = await s.next((b) => b.kind === "loaded", 15000);
  if (!s.check("the page loaded", !!first)) return;
  const kill = () => {
    const pids = s.webProcesses(program);
    for (const pid of pids) process.kill(pid, "SIGKILL");
    return pids.length;
  };

  s.check("the program has a web process to end", kill() > 0);
  const again = await s.next((b) => b.kind === "loaded", 15000);
  s.check("after a crash the window loads the page again", !!again && again.doc !== first.doc, again);

  s.check("a second web process to end", kill() > 0);
  const shown = await s.next((b) => b.kind === "probe" && b.href === "about:blank", 15000);
  s.check("a second crash within 30 s shows the window's own page", !!shown, shown);
  if (shown) {
    s.check("in Persian, right to left", shown.lang === "fa" && shown.dir === "rtl" &&
      shown.text.includes("صفحه از کار افتاد"), { lang: shown.lang, dir: shown.dir, text: shown.text });
    s.check("whose button goes back to the page", shown.links.includes(url), shown.links);
    s.check("which runs no script", shown.scripts === 0, shown.scripts);
    s.check("and has no rights to native commands", /not allowed by ACL/.test(shown.call.rejected ?? ""), shown.call);
  }
  const loop = await s.next((b) => b.kind === "loaded", 2500);
  s.check("it stays there: no loop of reloads", loop === undefined, loop);

  s.key(program.window, "F5");
  const back = await s.next((b) => b.kind === "loaded", 15000);
  s.check("F5 on it loads the page again", !!back, back);
}
