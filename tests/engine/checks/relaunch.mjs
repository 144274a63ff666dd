// The web process is ended while a call waits (the test shell's
// --end-web-process-on): the shell sends the late reply and keeps running,
// and the page reports from the new web process.
export function before(ctx) {
  ctx.harnessArgs = [...(ctx.harnessArgs || []), "--end-web-process-on", "tts_stop"];
}

export default async function check(ctx) {
  return [
    { name: "the held call was answered after its web process ended", ok: ctx.stdout.includes("VEMLO-TEST-LATE-REPLY"),
      detail: ctx.stdout },
  ];
}
