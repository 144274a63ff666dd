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
  const getPrototypeOf = Object.getPrototypeOf;
  const keys = Object.keys;
  const isArray = Array.isArray;
  const isFinite_ = Number.isFinite;
  const ObjectPrototype = Object.prototype;
  const ArrayPrototype = Array.prototype;
  const isWellFormed = String.prototype.isWellFormed;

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

  // Large plain data (what JSON text would carry unchanged) crosses to the
  // shell's world as a structured copy, which is much cheaper for long
  // strings than JSON text. Anything else (small arguments, toJSON, undefined,
  // NaN, class instances, lone surrogates) goes as JSON text, so the shell sees
  // exactly what JSON.stringify makes of it.
  // The size of plain data in string units, or -1 when it isn't plain.
  function plainSize(value, depth) {
    switch (typeof value) {
      case "string":
        return isWellFormed !== undefined && isWellFormed.call(value) ? value.length : -1;
      case "boolean":
        return 1;
      case "number":
        return isFinite_(value) ? 1 : -1;
      case "object": {
        if (value === null) return 1;
        if (depth > 32) return -1;
        const proto = getPrototypeOf(value);
        let size = 1;
        if (isArray(value)) {
          if (proto !== ArrayPrototype) return -1;
          for (let i = 0; i < value.length; i++) {
            const item = i in value ? plainSize(value[i], depth + 1) : -1;
            if (item < 0) return -1;
            size += item;
          }
          return size;
        }
        if ((proto !== ObjectPrototype && proto !== null) || "toJSON" in value) return -1;
        for (const key of keys(value)) {
          const item = plainSize(value[key], depth + 1);
          if (item < 0) return -1;
          size += key.length + item;
        }
        return size;
      }
      default:
        return -1;
    }
  }

  // Below this size JSON text is the cheaper way across.
  const kCopyThreshold = 16384;

  // The copy the engine hands to the native side doesn't keep the order of
  // object keys. Argument lookup doesn't care, but event payloads are passed
  // on to pages verbatim, so those go as JSON text.
  function forwardsArguments(name) {
    return name.startsWith("plugin:event|emit");
  }

  // Set while a call is being handed over; the shell's world answers id 0
  // when it could not copy the arguments, and the call then goes as text.
  let handingOver = false;
  let copyFailed = false;

  // Text travels as one string, header line first: a string crosses worlds
  // more cheaply than an object.
  function send(id, cmd, kind, args) {
    handingOver = true;
    copyFailed = false;
    const header = stringify({ id, cmd, kind });
    const detail = kind === "value" ? { header, args } : header + "\n" + args;
    try {
      dispatch.call(doc, new Event_("vemlo-shell:invoke", { detail }));
    } finally {
      handingOver = false;
    }
    return !copyFailed;
  }

  function invoke(cmd, args) {
    return new Promise_((resolve, reject) => {
      const id = nextCall++;
      const name = String(cmd);
      const value = args === undefined ? {} : args;
      pending.set(id, { resolve, reject });
      try {
        if (value instanceof ArrayBuffer_ || isView(value)) {
          if (send(id, name, "bytes", binaryString(value))) return;
        } else if (!forwardsArguments(name) && plainSize(value, 0) >= kCopyThreshold) {
          if (send(id, name, "value", value)) return;
          const text = stringify(value);
          if (send(id, name, "json", text === undefined ? "null" : text)) return;
        } else {
          const text = stringify(value);
          if (send(id, name, "json", text === undefined ? "null" : text)) return;
        }
        throw new Error("the arguments could not be handed to the shell");
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  listen.call(doc, "vemlo-shell:reply", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const newline = detail.indexOf("\n");
    const id = Number(detail.slice(0, newline));
    if (id === 0) {
      if (handingOver) copyFailed = true;
      return;
    }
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
