// The shell's page-side object, window.__VEMLO_SHELL__, installed in every frame
// before the page's own scripts. Calls travel as document events to the
// shell's isolated world, which adds the frame's true address and forwards
// them to the native side; answers come back the same way.
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__VEMLO_SHELL__")) return;

  // Keep our own references, so a page that replaces globals later can't
  // redirect the shell's traffic.
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Event_ = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const isView = ArrayBuffer.isView;
  const ArrayBuffer_ = ArrayBuffer;
  const Uint8Array_ = Uint8Array;
  const Map_ = Map;
  const Promise_ = Promise;
  const freeze = Object.freeze;
  const isWellFormed = String.prototype.isWellFormed;
  const getRandomValues = crypto.getRandomValues.bind(crypto);

  const pending = new Map_();
  const handlers = new Map_();
  let nextCall = 1;

  // Bytes travel as a string of code units 0-255.
  function binaryString(data) {
    const bytes = data instanceof ArrayBuffer_
      ? new Uint8Array_(data)
      : new Uint8Array_(data.buffer, data.byteOffset, data.byteLength);
    let out = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      out += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return out;
  }

  // Arguments travel as JSON text, exactly as JSON.stringify writes them,
  // except that long strings are cut out and sent beside the text as parts of
  // their own: a string crosses to the shell's world without being copied,
  // while escaping it into JSON text costs about a millisecond per MiB. In the
  // text each part is a marker string, random per document.
  const kPartThreshold = 4096;
  const marker = (() => {
    const nonce = new Uint8Array_(16);
    getRandomValues(nonce);
    let hex = "";
    for (const byte of nonce) hex += (byte < 16 ? "0" : "") + byte.toString(16);
    return "\u0000vemlo-part:" + hex + ":";
  })();

  function post(detail) {
    dispatch.call(doc, new Event_("vemlo-shell:invoke", { detail }));
  }

  function invoke(cmd, args) {
    return new Promise_((resolve, reject) => {
      const value = args === undefined ? {} : args;
      const parts = [];
      let header;
      let body;
      try {
        const name = String(cmd);
        if (value instanceof ArrayBuffer_ || isView(value)) {
          body = "";
          parts[0] = binaryString(value);
          header = stringify({ cmd: name, kind: "bytes" });
        } else {
          body = stringify(value, (key, item) => {
            if (typeof item !== "string" || item.length < kPartThreshold) return item;
            // Lone surrogates stay in the text, where the shell refuses them.
            if (isWellFormed === undefined || !isWellFormed.call(item)) return item;
            parts[parts.length] = item;
            return marker + (parts.length - 1);
          });
          if (body === undefined) body = "null";
          header = stringify(parts.length === 0 ? { cmd: name, kind: "json" } : { cmd: name, kind: "json", marker });
        }
      } catch (error) {
        reject(String(error));
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      // "id parts" for the relay, then the header for the shell, then the body.
      post(id + " " + parts.length + "\n" + header + "\n" + body);
      for (let i = 0; i < parts.length; i++) post(parts[i]);
    });
  }

  listen.call(doc, "vemlo-shell:reply", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const newline = detail.indexOf("\n");
    const id = Number(detail.slice(0, newline));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const text = detail.slice(newline + 2);
    if (detail[newline + 1] === "1") {
      let value;
      try {
        value = parse(text);
      } catch (error) {
        call.reject(String(error));
        return;
      }
      call.resolve(value);
    } else {
      call.reject(text);
    }
  });

  listen.call(doc, "vemlo-shell:event", (event) => {
    if (typeof event.detail !== "string") return;
    let message;
    try {
      message = parse(event.detail);
    } catch (_) {
      return;
    }
    for (const id of message.ids) {
      const handler = handlers.get(id);
      if (handler) {
        try {
          handler({ event: message.event, id, payload: message.payload });
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    }
  });

  // The shell hands out listener ids, unique across the frames of a web view.
  function listenTo(name, handler) {
    return invoke("plugin:event|listen", { event: name }).then((id) => {
      handlers.set(id, handler);
      return () => {
        handlers.delete(id);
        return invoke("plugin:event|unlisten", { event: name, eventId: id });
      };
    });
  }

  const shell = freeze({
    core: freeze({ invoke }),
    event: freeze({
      listen: listenTo,
      emit: (name, payload) => invoke("plugin:event|emit", { event: name, payload }),
      emitTo: (target, name, payload) => invoke("plugin:event|emit_to", { target, event: name, payload }),
    }),
  });
  Object.defineProperty(window, "__VEMLO_SHELL__", {
    value: shell, writable: false, enumerable: false, configurable: false,
  });
})();
