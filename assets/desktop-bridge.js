// Desktop speech bridge. Panel pages ask their parent frame for native speech
// with "vemlo.tts.*" messages; in the desktop shell the panel is the top frame,
// so those messages arrive at this very window. This script answers them with
// the shell's speech commands. When native speech is missing or refused it
// stays silent, and the panel falls back to its own in-page speech.
(() => {
  "use strict";
  if (window.__VEMLO_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__VEMLO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__VEMLO_DESKTOP__ = true;

  const MAX_TEXT = 400; // UTF-16 code units
  const DEFAULT_LANG = "fa-IR";
  const DEFAULT_RATE = 1.0;
  const PREFIX = "vemlo.tts.";
  const PRODUCT_DOMAIN = "@VEMLO_PRODUCT_DOMAIN@";

  // Taken before the page's own scripts run, so later replacements of these
  // globals don't reach the bridge.
  const Promise_ = Promise;
  const URL_ = URL;

  let nativeTtsProbed = false;
  let nativeTtsAvailable = false;

  // The shell's invoke function, looked up afresh on every call: the shell's
  // own scripts may run before or after this one. A promise, or null.
  function invoke(cmd, args) {
    try {
      const shell = window.__VEMLO_SHELL__;
      const core = shell && shell.core;
      if (core && typeof core.invoke === "function") return core.invoke(cmd, args);
    } catch (_) {
      // fall through: no native side
    }
    return null;
  }

  function isTrustedOrigin(origin) {
    const own = typeof window.origin === "string" ? window.origin : window.location.origin;
    if (origin === own) return true;
    let host;
    try {
      host = new URL_(origin).hostname;
    } catch (_) {
      return false; // "null" and other unparsable senders
    }
    return (
      host === PRODUCT_DOMAIN ||
      host.endsWith("." + PRODUCT_DOMAIN) ||
      host === "localhost" ||
      host === "127.0.0.1"
    );
  }

  // Resolves with true or false, never rejects. Asks the shell once per document;
  // until that answer arrives, everyone else hears false.
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise_.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    const pending = invoke("tts_available", {});
    if (!pending || typeof pending.then !== "function") {
      nativeTtsAvailable = false;
      return Promise_.resolve(false);
    }
    return new Promise_((resolve) => {
      const settle = (available) => {
        nativeTtsAvailable = available;
        resolve(available);
      };
      try {
        pending.then((answer) => settle(!!answer), () => settle(false));
      } catch (_) {
        settle(false);
      }
    });
  }

  function speak(data) {
    const text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
    if (!text) return;
    const lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    const rate =
      typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
    probeNativeTts().then((available) => {
      // The outcome is not looked at: a failed utterance is simply not heard.
      if (available) invoke("tts_speak", { text, lang, rate });
    });
  }

  function stop() {
    if (nativeTtsAvailable) invoke("tts_stop", {});
  }

  function ping(event) {
    probeNativeTts().then((available) => {
      if (!available) return;
      const target = event.source || window;
      const targetOrigin = event.origin === "null" ? "*" : event.origin;
      try {
        target.postMessage({ type: "vemlo.tts.pong" }, targetOrigin);
      } catch (_) {
        // no pong: the panel keeps its own speech
      }
    });
  }

  window.addEventListener("message", (event) => {
    const data = event.data;
    if (!data || typeof data.type !== "string" || !data.type.startsWith(PREFIX)) return;
    if (!isTrustedOrigin(event.origin)) return;
    switch (data.type) {
      case "vemlo.tts.speak":
        speak(data);
        break;
      case "vemlo.tts.stop":
        stop();
        break;
      case "vemlo.tts.ping":
        ping(event);
        break;
      default:
        break; // our own pong, or a request we don't know
    }
  });
})();
