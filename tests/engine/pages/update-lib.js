// Shared by the update pages: base64 of bytes in pieces, progress events, and
// streaming an installer through the three update commands.
(() => {
  "use strict";
  const u = {
    base64(bytes) {
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    },
    text(s) {
      return new TextEncoder().encode(s);
    },
    concat(...parts) {
      const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const p of parts) {
        out.set(p, at);
        at += p.length;
      }
      return out;
    },
    random(n) {
      const out = new Uint8Array(n);
      for (let i = 0; i < n; i += 65536) crypto.getRandomValues(out.subarray(i, Math.min(n, i + 65536)));
      return out;
    },
    async sha256(bytes) {
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      return [...digest].map((b) => b.toString(16).padStart(2, "0")).join("");
    },
    // Collects "vemlo://update-progress" payloads.
    async progress() {
      const seen = [];
      const unlisten = await window.__VEMLO_SHELL__.event.listen("vemlo://update-progress", (e) => seen.push(e.payload));
      return { seen, unlisten };
    },
    async until(predicate, ms = 5000) {
      const end = Date.now() + ms;
      while (!predicate() && Date.now() < end) await t.sleep(10);
      return predicate();
    },
    // begin, then one chunk per piece; checks every answer.
    async download(t, name, bytes, pieces) {
      const path = await t.resolves(`begin ${name}`, t.invoke("vemlo_update_begin", { filename: name, total: bytes.length }));
      const step = Math.ceil(bytes.length / pieces);
      const counts = [];
      for (let at = 0; at < bytes.length; at += step) {
        counts.push(await t.invoke("vemlo_update_chunk", { data: u.base64(bytes.subarray(at, at + step)) }));
      }
      const expected = [];
      for (let at = 0; at < bytes.length; at += step) expected.push(Math.min(at + step, bytes.length));
      t.eq(`chunks of ${name} answer the running count`, counts, expected);
      return path;
    },
  };
  window.u = u;
})();
