// Run by the test shell (--eval) in the placeholder page, the program's own
// embedded page, in the page's script world: the local page is admitted.
return (async () => {
  const checks = [];
  const check = (name, ok, detail) => checks.push({ name, ok: !!ok, detail: ok ? undefined : detail });
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

  check("a page of the shell's own scheme", location.protocol === "vemlo-app:", location.href);
  check("the page bridge is installed", window.__VEMLO_DESKTOP_BRIDGE_INSTALLED__ === true);
  const shell = window.__VEMLO_SHELL__;
  check("the shell object is there", !!shell && typeof shell.core.invoke === "function");
  if (!shell) return { checks };
  const run = (cmd, args) => shell.core.invoke(cmd, args).then((ok) => ({ ok }), (error) => ({ error }));
  const expect = async (name, cmd, args, outcome) => {
    const got = await run(cmd, args);
    check(name, same(got, outcome), `got ${JSON.stringify(got)}, expected ${JSON.stringify(outcome)}`);
  };
  await expect("plugin:app|version admitted", "plugin:app|version", {}, { ok: "1.0.0" });
  await expect("tts_available admitted", "tts_available", {}, { ok: true });
  await expect("tts_speak decodes its arguments", "tts_speak", {},
    { error: "invalid args `text` for command `tts_speak`: command tts_speak missing required key text" });
  await expect("plugin:window|set_title refused", "plugin:window|set_title", { value: "x" },
    { error: "Command plugin:window|set_title not allowed by ACL" });
  return { checks };
})();
