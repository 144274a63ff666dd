// Differential check of vemlo's UTS #46 ToASCII against the reference
// implementation tr46 (vendored in third_party/tr46-6.0.0, Unicode 17.0),
// with the options of the URL Standard's domain to ASCII, and of vemlo's NFC
// against node's String.prototype.normalize where node's Unicode version is
// the tables'.
//
// The domains are generated from a fixed seed and mix code points whose
// UTS #46 treatment changed since Unicode 15.0, every status of the mapping
// table, joiners in and out of their contexts, bidi text, Punycode labels
// (valid, damaged and fake), the four full stops, ignorables and sequences
// that normalization reorders or composes; and labels of hundreds to
// thousands of characters.
//
// Usage: node tr46_diff.mjs <idna_dump binary> <tr46 dir> <unicode data dir> [count | every]
// "every" checks instead each code point from U+0080 up alone, after "a" and
// before U+05D0 (3.3 million domains, about a minute).
// Exits 0 when all agree, 1 on differences, 2 on usage errors.

import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const [dumpTool, tr46Arg, dataDir, countArg] = process.argv.slice(2);
const tr46Dir = tr46Arg && resolve(tr46Arg);
if (!dumpTool || !tr46Arg || !dataDir) {
  console.error('usage: node tr46_diff.mjs <idna_dump> <tr46 dir> <unicode data dir> [count]');
  process.exit(2);
}
const EVERY = countArg === 'every';
const COUNT = EVERY ? 0 : Number(countArg ?? 40000);
const require = createRequire(import.meta.url);
const tr46 = require(tr46Dir);
const punycode = require(join(tr46Dir, 'node_modules/punycode'));
const OPTIONS = {
  checkHyphens: false, checkBidi: true, checkJoiners: true, useSTD3ASCIIRules: false,
  transitionalProcessing: false, verifyDNSLength: false, ignoreInvalidPunycode: false,
};
const version = readFileSync(join(dataDir, 'VERSION'), 'utf8').trim();
const compareNfc = version.startsWith(process.versions.unicode + '.');
// tr46 normalizes with node's String.prototype.normalize, so it is the
// reference only where node knows at least the tables' Unicode version.
const [major, minor] = version.split('.').map(Number);
const [nodeMajor, nodeMinor] = process.versions.unicode.split('.').map(Number);
if (Number(process.versions.node.split('.')[0]) < 20 || nodeMajor < major || (nodeMajor === major && nodeMinor < minor)) {
  console.log(`node ${process.version} (Unicode ${process.versions.unicode}) is older than tr46 needs for ` +
    `Unicode ${version}: skipping the differential check against tr46`);
  process.exit(77);
}

// Deterministic generator (mulberry32).
let state = 0x1d4a2026;
const random = () => {
  state = (state + 0x6d2b79f5) | 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const pick = (a) => a[Math.floor(random() * a.length)];
const between = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
const chr = (cp) => String.fromCodePoint(cp);
const fromRange = (lo, hi) => chr(between(lo, hi));

// Ranges of every mapping-table entry, to draw from all statuses alike.
const entries = [];
for (const line of readFileSync(join(dataDir, 'IdnaMappingTable.txt'), 'utf8').split('\n')) {
  const m = /^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;/.exec(line);
  if (!m) continue;
  const lo = parseInt(m[1], 16);
  const hi = m[2] ? parseInt(m[2], 16) : lo;
  if (lo >= 0xd800 && hi <= 0xdfff) continue;  // no lone surrogates
  entries.push([lo, hi]);
}
const anyEntry = () => { const [lo, hi] = pick(entries); return fromRange(lo, hi); };

const CHANGED = [
  0x1e9e, 0x04c0, 0x2132, 0x2183, 0x10a0, 0x10c5, 0x10c7, 0x10cd, 0x00df, 0x03c2, 0x2f868, 0x2f800, 0x2fa1d,
  0x32931, 0x323b0, 0x3347f, 0x31350, 0x2ebf0, 0x1e030, 0x1c89, 0xa7cb, 0xa7dc, 0x10d4e, 0x16d40, 0x1e5d0,
];
const IGNORABLE = [0x180e, 0x115f, 0x1160, 0xffa0, 0x17b4, 0x17b5, 0x206b, 0x1d175, 0x00ad, 0x200b, 0x2060,
  0xfe00, 0xfe0f, 0xe0100, 0x034f, 0x180b, 0x3164, 0x1bca0, 0xfeff];
const JOINERS = [0x200c, 0x200d];
const VIRAMA = [0x094d, 0x09cd, 0x0a4d, 0x0d3b, 0x0dca, 0x1039, 0x11046, 0x1e2ec];  // some have class 9, some not
const INDIC = [[0x0915, 0x0939], [0x0995, 0x09b9], [0x0d15, 0x0d3a], [0x1000, 0x102a]];
const ARABIC_JOINING = [0x0628, 0x062a, 0x0627, 0x0623, 0x062f, 0x0644, 0x0645, 0x0640, 0x0621, 0x06cc,
  0x0710, 0x0712, 0xa840, 0xa872, 0x10ac0, 0x1e900];
const TRANSPARENT = [0x064b, 0x0650, 0x0670, 0x0300, 0x0301, 0x05b0, 0x200b, 0x00ad, 0x1e944];
const BIDI = [
  [0x05d0, 0x05ea], [0x0620, 0x064a], [0x0660, 0x0669], [0x06f0, 0x06f9], [0x0030, 0x0039], [0x0591, 0x05bd],
  [0x064b, 0x065f], [0x0780, 0x07a5], [0x07c0, 0x07ea], [0x0800, 0x0815], [0x10800, 0x10805], [0x1e900, 0x1e943],
  [0x0041, 0x005a], [0x0061, 0x007a], [0x00c0, 0x00ff], [0x0021, 0x002f], [0x00b2, 0x00b3], [0x2212, 0x2212],
  [0x0024, 0x0025], [0x066b, 0x066c], [0x10d30, 0x10d39], [0x10ec2, 0x10ec4],
];
const DOTS = ['.', '\u3002', '\uff0e', '\uff61'];
const COMPOSING = [[0x0041, 0x005a], [0x0300, 0x0314], [0x0323, 0x0328], [0x1100, 0x1112], [0x1161, 0x1175],
  [0x11a8, 0x11c2], [0xac00, 0xd7a3], [0x0b47, 0x0b47], [0x0b3e, 0x0b3e], [0x0b57, 0x0b57], [0x11131, 0x11132],
  [0x11127, 0x11127], [0x0345, 0x0345], [0x0952, 0x0954], [0x0f71, 0x0f84], [0x1dc0, 0x1dff], [0x16d63, 0x16d6a],
  [0x105d2, 0x105d2], [0x0dd9, 0x0ddf], [0x113b8, 0x113c9], [0x1611e, 0x16129]];

const asciiLabel = () => {
  const chars = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-';
  let s = '';
  for (let n = between(0, 8); n > 0; --n) s += pick(chars);
  return s;
};

const piece = () => {
  const r = random();
  if (r < 0.18) return anyEntry();
  if (r < 0.30) return chr(pick(CHANGED));
  if (r < 0.36) return chr(pick(IGNORABLE));
  if (r < 0.44) {  // a joiner after a virama or in (or out of) a joining context
    const kind = random();
    if (kind < 0.35) return fromRange(...pick(INDIC)) + chr(pick(VIRAMA)) + chr(pick(JOINERS)) + fromRange(...pick(INDIC));
    const t = random() < 0.5 ? chr(pick(TRANSPARENT)) : '';
    return chr(pick(ARABIC_JOINING)) + t + chr(pick(JOINERS)) + (random() < 0.5 ? chr(pick(TRANSPARENT)) : '') +
      chr(pick(ARABIC_JOINING));
  }
  if (r < 0.60) return fromRange(...pick(BIDI));
  if (r < 0.72) return fromRange(...pick(COMPOSING));
  if (r < 0.80) return chr(pick(JOINERS));
  return asciiLabel();
};

// Mostly valid: a label of letters with the changed and ignorable code points.
const TAME = [[0x61, 0x7a], [0x30, 0x39], [0xe0, 0xf6], [0x3b1, 0x3c9], [0x430, 0x44f], [0x4e00, 0x4e40],
  [0xac00, 0xac40], [0x10d0, 0x10f0]];
const tame = () => {
  let s = '';
  for (let n = between(1, 6); n > 0; --n) {
    const r = random();
    s += r < 0.7 ? fromRange(...pick(TAME)) : r < 0.85 ? chr(pick(CHANGED)) : r < 0.95 ? chr(pick(IGNORABLE)) : '-';
  }
  return s;
};

const label = () => {
  if (random() < 0.55) {
    const t = tame();
    return random() < 0.3 ? 'xn--' + punycode.encode(t.normalize('NFC')) : t;
  }
  const r = random();
  if (r < 0.22) {  // Punycode of a generated label, sometimes damaged
    let u = '';
    for (let n = between(1, 5); n > 0; --n) u += piece();
    let p;
    try { p = 'xn--' + punycode.encode(u); } catch { p = 'xn--' + u; }
    const d = random();
    if (d < 0.15) p = p.slice(0, between(4, p.length));
    else if (d < 0.25) p = p.toUpperCase();
    else if (d < 0.32) p += pick(['-', '9', 'a', '=', '\u00e9']);
    else if (d < 0.38) { const i = between(4, p.length - 1); p = p.slice(0, i) + pick('az09-') + p.slice(i + 1); }
    return p;
  }
  if (r < 0.27) return 'xn--' + asciiLabel();
  if (r < 0.30) return '';
  let s = '';
  for (let n = between(1, 4); n > 0; --n) s += piece();
  return s;
};

const domains = [];
for (let i = 0; i < COUNT; ++i) {
  let d = label();
  for (let n = between(0, 3); n > 0; --n) d += pick(DOTS) + label();
  if (random() < 0.05) d += pick(DOTS);
  domains.push(d);
}

// Long labels, past the length where Punycode changes method, as text and
// as Punycode.
for (let i = 0; i < COUNT / 200; ++i) {
  let t = '';
  for (let n = between(200, 3000); t.length < n;) t += random() < 0.97 ? fromRange(...pick(TAME)) : chr(pick(IGNORABLE));
  domains.push(t);  // long enough, with ASCII in it, to overflow Punycode at times
  try { domains.push('xn--' + punycode.encode(t.normalize('NFC')) + '.' + label()); } catch { domains.push(t + '.'); }
}

if (EVERY) {
  for (let c = 0x80; c <= 0x10ffff; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const s = String.fromCodePoint(c);
    domains.push(s, 'a' + s, s + '\u05d0');
  }
}

const run = spawnSync(dumpTool, [], {
  input: domains.map((d) => JSON.stringify(d)).join('\n') + '\n',
  maxBuffer: 1 << 30,
});
if (run.status !== 0) {
  console.error(`${dumpTool} failed: ${run.stderr}`);
  process.exit(1);
}
const results = run.stdout.toString('utf8').trim().split('\n').map((l) => JSON.parse(l));
if (results.length !== domains.length) {
  console.error(`expected ${domains.length} results, got ${results.length}`);
  process.exit(1);
}
const esc = (s) => (s === null ? 'null' : JSON.stringify(s).replace(/[^\x20-\x7e]/g,
  (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')));
let differences = 0, nfcDifferences = 0, failures = 0;
for (let i = 0; i < domains.length; ++i) {
  const expected = tr46.toASCII(domains[i], OPTIONS);
  if (expected === null) ++failures;
  if (expected !== results[i].ascii) {
    if (++differences <= 20) console.log(`ToASCII ${esc(domains[i])}: tr46 ${esc(expected)}, vemlo ${esc(results[i].ascii)}`);
  }
  if (compareNfc && domains[i].normalize('NFC') !== results[i].nfc) {
    if (++nfcDifferences <= 20) console.log(`NFC ${esc(domains[i])}: node ${esc(domains[i].normalize('NFC'))}, vemlo ${esc(results[i].nfc)}`);
  }
}
console.log(`tr46 ${require(join(tr46Dir, 'package.json')).version}: ${domains.length} domains ` +
  `(${failures} fail ToASCII), ${differences} differences`);
if (compareNfc) console.log(`node normalize (Unicode ${process.versions.unicode}): ${nfcDifferences} NFC differences`);
else console.log(`NFC not compared: node has Unicode ${process.versions.unicode}, the tables ${version}`);
process.exit(differences === 0 && nfcDifferences === 0 ? 0 : 1);
