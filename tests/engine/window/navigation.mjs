// Where addresses go: other schemes to the desktop with the page left in
// place, new windows for the product's own hosts in a second window of the
// program (sharing website data, never admitted to native commands), every
// other new window to the desktop's browser.
export default async function navigation(s) {
  const program = await s.start(s.url("window/links.html"));
  const ready = await s.next((b) => b.kind === "ready", 15000);
  if (!s.check("the page laid out its links", !!ready)) return;
  const at = Object.fromEntries(ready.rows.map((r) => [r.id, r]));
  const main = program.window;
  const click = (id) => s.click(main, at[id].x, at[id].y);
  const logged = (address) => s.until(() => s.desktopLog().includes(address), 5000);

  click("mail");
  s.check("a mailto: link goes to the desktop's mail handler",
    !!(await logged("mailto:reader@example.org?subject=law")), s.desktopLog());
  click("tel");
  s.check("a tel: link goes to the desktop too", !!(await logged("tel:+982100000000")), s.desktopLog());
  click("open-away");
  const away = await s.next((b) => b.kind === "open-away");
  s.check("window.open() elsewhere answers null", away?.isNull === true, away);
  s.check("and the address goes to the desktop's browser", !!(await logged("https://evil.test/opened")),
    s.desktopLog());
  click("blank-away");
  s.check("a target=_blank link elsewhere goes to the browser", !!(await logged("https://evil.test/elsewhere")),
    s.desktopLog());
  click("mail-blank");
  s.check("a mailto: link in a new window goes to the mail handler", !!(await logged("mailto:blank@example.org")),
    s.desktopLog());
  // Schemes that name this computer's documents or programs never leave,
  // from a link, a new-window link or window.open().
  for (const id of ["man", "ghelp", "help-blank", "open-man"]) click(id);
  s.check("the page stayed in place throughout", ready.doc === (await s.next((b) => b.kind === "ready", 1000) ?? ready).doc
    && s.windows(program).length === 1, s.windows(program));
  s.check("a page can't reach the desktop without a click", !s.desktopLog().some((l) => l.startsWith("vemlo-test:")),
    s.desktopLog());

  // A second window of the program for the product's own pages.
  click("open-home");
  const home = await s.next((b) => b.kind === "open-home");
  // The second window has a web process of its own, so the page gets no handle on it.
  s.check("window.open() of a panel page answers null", home?.isNull === true, home);
  const popup = await s.next((b) => b.kind === "popup");
  s.check("the page opens in a second window", s.windows(program).length === 2, s.windows(program));
  s.check("which shares website data", popup?.signedIn === "yes", popup);
  s.check("and has no opener", popup?.hasOpener === false, popup);
  s.check("which is never admitted to native commands", /not allowed by ACL/.test(popup?.call?.rejected ?? ""),
    popup?.call);
  const second = s.windows(program).find((w) => w !== main);
  s.key(second, "ctrl+w");
  s.check("Ctrl+W closes the second window alone", !!(await s.until(() => s.windows(program).length === 1)) &&
    program.exit === null, s.windows(program));

  click("blank-home");
  const viaBlank = await s.next((b) => b.kind === "popup");
  s.check("a target=_blank link to a panel page opens a second window",
    viaBlank?.href.endsWith("via=blank") && s.windows(program).length === 2, s.windows(program));
  // Any other scheme asks first in the notice strip; nothing opens before yes.
  click("ask");
  const asked = await s.next((b) => b.kind === "resize" && b.height < ready.height, 10000);
  s.check("another scheme asks first, in the notice strip", !!asked);
  s.check("and opens nothing before the answer", !s.desktopLog().includes("vemlo-test:asked"), s.desktopLog());
  // Yes is the strip's last button, at its end.
  let opened = false;
  for (let x = ready.width - 20; asked && x > ready.width - 400 && !opened; x -= 15) {
    s.click(main, x, Math.round((ready.height - asked.height) / 2));
    opened = !!(await s.until(() => s.desktopLog().includes("vemlo-test:asked"), 400));
  }
  s.check("yes opens it", opened, s.desktopLog());
  s.check("and the question goes", !!(await s.next((b) => b.kind === "resize" && b.height === ready.height, 5000)));

  // The notice it shows moves the page down.
  click("unhandled");
  s.check("an address no desktop program takes is said so, not lost",
    !!(await s.until(() => program.stderr.includes("no desktop handler took a vemlo-none: address"), 5000)),
    { stderr: program.stderr, desktop: s.desktopLog() });
  const moved = await s.next((b) => b.kind === "resize" && b.height < ready.height, 5000);

  // Last (a click in another site's frame holds back the page's own for a
  // few seconds): nothing in that frame reaches the desktop, neither a
  // mailto: link, nor window.open(), nor a link that takes the whole window.
  const shift = moved ? ready.height - moved.height : 0;
  for (const part of [1, 3, 5]) s.click(main, Math.round((ready.width * part) / 6), at.foreign.y + shift);
  s.check("a frame of another site asks nothing either", !(await s.next((b) => b.kind === "resize", 1500)));
  const refused = ["man:bash", "ghelp:///proc/self/cwd/Downloads", "help:gnome-help", "man:ls",
    "mailto:frame@example.org", "https://evil.test/from-frame", "vemlo-test:from-frame"];
  s.check("no local scheme, and nothing from another site's frame, reached the desktop",
    !s.desktopLog().some((line) => refused.includes(line)), s.desktopLog());
  s.key(main, "ctrl+w");
  const exit = await s.ends(program);
  s.check("closing the main window ends the program with 0, second window and all",
    exit?.code === 0 && exit.signal === null, exit);
}
