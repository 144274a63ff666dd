// Off the product's sites, the main window says where it is: a strip above
// the page names the host, with a button back to the panel. The window still
// follows the link, and the product's own sites show no strip.
export default async function where(s) {
  const program = await s.start(s.url("window/where.html"));
  const home = await s.next((b) => b.kind === "ready", 15000);
  if (!s.check("the panel loaded", !!home)) return;
  const link = (id) => s.click(program.window, Math.round(home.width / 2), id === "away" ? 250 : 350);

  link("sub");
  const sub = await s.next((b) => b.kind === "ready", 10000);
  s.check("a site of the product shows no strip", sub?.href.startsWith("https://x.vemlo.ir/") &&
    sub.height === home.height, sub);

  link("away");
  const away = await s.next((b) => b.kind === "ready", 10000);
  s.check("the window follows a link to another site", away?.href.startsWith("https://app.vemlo.ir.evil.test/"), away);
  s.check("which shows a strip above the page", !!away && away.height < home.height, { home, away });

  // The strip's one button, at its end, goes back to the panel.
  let back;
  for (let x = home.width - 20; away && x > home.width - 400 && !back; x -= 15) {
    s.click(program.window, x, Math.round((home.height - away.height) / 2));
    back = await s.next((b) => b.kind === "ready", 400);
  }
  s.check("its button goes back to the panel", back?.href === home.href, back);
  s.check("where the strip is gone", back?.height === home.height, back);
}
