// Page-side helper for the engine tests: named checks and one report.
//
//   <script src="/lib/t.js"></script>
//   <script>
//     t.run(async () => {
//       t.eq("version", await t.invoke("plugin:app|version"), "1.0.0");
//       await t.rejects("refused", t.invoke("tts_speak", {}), "invalid args ...");
//     });
//   </script>
//
// t.run() posts { checks: [{ name, ok, detail }] } to /__report on the page's own
// origin once the function has finished (or thrown); the runner prints every
// check by name. Waits on page calls time out (t.timeoutMs), so a promise that
// never settles shows up as a named failure.
(() => {
  "use strict";
  const checks = [];
  const show = (value) => {
    if (value === undefined) return "undefined";
    if (typeof value === "string") return JSON.stringify(value);
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  };
  const same = (a, b) => show(a) === show(b);
  const PENDING = Symbol("pending");
  let reported = false;

  const t = {
    timeoutMs: 5000,
    checks,

    ok(name, condition, detail) {
      checks.push({ name, ok: !!condition, detail: condition ? undefined : detail ?? "condition is false" });
      return !!condition;
    },
    eq(name, actual, expected) {
      return t.ok(name, same(actual, expected), `got ${show(actual)}, expected ${show(expected)}`);
    },
    fail(name, detail) {
      return t.ok(name, false, detail);
    },

    sleep(ms) {
      return new Promise((resolve) => setTimeout(resolve, ms));
    },

    // { state: "resolved" | "rejected" | "pending", value }
    async settle(promise, ms = t.timeoutMs) {
      let timer;
      const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve(PENDING), ms); });
      try {
        const value = await Promise.race([Promise.resolve(promise), timeout]);
        return value === PENDING ? { state: "pending" } : { state: "resolved", value };
      } catch (error) {
        return { state: "rejected", value: error };
      } finally {
        clearTimeout(timer);
      }
    },

    // Passes when the promise resolves (with `expected`, when given); returns the value.
    async resolves(name, promise, ...expected) {
      const r = await t.settle(promise);
      if (r.state !== "resolved") {
        t.fail(name, r.state === "pending" ? "never settled" : `rejected with ${show(r.value)}`);
        return undefined;
      }
      if (expected.length) t.eq(name, r.value, expected[0]);
      else t.ok(name, true);
      return r.value;
    },

    // Passes when the promise rejects with `expected`: a string (exact), a
    // RegExp, or a predicate; returns the rejection value.
    async rejects(name, promise, expected) {
      const r = await t.settle(promise);
      if (r.state !== "rejected") {
        t.fail(name, r.state === "pending" ? "never settled" : `resolved with ${show(r.value)}`);
        return undefined;
      }
      const v = r.value;
      let good = true;
      if (typeof expected === "string") good = v === expected;
      else if (expected instanceof RegExp) good = typeof v === "string" && expected.test(v);
      else if (typeof expected === "function") good = !!expected(v);
      t.ok(name, good, `rejected with ${show(v)}, expected ${expected instanceof RegExp ? expected : show(expected)}`);
      return v;
    },

    // The shell's invoke function, called fresh each time; a missing object is
    // a rejection rather than an exception.
    invoke(cmd, args) {
      const shell = window.__VEMLO_SHELL__;
      if (!shell || !shell.core || typeof shell.core.invoke !== "function") {
        return Promise.reject("window.__VEMLO_SHELL__.core.invoke is missing");
      }
      return arguments.length < 2 ? shell.core.invoke(cmd) : shell.core.invoke(cmd, args);
    },

    log(text) {
      fetch("/__log", { method: "POST", body: String(text) }).catch(() => {});
    },

    // Frames: a framed page sends its result with t.toParent(value); the
    // embedding page waits for it with t.fromFrame(iframe).
    toParent(value) {
      parent.postMessage({ vemloTestFrame: value }, "*");
    },
    fromFrame(iframe, ms = t.timeoutMs * 2) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("the frame sent nothing")), ms);
        window.addEventListener("message", function onMessage(event) {
          if (event.source !== iframe.contentWindow || !event.data || !("vemloTestFrame" in event.data)) return;
          window.removeEventListener("message", onMessage);
          clearTimeout(timer);
          resolve(event.data.vemloTestFrame);
        });
      });
    },
    // Adds an iframe and waits for its t.toParent() value.
    async frame(src) {
      const iframe = document.createElement("iframe");
      iframe.src = src;
      const result = t.fromFrame(iframe);
      (document.body || document.documentElement).appendChild(iframe);
      return result;
    },

    async report(extra = {}) {
      if (reported) return;
      reported = true;
      const body = JSON.stringify({ ...extra, checks });
      for (let attempt = 0; attempt < 3; attempt++) {
        try {
          const answer = await fetch("/__report", { method: "POST", body, keepalive: body.length < 60000 });
          if (answer.ok) return;
        } catch {
          // retried below
        }
        await t.sleep(200);
      }
    },

    // Runs fn once the document is parsed, then reports.
    async run(fn) {
      if (document.readyState === "loading") {
        await new Promise((resolve) => document.addEventListener("DOMContentLoaded", resolve, { once: true }));
      }
      try {
        await fn(t);
      } catch (error) {
        t.fail("test page ran to the end", error && error.stack ? `${error}\n${error.stack}` : show(error));
      }
      await t.report();
    },
  };

  window.addEventListener("error", (event) => {
    checks.push({ name: "no uncaught page error", ok: false, detail: `${event.message} at ${event.filename}:${event.lineno}` });
  });
  window.t = t;
})();
