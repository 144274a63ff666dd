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
  const indexOf = String.prototype.indexOf;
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
  const nonce = (() => {
    const bytes = new Uint8Array_(16);
    getRandomValues(bytes);
    let hex = "";
    for (const byte of bytes) hex += (byte < 16 ? "0" : "") + byte.toString(16);
    return hex;
  })();
  const marker = "\u0000vemlo-part:" + nonce + ":";

  function post(detail) {
    dispatch.call(doc, new Event_("vemlo-shell:invoke", { detail }));
  }

  // The long strings of the arguments being encoded. Encoding can run page
  // code (toJSON, getters) that calls the shell again, so each encoding keeps
  // its own list and puts the outer one back.
  let cut = null;
  function cutLongString(key, item) {
    if (typeof item !== "string" || item.length < kPartThreshold) return item;
    // Lone surrogates stay in the text, where the shell refuses them. So do
    // strings holding U+0000: the shell reads a part as a C string.
    if (isWellFormed === undefined || !isWellFormed.call(item) || indexOf.call(item, "\u0000") !== -1) return item;
    if (cut === null) cut = [];
    cut[cut.length] = item;
    return marker + (cut.length - 1);
  }

  // A call is posted as "id parts\nkind\nname\nbody" (the relay reads the
  // first line, the shell the rest), then as many part strings as it announces.
  function invoke(cmd, args) {
    return new Promise_((resolve, reject) => {
      const value = args === undefined ? {} : args;
      let text;
      let parts = null;
      const outer = cut;
      cut = null;
      try {
        const name = stringify(String(cmd));
        if (value instanceof ArrayBuffer_ || isView(value)) {
          parts = [binaryString(value)];
          text = "bytes\n" + name + "\n";
        } else {
          const body = stringify(value, cutLongString);
          parts = cut;
          text = (parts === null ? "json\n" : "parts " + nonce + "\n") + name + "\n" + (body === undefined ? "null" : body);
        }
      } catch (error) {
        reject(String(error));
        return;
      } finally {
        cut = outer;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      post(id + (parts === null ? " 0\n" : " " + parts.length + "\n") + text);
      if (parts !== null) for (let i = 0; i < parts.length; i++) post(parts[i]);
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
