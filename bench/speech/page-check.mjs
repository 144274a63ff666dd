// For bench/speech/run.sh: appends the page's tts_speak timings (microseconds,
// one a line) to the file named by VEMLO_BENCH_OUT, and those of a command that
// starts no process to the same name with ".noop".
import fs from "node:fs";

export default function check(ctx) {
  const timings = ctx.report && Array.isArray(ctx.report.timings) ? ctx.report.timings : [];
  if (process.env.VEMLO_BENCH_OUT && timings.length) {
    fs.appendFileSync(process.env.VEMLO_BENCH_OUT, timings.map((us) => us.toFixed(1)).join("\n") + "\n");
    const noop = Array.isArray(ctx.report.roundTrips) ? ctx.report.roundTrips : [];
    fs.appendFileSync(`${process.env.VEMLO_BENCH_OUT}.noop`, noop.map((us) => us.toFixed(1)).join("\n") + "\n");
  }
  return [{ name: "timings reported", ok: timings.length > 0 }];
}
