// Streams `mib` MiB of installer bytes from page memory as base64 chunks of
// 1 MiB each through `send`, one call at a time, the way a page updating the
// shell does. Shared by the shell page and the bare-transport program, so
// both carry exactly the same strings. Answers the timing.
async function vemloStream(send, mib) {
  const MiB = 1 << 20;
  const blocks = [];
  for (let k = 0; k < 4; k++) {
    const bytes = new Uint8Array(MiB);
    for (let i = 0; i < MiB; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
    let binary = "";
    for (let i = 0; i < MiB; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    blocks.push(btoa(binary));
  }
  const start = performance.now();
  let last;
  for (let i = 0; i < mib; i++) last = await send(blocks[i % blocks.length]);
  const seconds = (performance.now() - start) / 1000;
  return { seconds, bytes: mib * MiB, textBytes: mib * blocks[0].length, last };
}
