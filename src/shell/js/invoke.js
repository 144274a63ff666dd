// The shell's page-side object, window.__VEMLO_SHELL__. The web-process
// extension evaluates this file in every frame's page world when the frame's
// global object is made, before any page script, and calls the function with
// the frame's native entry point; the function returns the frame's event sink.
// The entry point is never on the global object: only this closure holds it.
//
//   native(head, extra, settle)
//     head    "kind\nname\nbody" (see protocol.md in src/shell/channel)
//     extra   undefined, a Uint8Array (the bytes payload) or an array of parts
//     settle  called once with (ok, value): the answer (already read from its
//             JSON text by the extension), or the error text
(native) => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__VEMLO_SHELL__")) return undefined;

  // Our own references to every built-in used after this point, so that a
  // page which replaces globals or prototype methods later can neither forge
  // an answer nor see one meant for another caller.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const String_ = String;
  const isView = ArrayBuffer.isView;
  const ArrayBuffer_ = ArrayBuffer;
  const Uint8Array_ = Uint8Array;
  const Map_ = Map;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const Promise_ = Promise;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const isWellFormed = String.prototype.isWellFormed ? uncurry(String.prototype.isWellFormed) : undefined;
  const setTimeout_ = setTimeout;
  const getRandomValues = crypto.getRandomValues.bind(crypto);

  const handlers = new Map_();

  // Arguments travel as JSON text, exactly as JSON.stringify writes them,
  // except that long strings are cut out and sent beside the text as parts:
  // escaping a string into JSON costs about a millisecond per MiB, and a part
  // crosses as its own bytes. In the text each part is a marker string, random
  // per document, so no string of the page's can pass for one.
  const kPartThreshold = 4096;
  const nonce = (() => {
    const bytes = new Uint8Array_(16);
    getRandomValues(bytes);
    let hex = "";
    for (let i = 0; i < bytes.length; i++) hex += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    return hex;
  })();
  const marker = "\u0000vemlo-part:" + nonce + ":";

  // The long strings of the arguments being encoded. Encoding can run page
  // code (toJSON, getters) that calls the shell again, so each encoding keeps
  // its own list and puts the outer one back.
  let cut = null;
  function cutLongString(key, item) {
    if (typeof item !== "string" || item.length < kPartThreshold) return item;
    // Lone surrogates stay in the text, where the shell refuses them.
    if (isWellFormed === undefined || !isWellFormed(item)) return item;
    if (cut === null) cut = [];
    const index = cut.length;
    defineProperty(cut, index, { __proto__: null, value: item, writable: true, enumerable: true, configurable: true });
    return marker + index;
  }

  // One call; exactly one of done/failed runs, in a later turn.
  function send(cmd, args, done, failed) {
    const value = args === undefined ? {} : args;
    let head;
    let extra;
    const outer = cut;
    cut = null;
    try {
      const name = stringify(String_(cmd));
      if (value instanceof ArrayBuffer_) {
        extra = new Uint8Array_(value);
        head = "bytes\n" + name + "\n";
      } else if (isView(value)) {
        extra = new Uint8Array_(value.buffer, value.byteOffset, value.byteLength);
        head = "bytes\n" + name + "\n";
      } else {
        const body = stringify(value, cutLongString);
        extra = cut === null ? undefined : cut;
        head = (cut === null ? "json\n" : "parts " + nonce + "\n") + name + "\n" + (body === undefined ? "null" : body);
      }
    } catch (error) {
      failed(String_(error));
      return;
    } finally {
      cut = outer;
    }
    native(head, extra, (ok, value) => (ok ? done : failed)(value));
  }

  function invoke(cmd, args) {
    return new Promise_((resolve, reject) => send(cmd, args, resolve, reject));
  }

  // The shell hands out listener ids, unique across the frames of a web view.
  function listen(name, handler) {
    return new Promise_((resolve, reject) => send("plugin:event|listen", { event: name }, (id) => {
      mapSet(handlers, id, handler);
      resolve(() => {
        mapDelete(handlers, id);
        return invoke("plugin:event|unlisten", { event: name, eventId: id });
      });
    }, reject));
  }

  const shell = freeze({
    core: freeze({ invoke }),
    event: freeze({
      listen,
      emit: (name, payload) => invoke("plugin:event|emit", { event: name, payload }),
      emitTo: (target, name, payload) => invoke("plugin:event|emit_to", { target, event: name, payload }),
    }),
  });
  defineProperty(window, "__VEMLO_SHELL__", {
    __proto__: null, value: shell, writable: false, enumerable: false, configurable: false,
  });

  // Events from the shell: JSON text {"event", "ids", "payload"}.
  return (text) => {
    let message;
    try {
      message = parse(text);
    } catch (_) {
      return;
    }
    const ids = message.ids;
    for (let i = 0; i < ids.length; i++) {
      const id = ids[i];
      const handler = mapGet(handlers, id);
      if (handler === undefined) continue;
      try {
        handler({ event: message.event, id, payload: message.payload });
      } catch (error) {
        setTimeout_(() => { throw error; });
      }
    }
  };
}
