// Isolated world of bench-bridge-bare for floor.html: passes each call on to
// the native handler and its answer back, as the shell's relay does at least.
document.addEventListener("floor:invoke", (event) => {
  const detail = event.detail;
  const newline = detail.indexOf("\n");
  const id = detail.slice(0, newline);
  window.webkit.messageHandlers.bench.postMessage(detail.slice(newline + 1)).then((answer) =>
    document.dispatchEvent(new CustomEvent("floor:reply", { detail: id + "\n" + answer })));
});
