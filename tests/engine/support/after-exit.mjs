// What a check reads once the program has ended. Its web and network
// processes outlive it for a moment: the network process closes the website
// data (SQLite removes its -wal and -shm files) after the program has exited.
// Checks wait for the whole process group, then read files that may still
// vanish under them without failing.
import fs from "node:fs";
import path from "node:path";

// Processes still running in group `pgid`. Zombies don't count: they wait for
// a parent or init to reap them and write nothing.
export function groupMembers(pgid) {
  const members = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue; // gone while listing
    }
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (Number(pgrp) === pgid && state !== "Z" && state !== "X") members.push(Number(entry));
  }
  return members;
}

// Waits until no process of group `pgid` runs; false when some still do after `ms`.
export async function groupEnded(pgid, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    if (groupMembers(pgid).length === 0) return true;
    if (Date.now() > end) return false;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Ends group `pgid` after its leader has gone: waits for the rest to finish
// on their own, then kills what is left. Answers whether they finished.
export async function reapGroup(pgid, ms = 10000) {
  if (await groupEnded(pgid, ms)) return true;
  try {
    process.kill(-pgid, "SIGKILL");
  } catch {
    // gone meanwhile
  }
  await groupEnded(pgid, 2000);
  return false;
}

// Files under `dir` (relative paths) whose bytes hold `text` as UTF-8 or
// UTF-16LE. A file or directory that goes away while the tree is read is
// left out.
export function filesHolding(dir, text) {
  const needles = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const found = [];
  const gone = (error) => {
    if (error.code !== "ENOENT") throw error;
  };
  const walk = (at) => {
    let entries = [];
    try {
      entries = fs.readdirSync(at, { withFileTypes: true });
    } catch (error) {
      gone(error);
    }
    for (const entry of entries) {
      const file = path.join(at, entry.name);
      if (entry.isDirectory()) {
        walk(file);
      } else if (entry.isFile()) {
        try {
          const bytes = fs.readFileSync(file);
          if (needles.some((needle) => bytes.includes(needle))) found.push(path.relative(dir, file));
        } catch (error) {
          gone(error);
        }
      }
    }
  };
  walk(dir);
  return found;
}
