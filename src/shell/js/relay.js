// Runs in the shell's isolated world of every frame. Page code cannot reach
// this world, so the address it adds to each call is the frame's own.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.vemloShell;

  const reply = (id, ok, text) => document.dispatchEvent(new CustomEvent("vemlo-shell:reply", {
    detail: id + "\n" + (ok ? "1" : "0") + text,
  }));

  document.addEventListener("vemlo-shell:invoke", (event) => {
    // The detail is "header\nbody" text, or {header, args} copied from the
    // page's world: null when it couldn't be copied, which the page learns at
    // once through id 0.
    const detail = event.detail;
    const text = typeof detail === "string";
    const header = text ? detail.slice(0, detail.indexOf("\n")) : detail && detail.header;
    let id;
    try {
      id = JSON.parse(header).id;
    } catch (_) {
      id = undefined;
    }
    if (typeof id !== "number") {
      reply(0, false, "");
      return;
    }
    let answer;
    try {
      // The native side reads the frame's address from the first line; no
      // address can hold a line feed, since serialization strips them.
      answer = channel.postMessage(text ? location.href + "\n" + detail
                                        : [location.href + "\n" + header, detail.args]);
    } catch (error) {
      reply(id, false, String(error));
      return;
    }
    // The native side answers "1" + JSON of the value, or "0" + the error text.
    answer.then(
      (answerText) => reply(id, answerText[0] === "1", String(answerText).slice(1)),
      (error) => reply(id, false, String(error && error.message !== undefined ? error.message : error)));
  });
})();
