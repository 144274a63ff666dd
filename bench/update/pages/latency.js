// A 100 MiB installer as one base64 chunk, and a small call sent right after
// it without waiting: how long the small call waits is what the page feels
// of the big one. Shared by the shell page and the bare-transport program so
// both carry exactly the same strings. `prepare` runs before each round.
async function vemloLatency(sendBig, sendSmall, prepare, rounds) {
  const MiB = 1 << 20;
  const encode = (n) => {
    const bytes = new Uint8Array(n);
    for (let i = 0; i < n; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(n, i + 65536)));
    let binary = "";
    for (let i = 0; i < n; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  };
  // 3 MiB encodes without padding, so whole blocks can be joined: 33 x 3 + 1.
  let text = encode(3 * MiB).repeat(33) + encode(MiB);
  text.indexOf("!");  // flattens the joined string before any timing
  const small = [];
  const big = [];
  for (let round = 0; round < rounds; round++) {
    await prepare();
    const start = performance.now();
    const bigDone = sendBig(text).then(() => performance.now() - start);
    const smallDone = sendSmall().then(() => performance.now() - start);
    small.push(await smallDone);
    big.push(await bigDone);
  }
  return { bytes: 100 * MiB, textBytes: text.length, smallMs: small, bigMs: big };
}
