// Differential check of vemlo's URL parser against node's URL class.
//
// Inputs: every case of urltestdata.json plus deterministic (seeded)
// mutations of them: inserted special characters, case changes, percent
// escapes, and hosts replaced by IDNA, IPv4 and IPv6 forms. Each input is
// parsed by both parsers; every difference in success or in any getter is a
// failure, except the inputs in ALLOWED below, where node is behind the
// WHATWG URL Standard.
//
// Usage: node node_diff.mjs <url_dump binary> <urltestdata.json> [mutations]
// Exits 0 when all agree, 1 on differences, 2 on usage errors.

import { readFileSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';

// The allowed differences and expectations were settled against node 20's
// URL and RegExp; older versions lag the standards in more places.
if (Number(process.versions.node.split('.')[0]) < 20) {
  console.log(`node ${process.version} is older than 20: skipping the differential check`);
  process.exit(77);
}

const [dumpTool, dataPath, countArg] = process.argv.slice(2);
if (!dumpTool || !dataPath) {
  console.error('usage: node node_diff.mjs <url_dump> <urltestdata.json> [mutations]');
  process.exit(2);
}
const MUTATIONS = Number(countArg ?? 4000);
const SEED = 0x5eed2024;

// Inputs on which node (v20 and its bundled URL parser) does not follow the
// WHATWG URL Standard, grouped by cause. Each group cites the standard's
// text and, where there is one, the web-platform-tests case that shows the
// expected result. Each case is [input, base, href vemlo must give (null:
// failure)], so an allow-listed input still checks vemlo's own result.
// The cases are what the seeded mutations below produce; after changing the
// generator, NODE_DIFF_DUMP=<file> writes the new differences for review.
const ALLOWED_GROUPS = [
  {
    // ASCII domains are only lower-cased, not checked by UTS #46 (domain to ASCII: "If domain
    // is an ASCII string, then set result to domain, lowercased"), so labels such as "xn--" or
    // "xn--a" are kept. WPT: "Domain is ASCII, but a label is invalid IDNA":
    // http://a.b.c.xn--pokxncvks parses. Node rejects such hosts (and, for blob: URLs, gives
    // the origin "null").
    cases: [
      ["http://a.b.c.xn--pokxncvks", null, "http://a.b.c.xn--pokxncvks/"],
      ["http://10.0.0.xn--pokxncvks", null, "http://10.0.0.xn--pokxncvks/"],
      ["http://a.b.c.XN--pokxncvks", null, "http://a.b.c.xn--pokxncvks/"],
      ["http://a.b.c.Xn--pokxncvks", null, "http://a.b.c.xn--pokxncvks/"],
      ["http://10.0.0.XN--pokxncvks", null, "http://10.0.0.xn--pokxncvks/"],
      ["http://10.0.0.xN--pokxncvks", null, "http://10.0.0.xn--pokxncvks/"],
      ["file://xn--/p", null, "file://xn--/p"],
      ["https://xn--/", null, "https://xn--/"],
      ["blob:https://xn--a.com/", null, "blob:https://xn--a.com/"],
      ["hTtp://a.b.c.%78n--pokxncvks", null, "http://a.b.c.xn--pokxncvks/"],
      ["ws://xn--a.com/", "http://example.net/", "ws://xn--a.com/"],
      ["https://xn--a.com/x?y#z", null, "https://xn--a.com/x?y#z"],
      ["http://xn--a.com/", null, "http://xn--a.com/"],
      ["Http://xn--a.com/", null, "http://xn--a.com/"],
      ["http://10.0.0.XN--pokxnc%76ks", null, "http://10.0.0.xn--pokxncvks/"],
      ["Http://a.b.c.Xn--pokxncvks", null, "http://a.b.c.xn--pokxncvks/"],
      ["http://10.0.0.xN--Pokxncvks", null, "http://10.0.0.xn--pokxncvks/"],
      ["http://xn--a.com/foo/bar/..", null, "http://xn--a.com/foo/"],
      ["http://..%78n--a.com", "http://example.org/foo/bar", "http://..xn--a.com/"],
      ["http://xn--a.com/abcd#foo?bar", "http://example.org/foo/bar", "http://xn--a.com/abcd#foo?bar"],
      ["ws://xn--a.com/..", null, "ws://xn--a.com/"],
      ["ws://xn--a.co%6D/x?y#z", null, "ws://xn--a.com/x?y#z"],
      ["filE://xn--a.com/", null, "file://xn--a.com/"],
      ["ftp://xn--a.com/%2e/", "sc:sd/sd", "ftp://xn--a.com/"],
      ["blOb:https://xn--A.com/a/b", "http://other.com/", "blob:https://xn--A.com/a/b"],
      ["http://a.B.c.XN--Pokxncvks", null, "http://a.b.c.xn--pokxncvks/"],
      ["https://xn--a.com:/a/b", "sc://ho/pa", "https://xn--a.com/a/b"],
      ["http://xn--a.com/foo/bar//..", null, "http://xn--a.com/foo/bar/"],
      ["file://xn--a.com", "file:///tmp/mock/path", "file://xn--a.com/"],
      ["ftp://xn--a.com/a/b", "about:blank", "ftp://xn--a.com/a/b"],
      ["http://a.b.c.X%4E--pOkxnCVks", null, "http://a.b.c.xn--pokxncvks/"],
    ],
  },
  {
    // Domain to ASCII runs UTS #46 with CheckBidi set to true. Labels that break RFC 5893's Bidi
    // rule fail: "x\u05D0" (an L character followed by an R one) and "\u0661\u0662" (a label
    // starting with an AN digit) in a domain with RTL labels (UTS #46, Validity Criteria, step 8).
    // Node's IDNA accepts them (and, for blob: URLs, gives their origin).
    cases: [
      ["http://x\u05d0.com/test?<", null, null],
      ["https://\u0661\u0662.\u0663/%2e/", null, null],
      ["ws://x\u05d0.com/..", null, null],
      ["https://x\u05d0.com", null, null],
      ["wss://x\u05d0.com:80/x?y#z", null, null],
      ["http://\u0661\u0662%2E\u0663/c", "http://example.org/foo/bar", null],
      ["wss://x\u05d0.com/a/b", null, null],
      ["wss://\u0661\u0662.\u0663/dir/? !\"$%&:8080'()*+,-./:;<=>?@[\\]^_`{|}~", null, null],
      ["http://\u0661\u0662.\u0663", "http://other.com/", null],
      ["http://a:\ud83d\ude00x@x\u05d0.com/", null, null],
      ["http://%25DOMAIN:foobar@x\u05d0.com/", null, null],
      ["ftp://\u0661\u0662.\u0663/", null, null],
      ["HTTP://\u0661\u0662.\u0663:80/a/b", null, null],
      ["https://\u0661\u0662.\u0663:443/a/b", "file:///test?test#test", null],
      ["http://x\u05d0.com/\u2025/foo", null, null],
      ["ftp://\u0661\u0662.\u0663/..", null, null],
      ["file://x\u05d0.com/%2e/", "http://example.org/foo/bar", null],
      ["http://\u0661\u0662.\u0663/..", "http://other.com/", null],
      ["HTTP://\u0661\u0662.\u0663/x?y#z", null, null],
      ["HTTP://x\u05d0.com/%2e/", null, null],
      ["hTtp://\u0661\u0662.\u0663/fOo/../../..", null, null],
      ["https://x\u05d0.com/..", null, null],
      ["http://a:\ud83d\ude00x@\u0661\u0662.\u0663/", null, null],
      ["https://\u0661\u0662.\u0663/a/b", null, null],
      ["ws://x\u05d0.com/x?y#z", "file:///", null],
      ["//\u0661\u0662.!\u0663/two", "file:///", null],
      ["https://\u0661\u0662.\u0663/a/b", "foo://foo/a", null],
      ["https://x\u05d0.com/", null, null],
      ["http://\u0661\u0662%2E\u0663", null, null],
      ["ws://x\u05d0.com/x?y#z", null, null],
      ["file://x)\u05d0.cOm/", null, null],
      ["http://x\u05d0.com/", "http://example.org/foo/bar", null],
      ["ftp://x\u05d0.com/x?y#z", "http://user:pass@example.org:21/smth", null],
      ["http://\u0661\u0662.\u0663/", null, null],
      ["wss://x\u05d0.com/a/b", "http://example.org/foo/bar", null],
      ["http://x\u05d0.com/", null, null],
      ["https://\u0661\u0662.\u0663:443/a/b", null, null],
      ["blob:https://x\u05d0.com/a/b", null, "blob:https://x%D7%90.com/a/b"],
      ["blob:https://\u0661\u0662.\u0663/%2e/", null, "blob:https://%D9%A1%D9%A2.%D9%A3/%2e/"],
      ["blob:https://x\u05d0.com/..", null, "blob:https://x%D7%90.com/.."],
    ],
  },
  {
    // Opaque paths: a space stays a space unless a query or fragment follows it, then it
    // becomes %20 (opaque path state: "If c is U+0020 SPACE: if remaining starts with U+003F (?)
    // or U+0023 (#), then append \"%20\" to url's path"). WPT: "non-special:opaque  ?hi" ->
    // "non-special:opaque %20?hi". Node keeps the space.
    cases: [
      ["non-special:opaque  ?hi", null, "non-special:opaque %20?hi"],
      ["non-special:opaque  #hi", null, "non-special:opaque %20#hi"],
      ["non-special:opaque \t\t  \t#hi", null, "non-special:opaque  %20#hi"],
      ["non-special:opaque \t\t  #hi", null, "non-special:opaque  %20#hi"],
      ["non-special:opaque\t\t  \r #hi", null, "non-special:opaque  %20#hi"],
      ["noN-speciAL:opaque \t\t  \t#hi", null, "non-special:opaque  %20#hi"],
      ["non-special:opaqu%65 \t\t  #hi", null, "non-special:opaqu%65  %20#hi"],
      ["non-special:opaque \t%09  \t#hi", null, "non-special:opaque %09 %20#hi"],
    ],
  },
  {
    // U+005E (^) is in the path percent-encode set. WPT:
    // "foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~" -> pathname with "%5E". Node leaves ^ as is.
    cases: [
      ["foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", null, "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~"],
      ["wss://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", null, "wss://host/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~"],
      ["foo://[1:2:3:4:5:6:7:8]/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", null, "foo://[1:2:3:4:5:6:7:8]/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~"],
      ["wss://1.2.3/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", null, "wss://1.2.0.3/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~"],
      ["foo://host/ %21\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", null, "foo://host/%20%21%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~"],
      ["wss://.a./ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", null, "wss://.a./%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~"],
      ["foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_:65536`{|}~", null, "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_:65536%60%7B|%7D~"],
      ["http^:%2F/EXAMPLE.com", "http://other.com/", "http://other.com/http%5E:%2F/EXAMPLE.com"],
      ["\ufffdh^ttp://\u03b2\u03cc\u03bb\u03bf\u03c2.gr", "http://other.com/", "http://other.com/%EF%BF%BDh%5Ettp://%CE%B2%CF%8C%CE%BB%CE%BF%CF%82.gr"],
      ["foo://xn--a.com/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", null, "foo://xn--a.com/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~"],
      ["ht%7%34p://f^:/c", "http://example.org/foo/bar", "http://example.org/foo/ht%7%34p://f%5E:/c"],
    ],
  },
  {
    // A ".." segment at the end of a path shortens it and then appends an empty segment (path
    // state: "If neither c is U+002F (/), nor url is special and c is U+005C (\\), append the
    // empty string to url's path"), for non-special URLs too: "sc://h/.." has the path "/",
    // as "sc://h/a/.." has in node itself. Node gives "sc://h" (empty path).
    cases: [
      ["sc://\u0661\u0662.\u0663/..", null, "sc://%D9%A1%D9%A2.%D9%A3/"],
      ["foo://1..2.3:443/..", null, "foo://1..2.3:443/"],
      ["data://[1:0:0:2::3:0]:80/..", null, "data://[1::2:0:0:3:0]:80/"],
      ["Sc://xn--zca.com/..", "http://example.org/foo/bar", "sc://xn--zca.com/"],
      ["data://\u03b2\u03cc\u03bb\u03bf\u03c2.gr:80/..", null, "data://%CE%B2%CF%8C%CE%BB%CE%BF%CF%82.gr:80/"],
      ["data://\u03b2\u03cc\u03bb\u03bf\u03c2.gr/..", null, "data://%CE%B2%CF%8C%CE%BB%CE%BF%CF%82.gr/"],
      ["foo://0X/..", null, "foo://0X/"],
      ["javascript://a\u200cb.com/..", null, "javascript://a%E2%80%8Cb.com/"],
      ["javascript://[FFFF::]/..", null, "javascript://[ffff::]/"],
      ["data://xn--nxasmq6b.com/..", "https://example.org/foo/bar", "data://xn--nxasmq6b.com/"],
      ["data://LOCALHOST/..", null, "data://LOCALHOST/"],
      ["sc://\u3002/..", "sc:///pa/pa", "sc://%E3%80%82/"],
      ["non-special://[::ffff:1.2.3.4]/..", "a://b", "non-special://[::ffff:102:304]/"],
      ["sc://1.2.3.4./..", "file://host/dir/file", "sc://1.2.3.4./"],
      ["mailto://%65x%00ample:80/..", null, "mailto://%65x%00ample:80/"],
      ["mailto://LOCALHOST:443/..", null, "mailto://LOCALHOST:443/"],
      ["mailto://\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com/..", "sc:/pa/pa", "mailto://%EF%BD%85%EF%BD%98%EF%BD%81%EF%BD%8D%EF%BD%90%EF%BD%8C%EF%BD%85.com/"],
      ["javascript://\uff27\uff2f.com/..", "http://example.org/foo/bar", "javascript://%EF%BC%A7%EF%BC%AF.com/"],
      ["mailto://xn--zca.com/..", "abc://host/path", "mailto://xn--zca.com/"],
      ["javascript://\uff27\uff2f.com/..", null, "javascript://%EF%BC%A7%EF%BC%AF.com/"],
      ["sc://a\u200db.com/..", "file:///C:/", "sc://a%E2%80%8Db.com/"],
      ["foo://[0::]/..", null, "foo://[::]/"],
      ["data://a%2eb/..", "http://example.org/foo/bar", "data://a%2eb/"],
      ["sc://-a.com/..", "sc:///pa/pa", "sc://-a.com/"],
      ["data://\u0130.coM/..", "file:///c:/baz/qux", "data://%C4%B0.coM/"],
      ["non-special://a\u3002b:80/..", null, "non-special://a%E3%80%82b:80/"],
      ["non-special://.a./..", null, "non-special://.a./"],
      ["data://ex%00ample/..", "http://example.org/foo/bar", "data://ex%00ample/"],
      ["data://[1:0:0:2::3:0]/..", null, "data://[1::2:0:0:3:0]/"],
      ["data://1.2.3.4./..", "sc:/pa/pa", "data://1.2.3.4./"],
      ["non-special://0:443/..", null, "non-special://0:443/"],
      ["mailto://255.255.255.255/..", "file://h/C:/a/b", "mailto://255.255.255.255/"],
      ["MaiLto://[::1]/..", "sc://ho/pa", "mailto://[::1]/"],
      ["javascript://[::ffff:1.2.3.4]/..", null, "javascript://[::ffff:102:304]/"],
      ["sc://0x7f.1/..", "file:///tmp/mock/path", "sc://0x7f.1/"],
      ["foo://1.2.3/..", "http://user:pass@example.org:21/smth", "foo://1.2.3/"],
      ["sc://exa\u00admple.com/..", null, "sc://exa%C2%ADmple.com/"],
      ["mailto://\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com/..", "http://example.org/foo/bar", "mailto://%EF%BD%85%EF%BD%98%EF%BD%81%EF%BD%8D%EF%BD%90%EF%BD%8C%EF%BD%85.com/"],
      ["sc://[::ffff:102:304]/..", null, "sc://[::ffff:102:304]/"],
      ["mailto://a-.com/..", null, "mailto://a-.com/"],
      ["non-special://localhost/..", null, "non-special://localhost/"],
      ["sc://1.2.3/..", "http://other.com/", "sc://1.2.3/"],
      ["foo://017700000001:80/..", "http://example.org/foo/bar", "foo://017700000001:80/"],
      ["non-special://[1:0:0:2::3:0]/..", "file://host/dir/file", "non-special://[1::2:0:0:3:0]/"],
      ["javascript://x\u05d0$.com/..", "file:///c:/baz/qux", "javascript://x%D7%90$.com/"],
      ["mailto://fa\u00df.de:80/..", "http://user:pass@example.org:21/smth", "mailto://fa%C3%9F.de:80/"],
      ["sc://[1:0:0:2::3:0]/..", null, "sc://[1::2:0:0:3:0]/"],
      ["mailto://%41.com/..", "file:///tmp/mock/path", "mailto://%41.com/"],
      ["Non-speciaL://\u0661\u0662.\u0663/..", null, "non-special://%D9%A1%D9%A2.%D9%A3/"],
      ["foo://4294967296/..", "http://other.com/", "foo://4294967296/"],
      ["mailto://loc%61lh\rost/..", "http://example.org/foo/bar", "mailto://loc%61lhost/"],
      ["non-special://[::1]/..", null, "non-special://[::1]/"],
      ["foo://\uff11\uff12\uff17.0.0.1:/..", null, "foo://%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1/"],
      ["sc://0177.0.0.1/..", null, "sc://0177.0.0.1/"],
      ["non-Special://0177.0.0.1/..", "test:test", "non-special://0177.0.0.1/"],
      ["sc://0/..", null, "sc://0/"],
      ["data://127.0.0.1/..", null, "data://127.0.0.1/"],
      ["data://xn--zca.cOm/..", null, "data://xn--zca.cOm/"],
      ["sc://EXAMPLE.c%6Fm:8080/..", null, "sc://EXAMPLE.c%6Fm:8080/"],
      ["javascript://127.0.0.1:/..", null, "javascript://127.0.0.1/"],
      ["sc://1..2.3/..", "http://example.org/foo/bar", "sc://1..2.3/"],
      ["data://a%2eb/..", null, "data://a%2eb/"],
      ["data://0177.0.0.1/..", null, "data://0177.0.0.1/"],
      ["javascript://a%2eb:443/..", null, "javascript://a%2eb:443/"],
      ["h.ttps://EX$AMPLE.com/..", null, "h.ttps://EX$AMPLE.com/"],
      ["javascript://%e2%98%83.com:8080/..", "abc://host/path", "javascript://%e2%98%83.com:8080/"],
      ["foo://1..2.3:/..", null, "foo://1..2.3/"],
      ["sc://255.255.255.255/..", null, "sc://255.255.255.255/"],
      ["mailto://\ud83d\udeb2.cOM/..", "http://www.example.com/test", "mailto://%F0%9F%9A%B2.cOM/"],
      ["mailto://1..2.3:8080/..", null, "mailto://1..2.3:8080/"],
      ["non-special://xn--nxasmq6b.com/..", null, "non-special://xn--nxasmq6b.com/"],
      ["sc://1.2.3.4.5/..", null, "sc://1.2.3.4.5/"],
      ["foo://a%2eb:8080/..", null, "foo://a%2eb:8080/"],
      ["sC://xn--nXAsmq6b.com/..", "http://example.org/foo/bar", "sc://xn--nXAsmq6b.com/"],
      ["foo://\uff27\uff2f.com/..", "http://example.org/foo/bar", "foo://%EF%BC%A7%EF%BC%AF.com/"],
      ["foo://127.0.0.1./..", null, "foo://127.0.0.1./"],
      ["non-special://0X/..", null, "non-special://0X/"],
      ["mailto://017700000001/..", "http://example.org/foo/bar", "mailto://017700000001/"],
      ["mailto://[0::]/..", null, "mailto://[::]/"],
      ["foo://localhost/..", null, "foo://localhost/"],
      ["foo://[1:0:0:2::3:0]:80/..", "data:,", "foo://[1::2:0:0:3:0]:80/"],
      ["data://FA\u1e9e.de:/..", null, "data://FA%E1%BA%9E.de/"],
      ["mailto://0x100000000/..", "http://user@example.org/smth", "mailto://0x100000000/"],
      ["data://-a.com;:/..", "file:////", "data://-a.com;/"],
      ["foo://%41.com/..", null, "foo://%41.com/"],
      ["non-special://\uff58n-\ufeff-zca.com/..", null, "non-special://%EF%BD%98n-%EF%BB%BF-zca.com/"],
      ["sc://0x7f.1:/..", null, "sc://0x7f.1/"],
      ["javascript://\uff11\uff12\uff17.0.0.1/..", null, "javascript://%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1/"],
      ["sc://1.2%2E3.4./..", null, "sc://1.2%2E3.4./"],
      ["mailto://0177.0.0.1/..", null, "mailto://0177.0.0.1/"],
      ["mailto://-a.com/..", null, "mailto://-a.com/"],
    ],
  },
  {
    // Shortening a path keeps the first segment only when it is a normalized Windows drive
    // letter: two code points, an ASCII alpha and ":". "a:bcDef" is not one, so ".." removes
    // it. Node keeps it.
    cases: [
      ["///a:bcDef/../", "file:///", "file:///"],
    ],
  },
  {
    // U+1E9E LATIN CAPITAL LETTER SHARP S maps to U+00DF since Unicode 15.1's UTS #46 mapping
    // table (before, to "ss"), and ß stays ß under nontransitional processing, so "FAẞ.de" is
    // "xn--fa-hia.de". WPT (toascii.json, IdnaTestV2): "ẞ.com" gives "xn--zca.com". Node's IDNA
    // still maps it to "ss".
    cases: [
      ["ws://FA\u1e9e.de:8080/", null, "ws://xn--fa-hia.de:8080/"],
      ["http://FA\u1e9e.de/", null, "http://xn--fa-hia.de/"],
      ["http://FA\u1e9e.de/..", null, "http://xn--fa-hia.de/"],
      ["https://FA\u1e9e.de", null, "https://xn--fa-hia.de/"],
      ["HTTP://FA\u1e9e.de/", "http://other.com/", "http://xn--fa-hia.de/"],
      ["http://FA\u1e9e.de/b/", null, "http://xn--fa-hia.de/b/"],
      ["ws://FA\u1e9e.de/", null, "ws://xn--fa-hia.de/"],
      ["Ws://FA\u1e9e.de/", null, "ws://xn--fa-hia.de/"],
      ["https://FA\u1e9e$.de?q=\ud83d\udd25", null, "https://xn--fa$-6ka.de/?q=%F0%9F%94%A5"],
      ["wss://FA\u1e9e.de/%2e/", "file:///tmp/mock/path", "wss://xn--fa-hia.de/"],
      ["httP://FA\u1e9e.de/c", "http://example.org/foo/bar", "http://xn--fa-hia.de/c"],
      ["HTTP://FA\u1e9e.de/", null, "http://xn--fa-hia.de/"],
      ["https://FA\u1e9e.de/%2e/", null, "https://xn--fa-hia.de/"],
      ["wss://FA\u1e9e.de/%2e/", "http://example.org/foo/bar", "wss://xn--fa-hia.de/"],
    ],
  },
];

const ALLOWED = new Map();
for (const group of ALLOWED_GROUPS)
  for (const [input, base, href] of group.cases) ALLOWED.set(input + '\u0000' + (base ?? ''), href);

const COMPONENTS = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname',
  'port', 'pathname', 'search', 'hash'];

// --- deterministic mutations ---------------------------------------------------

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(SEED);
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];

const SPECIALS = [
  ' ', '\t', '\n', '\r', '\u0000', '\u001f', '\u007f', '#', '?', '/', '//', '\\', ':', '@', '[',
  ']', '%', '%2e', '%2E', '%00', '%zz', '.', '..', '/../', '/./', '^', '|', '<', '>', '`', '{',
  '}', "'", '"', '~', '$', '&', '+', ',', ';', '=', '!', '*', '(', ')', '\u00ad', '\u200d',
  '\ufeff', '\ufffd', '\u3002', '\uff0e', 'é', 'ß', 'İ', '\u{1F6B2}', 'xn--', '0x', '::', 'C:',
  'c|', ':8080', ':0', ':65536', ':443', ':80', 'user:pass@',
];

const HOSTS = [
  // IDNA
  'EXAMPLE.com', 'exa\u00admple.com', '\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com',
  'xn--nxasmq6b.com', 'βόλος.gr', 'faß.de', 'FAẞ.de', 'ＧＯ.com', 'a\u200db.com',
  'a\u200cb.com', '\u0661\u0662.\u0663', 'x\u05d0.com', 'xn--a.com', 'xn--zca.com',
  'xn--ls8h.la', '\u{1F6B2}.com', 'ab--c.com', '-a.com', 'a-.com', 'a..b', '.a.', 'a%2eb',
  '%41.com', '%e2%98%83.com', 'ex%00ample', 'localhost', 'LOCALHOST', 'loc%61lhost',
  '\u0130.com', 'ｘn--zca.com', '\u3002', 'a\u3002b', '\u00ad',
  // IPv4
  '127.0.0.1', '0x7f.1', '0x7F.0.0.1', '2130706433', '0177.0.0.1', '017700000001', '1.2.3',
  '1.2', '0', '0x', '0X', '255.255.255.255', '256.256.256.256', '4294967295', '4294967296',
  '0xffffffff', '0x100000000', '1.2.3.4.', '1..2.3', '1.2.3.4.5', '09.1.1.1', '0x1g.1',
  '1.0x', '１２７.0.0.1', '127.0.0.1.',
  // IPv6
  '[::1]', '[0:0::0:1]', '[::ffff:1.2.3.4]', '[::ffff:102:304]', '[1:2:3:4:5:6:7:8]',
  '[1:2:3:4:5:6:7:8:9]', '[1::2::3]', '[::1.2.3]', '[::1.2.3.4.5]', '[0::]', '[FFFF::]',
  '[::0:0:1]', '[1:0:0:2::3:0]', '[2001:db8::]', '[:1]', '[1:]', '[::%31]', '[::1',
  '::1]', '[1.2.3.4]', '[0:0:0:0:0:0:1.2.3.4]', '[::01.2.3.4]', '[v1.x]',
];

const SCHEMES = ['http', 'https', 'HTTP', 'ws', 'wss', 'ftp', 'file', 'foo', 'sc', 'blob:https',
  'javascript', 'data', 'mailto', 'non-special'];

function percentEscape(cp) {
  return Array.from(new TextEncoder().encode(cp),
    (b) => '%' + b.toString(16).toUpperCase().padStart(2, '0')).join('');
}

function toggleCase(cp) {
  const up = cp.toUpperCase();
  return up !== cp ? up : cp.toLowerCase();
}

// Replaces the host of an input that has "//", or builds a new URL around
// one of the host forms.
function withHost(cps) {
  const text = cps.join('');
  const slashes = text.indexOf('//');
  const host = pick(HOSTS);
  if (slashes < 0 || below(4) === 0) {
    const port = below(4) === 0 ? pick([':8080', ':80', ':443', ':', ':0x1']) : '';
    return Array.from(`${pick(SCHEMES)}://${host}${port}/${pick(['', 'a/b', 'x?y#z', '..', '%2e/'])}`);
  }
  const start = slashes + 2;
  let end = start;
  while (end < text.length && !'/?#\\'.includes(text[end])) end++;
  const at = text.lastIndexOf('@', end);
  const hostStart = at >= start ? at + 1 : start;
  return Array.from(text.slice(0, hostStart) + host + text.slice(end));
}

function mutate(input) {
  let cps = Array.from(input);  // code points: no surrogate pair is ever split
  const steps = 1 + below(3);
  for (let s = 0; s < steps; s++) {
    const at = below(cps.length + 1);
    switch (below(5)) {
      case 0:
        cps.splice(at, 0, ...Array.from(pick(SPECIALS)));
        break;
      case 1:
        for (let k = 0; k < 1 + below(4) && cps.length > 0; k++) {
          const i = below(cps.length);
          cps[i] = toggleCase(cps[i]);
        }
        break;
      case 2:
        if (cps.length > 0) {
          const i = below(cps.length);
          cps.splice(i, 1, ...Array.from(percentEscape(cps[i])));
        }
        break;
      case 3:
      case 4:
        cps = withHost(cps);
        break;
    }
  }
  return cps.join('');
}

// --- run both parsers ------------------------------------------------------------

const data = JSON.parse(readFileSync(dataPath, 'utf8')).filter((c) => typeof c === 'object');
const cases = [];
const seen = new Set();
const add = (input, base) => {
  const key = input + '\u0000' + (base ?? '');
  if (seen.has(key)) return;
  seen.add(key);
  cases.push({ input, base });
};
for (const c of data) add(c.input, c.base);
for (let i = 0; i < MUTATIONS; i++) {
  const c = data[below(data.length)];
  add(mutate(c.input), below(3) === 0 ? null : c.base);
}

const run = spawnSync(dumpTool, {
  input: cases.map((c) => JSON.stringify({ input: c.input, base: c.base ?? null })).join('\n') + '\n',
  maxBuffer: 1 << 28,
  encoding: 'utf8',
});
if (run.status !== 0) {
  console.error(`${dumpTool} failed: status ${run.status} ${run.stderr}`);
  process.exit(2);
}
const ours = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
if (ours.length !== cases.length) {
  console.error(`expected ${cases.length} results, got ${ours.length}`);
  process.exit(2);
}

function nodeParse(input, base) {
  try {
    const u = base === null || base === undefined ? new URL(input) : new URL(input, base);
    const out = { ok: true };
    for (const k of COMPONENTS) out[k] = u[k];
    return out;
  } catch {
    return { ok: false };
  }
}

let agree = 0;
let allowed = 0;
const failures = [];
const unexplained = [];
const usedAllowances = new Set();
cases.forEach((c, i) => {
  const mine = ours[i];
  const theirs = nodeParse(c.input, c.base);
  const diffs = [];
  if (mine.ok !== theirs.ok) {
    diffs.push(`vemlo ${mine.ok ? 'parses: ' + mine.href : 'fails (' + mine.error + ')'}, node ${theirs.ok ? 'parses: ' + theirs.href : 'fails'}`);
  } else if (mine.ok) {
    for (const k of COMPONENTS)
      if (mine[k] !== theirs[k]) diffs.push(`${k}: vemlo ${JSON.stringify(mine[k])} node ${JSON.stringify(theirs[k])}`);
  }
  if (diffs.length === 0) {
    agree++;
    return;
  }
  const key = c.input + '\u0000' + (c.base ?? '');
  if (ALLOWED.has(key)) {
    usedAllowances.add(key);
    const want = ALLOWED.get(key);
    if ((mine.ok ? mine.href : null) === want) {
      allowed++;
      return;
    }
    diffs.push(`allow-listed, but vemlo no longer gives ${JSON.stringify(want)}`);
  }
  failures.push(`input ${JSON.stringify(c.input)} base ${JSON.stringify(c.base ?? null)}: ${diffs.join('; ')}`);
  unexplained.push({ input: c.input, base: c.base ?? null, diffs });
});
// For maintaining ALLOWED: NODE_DIFF_DUMP=file writes the unexplained differences as JSON.
if (process.env.NODE_DIFF_DUMP) writeFileSync(process.env.NODE_DIFF_DUMP, JSON.stringify(unexplained, null, 1));

for (const f of failures) console.log('DIFF ' + f);
for (const key of ALLOWED.keys())
  if (!usedAllowances.has(key) && seen.has(key))
    console.log(`note: allow-listed input now agrees with node: ${JSON.stringify(key.split('\u0000'))}`);
console.log(`node URL diff (seed ${SEED.toString(16)}): ${cases.length} inputs, ${agree} agree, ` +
  `${allowed} allow-listed (node behind the standard), ${failures.length} differ`);
console.log(`${agree + allowed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
