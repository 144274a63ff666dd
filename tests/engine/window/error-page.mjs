// The engine's error page, reloaded: F5, Ctrl+R and Ctrl+Shift+R try the
// address that failed, not the page before it, and Ctrl+Shift+R asks past
// the cache. The host refuses each address until the key is pressed.
const KEYS = ["F5", "ctrl+r", "ctrl+shift+r"];
const target = (key) => `/window/flaky/${key.replace(/\+/g, "-")}`;
const served = [];
let serving = false;
const page = (body) => '<!doctype html><meta charset="utf-8"><style>a { display: block; height: 60px; }</style>' +
  '<script src="/window/lib.js"></script><script>addEventListener("pageshow", () => send("loaded"))</script>' + body;

export function route(req, res, info, url) {
  if (url.pathname === "/window/flaky-start.html") {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    res.end(page(KEYS.map((key) => `<a href="${target(key)}">${key}</a>`).join("")));
    return true;
  }
  if (!url.pathname.startsWith("/window/flaky/")) return false;
  if (!serving) {
    res.socket.destroy();
    return true;
  }
  served.push({ path: url.pathname, cacheControl: req.headers["cache-control"] ?? "" });
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "max-age=3600" });
  res.end(page("<p>served</p>"));
  return true;
}

export default async function errorPage(s) {
  const start = s.url("window/flaky-start.html");
  const program = await s.start(start, { evalFile: "probe.js" });
  const w = program.window;
  if (!s.check("the page loaded", !!(await s.next((b) => b.kind === "loaded", 15000)))) return;

  for (const [i, key] of KEYS.entries()) {
    const failing = s.url(target(key));
    s.click(w, 100, 30 + 60 * i);
    // The engine's error page: a document of its own, no script, the error's words.
    const error = await s.next((b) => b.kind === "probe" && b.scripts === 0 && b.links.length === 0 && !!b.text, 15000);
    if (!s.check(`${key}: the engine's error page`, !!error, error)) return;
    serving = true;
    s.key(w, key);
    const loaded = await s.next((b) => b.kind === "loaded", 15000);
    s.check(`${key} on it loads the address that failed`, loaded?.href === failing, { loaded, served });
    if (key === "ctrl+shift+r") {
      const request = served.find((r) => failing.endsWith(r.path));
      s.check("Ctrl+Shift+R asks past the cache", /no-cache/.test(request?.cacheControl ?? ""), request);
    }
    serving = false;
    s.key(w, "alt+Left");
    const back = await s.next((b) => b.kind === "loaded", 15000);
    s.check(`${key}: back from there is the page before`, back?.href === start, back);
  }
}
