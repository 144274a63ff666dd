// Reports for the window scenarios: each one a JSON object posted to the
// runner, tagged with this document's own id so a scenario can tell whether
// the page stayed or was replaced.
window.doc = Math.random().toString(36).slice(2);
window.send = (kind, extra = {}) =>
  fetch("/__report", { method: "POST", body: JSON.stringify({ kind, doc, href: location.href, ...extra }) });
