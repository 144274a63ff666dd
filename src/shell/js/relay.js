// Runs in the shell's isolated world of every frame. Page code cannot reach
// this world, so the address it adds to each call is the frame's own.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.vemloShell;

  const relay = (id, answer) =>
    document.dispatchEvent(new CustomEvent("vemlo-shell:reply", { detail: id + "\n" + answer }));
  const reply = (id, ok, text) => relay(id, (ok ? "1" : "0") + text);

  // A call is one "id parts\nheader\nbody" text, then as many part strings
  // as it announces, all dispatched back to back by the page's shell object.
  let gathering = null;

  function forward(call) {
    let answer;
    try {
      // The native side reads the frame's address from the first line; no
      // address can hold a line feed, since serialization strips them.
      const text = location.href + "\n" + call.text;
      answer = channel.postMessage(call.parts.length === 0 ? text : [text, ...call.parts]);
    } catch (error) {
      reply(call.id, false, String(error));
      return;
    }
    // The native side answers "1" + JSON of the value, or "0" + the error
    // text, which is passed on as it is.
    answer.then(
      (text) => relay(call.id, text),
      (error) => reply(call.id, false, String(error && error.message !== undefined ? error.message : error)));
  }

  document.addEventListener("vemlo-shell:invoke", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    if (gathering) {
      gathering.parts.push(detail);
      if (gathering.parts.length === gathering.expected) {
        const call = gathering;
        gathering = null;
        forward(call);
      }
      return;
    }
    // "id parts\n" + what the native side reads.
    const newline = detail.indexOf("\n");
    const space = detail.indexOf(" ");
    if (newline < 0 || space < 0 || space > newline) return;
    const id = Number(detail.slice(0, space));
    const expected = Number(detail.slice(space + 1, newline));
    if (!(id > 0) || !(expected >= 0)) return;
    const call = { id, text: detail.slice(newline + 1), parts: [], expected };
    if (call.expected > 0) {
      gathering = call;
    } else {
      forward(call);
    }
  });
})();
