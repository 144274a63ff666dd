// Server side of the speech bridge tests:
//   GET /__speech-log        the recording spd-say's runs so far, as JSON
//                            [[arg, ...], ...] (empty when it never ran);
//   GET /__bridge.js         the page bridge script as the program carries it
//                            (VEMLO_BRIDGE_SCRIPT), so a page can run it again;
//   GET <page>?csp-sandbox=1 the page under "Content-Security-Policy: sandbox
//                            allow-scripts": a document with an opaque origin.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const pagesDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "pages");
const cors = { "Access-Control-Allow-Origin": "*", "Cache-Control": "no-store" };

// Records of the stub: pid, argument count, arguments, each field NUL-ended.
export function readRuns(file) {
  if (!fs.existsSync(file)) return [];
  const fields = fs.readFileSync(file, "utf8").split("\0");
  fields.pop();
  const runs = [];
  for (let i = 0; i + 1 < fields.length;) {
    const count = Number(fields[i + 1]);
    runs.push(fields.slice(i + 2, i + 2 + count));
    i += 2 + count;
  }
  return runs;
}

export function route(req, res, info, url, ctx) {
  if (url.pathname === "/__speech-log") {
    res.writeHead(200, { ...cors, "Content-Type": "application/json" });
    res.end(JSON.stringify(readRuns(path.join(ctx.root, "spd-say.log"))));
    return true;
  }
  if (url.pathname === "/__bridge.js") {
    const file = process.env.VEMLO_BRIDGE_SCRIPT;
    if (!file || !fs.existsSync(file)) {
      res.writeHead(404, cors);
      res.end("VEMLO_BRIDGE_SCRIPT is not set\n");
      return true;
    }
    res.writeHead(200, { ...cors, "Content-Type": "text/javascript" });
    res.end(fs.readFileSync(file));
    return true;
  }
  if (url.searchParams.get("csp-sandbox") === "1") {
    const file = path.join(pagesDir, path.normalize(url.pathname).replace(/^([/\\])+/, ""));
    if (!file.startsWith(pagesDir + path.sep) || !fs.existsSync(file)) return false;
    res.writeHead(200, {
      ...cors,
      "Content-Type": "text/html; charset=utf-8",
      "Content-Security-Policy": "sandbox allow-scripts",
    });
    res.end(fs.readFileSync(file));
    return true;
  }
  return false;
}
