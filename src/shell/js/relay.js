// Runs in the shell's isolated world of every frame. Page code cannot reach
// this world, so the address it adds to each call is the frame's own.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.vemloShell;

  document.addEventListener("vemlo-shell:invoke", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const newline = detail.indexOf("\n");
    if (newline < 0) return;
    let header;
    try {
      header = JSON.parse(detail.slice(0, newline));
    } catch (_) {
      return;
    }
    const reply = (ok, text) => document.dispatchEvent(new CustomEvent("vemlo-shell:reply", {
      detail: header.id + "\n" + (ok ? "1" : "0") + text,
    }));
    let answer;
    try {
      answer = channel.postMessage({
        cmd: String(header.cmd),
        kind: header.kind === "bytes" ? "bytes" : "json",
        url: location.href,
        payload: detail.slice(newline + 1),
      });
    } catch (error) {
      reply(false, String(error));
      return;
    }
    // The native side answers "1" + JSON of the value, or "0" + the error text.
    answer.then(
      (text) => reply(text[0] === "1", String(text).slice(1)),
      (error) => reply(false, String(error && error.message !== undefined ? error.message : error)));
  });
})();
