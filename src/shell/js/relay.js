// Runs in the shell's isolated world of every frame. Page code cannot reach
// this world, so the address it adds to each call is the frame's own.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.vemloShell;

  const relay = (id, answer) =>
    document.dispatchEvent(new CustomEvent("vemlo-shell:reply", { detail: id + "\n" + answer }));

  function forward(id, text, parts) {
    let answer;
    try {
      // The native side reads the frame's address from the first line; no
      // address can hold a line feed, since serialization strips them.
      const call = location.href + "\n" + text;
      answer = channel.postMessage(parts === null ? call : [call, ...parts]);
    } catch (error) {
      relay(id, "0" + String(error));
      return;
    }
    // The native side answers "1" + JSON of the value, or "0" + the error
    // text, which is passed on as it is.
    answer.then(
      (reply) => relay(id, reply),
      (error) => relay(id, "0" + String(error && error.message !== undefined ? error.message : error)));
  }

  // A call is one "id parts\n..." text, then as many part strings as it
  // announces, all dispatched back to back by the page's shell object.
  let gathering = null;

  document.addEventListener("vemlo-shell:invoke", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    if (gathering !== null) {
      const call = gathering;
      call.parts.push(detail);
      if (call.parts.length === call.expected) {
        gathering = null;
        forward(call.id, call.text, call.parts);
      }
      return;
    }
    const newline = detail.indexOf("\n");
    const space = detail.indexOf(" ");
    if (newline < 0 || space < 0 || space > newline) return;
    const id = Number(detail.slice(0, space));
    const expected = Number(detail.slice(space + 1, newline));
    if (!(id > 0) || !(expected >= 0)) return;
    const text = detail.slice(newline + 1);
    if (expected === 0) {
      forward(id, text, null);
    } else {
      gathering = { id, text, parts: [], expected };
    }
  });
})();
