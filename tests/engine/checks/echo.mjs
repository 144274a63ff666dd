// tts_stop answers with what reached it (the test shell's --echo-on), so that
// the page can see its arguments arrive whole.
export function before(ctx) {
  ctx.harnessArgs = [...(ctx.harnessArgs || []), "--echo-on", "tts_stop"];
}

export default async function check() {
  return [];
}
