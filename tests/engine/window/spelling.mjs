// Spell checking in the program: no dictionary is loaded while the reader only
// reads; typing a wrong word into a field then gets it underlined, and the
// context menu's first guess puts it right.
import fs from "node:fs";

// The spell checker's modules the program has mapped: enchant's providers and
// hunspell come with the first dictionary.
const spellingModules = (program) => [...new Set(fs.readFileSync(`/proc/${program.pid}/maps`, "utf8").split("\n")
  .map((l) => l.split(/\s+/)[5] ?? "").filter((file) => /\/enchant-2\/|hunspell/.test(file)))];

export default async function spelling(s) {
  const program = await s.start(s.url("window/spelling.html"));
  const ready = await s.next((b) => b.kind === "ready", 15000);
  if (!s.check("the page loaded", !!ready)) return;
  const w = program.window;
  await s.sleep(500);
  s.check("no spelling dictionary is loaded while nothing was edited", spellingModules(program).length === 0,
    spellingModules(program));

  s.click(w, ready.x, ready.y);
  s.type(w, "recieve ");
  const typed = await s.next((b) => b.kind === "value" && b.value === "recieve ", 10000);
  if (!s.check("the word was typed into the field", !!typed)) return;
  s.check("the dictionaries are loaded once a field was focused", spellingModules(program).length > 0);

  // The first item of the menu on a misspelt word is the best guess.
  s.check("a context menu on the word", await s.contextMenu(program, w, ready.x, ready.y));
  s.key(w, "Down", "Return");
  // Each keystroke's report is a request of its own, and they may arrive out
  // of order: a late "reciev" can come after "recieve ". So wait for the
  // corrected text itself.
  const fixed = await s.next((b) => b.kind === "value" && b.value === "receive ", 10000);
  const values = s.reports.filter((r) => r.body.kind === "value").map((r) => r.body.value);
  s.check("the context menu's first guess corrects the word", !!fixed, `values as they arrived: ${JSON.stringify(values)}`);
}
