// The reader's selection, for the context menu's own items: its text in
// document order, and the language and address of the document it lies in. Run by the
// shell in a script world of its own; a selection in a frame of another
// origin is out of its reach.
(() => {
  const inField = (doc) => {
    const field = doc.activeElement;
    if (!field || typeof field.selectionStart !== "number" || field.selectionStart === field.selectionEnd) return "";
    return String(field.value).slice(field.selectionStart, field.selectionEnd);
  };
  const find = (win) => {
    const text = inField(win.document) || String(win.getSelection() ?? "");
    if (text) return { text, lang: win.document.documentElement.lang || "", address: win.location.href };
    for (let i = 0; i < win.frames.length; i++) {
      try {
        const found = find(win.frames[i]);
        if (found) return found;
      } catch {
        // another origin's frame
      }
    }
    return null;
  };
  return find(window) ?? { text: "", lang: document.documentElement.lang || "", address: location.href };
})();
