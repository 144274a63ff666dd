// A percentile of times read off a clock that ticks every `tick` ms. Each
// reading stands for the tick around it, so the estimate interpolates within
// that tick (the usual median of grouped data): with 20 us ticks, calls of 125
// us read as 120 or 140 and their raw median jumps between the two.
function groupedPercentile(sorted, p, tick) {
  const rank = p * sorted.length;
  let below = 0;
  for (let i = 0; i < sorted.length;) {
    let j = i;
    while (j < sorted.length && sorted[j] === sorted[i]) j++;
    if (j >= rank) return sorted[i] - tick / 2 + ((rank - below) / (j - i)) * tick;
    below = j;
    i = j;
  }
  return sorted[sorted.length - 1];
}

// The clock's tick: the smallest step between distinct readings.
function clockTick(sorted) {
  let tick = Infinity;
  for (let i = 1; i < sorted.length; i++) {
    const step = sorted[i] - sorted[i - 1];
    if (step > 1e-6 && step < tick) tick = step;
  }
  return Number.isFinite(tick) ? tick : 0;
}

// The measurement, shared by the transports: `small()` makes one tiny call,
// `payload(text)` sends one string argument. Run in a cross-origin isolated
// page (?coi=1) so performance.now() has a fine clock.
async function measureTransport(name, { small, payload }) {
  const now = () => performance.now();
  const result = { name, crossOriginIsolated: self.crossOriginIsolated === true, throughput: {} };

  for (let i = 0; i < 1000; i++) await small();
  const N = 10000;
  const times = new Float64Array(N);
  const start = now();
  for (let i = 0; i < N; i++) {
    const t0 = now();
    await small();
    times[i] = now() - t0;
  }
  const total = now() - start;
  times.sort();
  const tick = clockTick(times);
  result.latency = {
    calls: N, tick_us: tick * 1000, mean_us: (total / N) * 1000,
    // As read off the clock, and interpolated within its tick.
    p50_us: times[N / 2] * 1000, p99_us: times[Math.floor(N * 0.99)] * 1000,
    p50_est_us: groupedPercentile(times, 0.5, tick) * 1000, p99_est_us: groupedPercentile(times, 0.99, tick) * 1000,
  };

  for (const [label, size, reps] of [["64KiB", 64 << 10, 300], ["1MiB", 1 << 20, 40], ["4MiB", 4 << 20, 12]]) {
    // ASCII, so JSON carries it unescaped; starts with "/" for the path query.
    const text = "/" + "abcdefghijklmnopqrstuvwxyz0123456789".repeat(Math.ceil(size / 36)).slice(0, size - 1);
    for (let i = 0; i < 3; i++) await payload(text);
    const t0 = now();
    for (let i = 0; i < reps; i++) await payload(text);
    const seconds = (now() - t0) / 1000;
    result.throughput[label] = { bytes: size, reps, mb_per_s: (size * reps) / seconds / 1e6 };
  }
  return result;
}

async function measureAndReport(name, calls) {
  let body;
  try {
    body = { bench: await measureTransport(name, calls) };
  } catch (error) {
    body = { error: String(error && error.stack || error) };
  }
  await fetch("/__report", { method: "POST", body: JSON.stringify(body) });
}
