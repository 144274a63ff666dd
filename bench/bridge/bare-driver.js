// Isolated world of bench-bridge-bare, after bench.js: postMessage with reply,
// straight to the native handler.
addEventListener("load", () => {
  const channel = window.webkit.messageHandlers.bench;
  measureAndReport("bare", {
    small: () => channel.postMessage("version"),
    payload: (text) => channel.postMessage(text),
  });
});
