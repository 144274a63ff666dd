// The measurement, shared by both transports: `small()` makes one tiny call,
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
  result.latency = { calls: N, p50_us: times[N / 2] * 1000, p99_us: times[Math.floor(N * 0.99)] * 1000, mean_us: (total / N) * 1000 };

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
