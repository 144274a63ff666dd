// Runs in the shell's isolated world of every frame. Page code cannot reach
// this world, so the address it adds to each call is the frame's own.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.vemloShell;

  const reply = (id, ok, text) => document.dispatchEvent(new CustomEvent("vemlo-shell:reply", {
    detail: id + "\n" + (ok ? "1" : "0") + text,
  }));

  document.addEventListener("vemlo-shell:invoke", (event) => {
    // The detail is a copy of the page's object; null when it couldn't be
    // copied, which the page learns at once through id 0.
    const call = event.detail;
    if (call === null || typeof call !== "object" || typeof call.id !== "number") {
      reply(0, false, "");
      return;
    }
    const { id, cmd, kind, args } = call;
    let answer;
    try {
      // [command, kind, address, arguments]: kind "value" carries the
      // arguments as a value, "json" as JSON text, "bytes" as a string of
      // code units 0-255.
      answer = channel.postMessage([String(cmd), String(kind), location.href, args]);
    } catch (error) {
      reply(id, false, String(error));
      return;
    }
    // The native side answers "1" + JSON of the value, or "0" + the error text.
    answer.then(
      (text) => reply(id, text[0] === "1", String(text).slice(1)),
      (error) => reply(id, false, String(error && error.message !== undefined ? error.message : error)));
  });
})();
