// Body of the function the native side calls in the isolated world to hand an
// event to the page; `message` is JSON text: {"event", "ids", "payload"}.
document.dispatchEvent(new CustomEvent("vemlo-shell:event", { detail: message }));
