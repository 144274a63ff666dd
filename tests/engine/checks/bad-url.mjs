// An http address that does not parse stops the set-up with one message.
export default async function check(ctx) {
  const lines = ctx.stderr.split("\n").filter((l) => l.startsWith("invalid VEMLO_PANEL_URL: "));
  return [
    { name: "one \"invalid VEMLO_PANEL_URL: \" message", ok: lines.length === 1, detail: ctx.stderr },
    { name: "no page was opened", ok: ctx.reports.length === 0 },
  ];
}
