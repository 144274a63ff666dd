// Checks the expectations in url-regex-cases.json against V8's own RegExp
// (node), so that the C++ test of the ECMAScript-to-PCRE2 translation is
// compared with a real ECMAScript engine. With --write, (re)computes them.
//
// Usage: node regex_oracle.mjs <url-regex-cases.json> [--write]

import { readFileSync, writeFileSync } from 'node:fs';

// The allowed differences and expectations were settled against node 20's
// URL and RegExp; older versions lag the standards in more places.
if (Number(process.versions.node.split('.')[0]) < 20) {
  console.log(`node ${process.version} is older than 20: skipping the check against V8`);
  process.exit(77);
}

const [path, mode] = process.argv.slice(2);
if (!path) {
  console.error('usage: node regex_oracle.mjs <url-regex-cases.json> [--write]');
  process.exit(2);
}
const cases = JSON.parse(readFileSync(path, 'utf8'));

function run(source, flags, subject) {
  let re;
  try {
    re = new RegExp(source, flags);
  } catch {
    return { error: true };
  }
  const m = re.exec(subject);
  return { match: m === null ? null : Array.from(m, (g) => g ?? null) };
}

let passed = 0;
let failed = 0;
for (const c of cases) {
  const got = run(c.source, c.flags, c.subject);
  // "v8" records what node's V8 gives where it departs from ECMAScript
  // ("why" says how); "expect" then holds the standard's result.
  const v8 = c.v8 ?? c.expect;
  if (mode === '--write') {
    if (!c.v8) c.expect = got;
    continue;
  }
  if (JSON.stringify(got) === JSON.stringify(v8)) {
    passed++;
  } else {
    failed++;
    console.log(`/${c.source}/${c.flags} on ${JSON.stringify(c.subject)}: V8 gives ` +
      `${JSON.stringify(got)}, the file says ${JSON.stringify(v8)}`);
  }
}
if (mode === '--write') {
  writeFileSync(path, '[\n' + cases.map((c) => ' ' + JSON.stringify(c)).join(',\n') + '\n]\n');
  console.log(`wrote ${cases.length} cases`);
} else {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
