#!/usr/bin/env python3
"""Seed inputs for the fuzz targets, taken from the project's test data.

Usage: seeds.py OUT_DIR [--every N]
Writes OUT_DIR/<target>/<sha1 of the input>, in each target's input format
(see the comment at the top of tests/fuzz/<target>_fuzz.cpp). With --every N
only every Nth seed of each target is written (how corpus/ was started).
"""
import hashlib
import json
import os
import sys

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def load(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return json.load(f)


def encode(text):
    # Lone surrogates from the JSON data become U+FFFD, as a page's strings would.
    return text.encode("utf-8", "replace") if isinstance(text, str) else text


def seeds():
    out = {name: [] for name in
           ("url", "idna", "url_pattern", "regex", "json", "args", "glob", "base64", "installer_name", "wire",
                              "cookie_file")}
    for case in load("wpt/urltestdata.json"):
        if not isinstance(case, dict):
            continue
        base = case.get("base")
        out["url"].append(encode(case["input"]) + (b"\n" + encode(base) if base else b""))
        if case.get("hostname"):
            out["idna"].append(encode(case["hostname"]))
    for domain in ("\u1e9e.com", "xn--zca.\u00df", "\u0628\u200c\u0628", "\u0915\u094d\u200d\u0937", "\u05d0.1",
                   "a\u3002b\uff0ec", "\U00032931.cn", "\U0002f868", "a\u180eb", "xn--ls8h.xn--a", "A\u0308\u0323"):
        out["idna"].append(encode(domain))
    for case in load("wpt/urlpatterntestdata.json"):
        pattern = case.get("pattern", [])
        if not pattern or not isinstance(pattern[0], str):
            continue
        flags = b"i" if len(pattern) > 1 and isinstance(pattern[-1], dict) and pattern[-1].get("ignoreCase") else b""
        base = pattern[1] if len(pattern) > 1 and isinstance(pattern[1], str) else ""
        for given in case.get("inputs", []) or [""]:
            url = given if isinstance(given, str) else ""
            out["url_pattern"].append(b"\n".join([flags, encode(pattern[0]), encode(url), encode(base)]))
    for case in load("url-regex-cases.json"):
        flags = b"i" if "i" in case["flags"] else b""
        out["regex"].append(b"\n".join([flags, encode(case["source"]), encode(case["subject"])]))
    for name in sorted(os.listdir(DATA)):
        if name.endswith(".json"):
            with open(os.path.join(DATA, name), "rb") as f:
                text = f.read()
            if len(text) < 64 * 1024:
                out["json"].append(text)
    for case in load("args-cases.json")["cases"]:
        for value in case["payload"].values() if isinstance(case["payload"], dict) else []:
            if isinstance(value, dict) and "$number" in value:
                out["args"].append(value["$number"].encode())
            elif not isinstance(value, dict):
                out["args"].append(json.dumps(value).encode())
    for case in load("update-base64.json"):
        out["base64"].append(encode(case["input"]))
    for case in load("update-names.json"):
        out["installer_name"].append(encode(case["input"]))
    for pattern, text in (("main", "main"), ("win-[0-9]", "win-7"), ("*.main", "a.b.main"), ("[!a-c]x", "dx"),
                          ("\\*", "*"), ("[abc", "[abc"), ("A", "\xc1\x81"), ("????", "\xf4\x90\x82\x80")):
        out["glob"].append(pattern.encode("latin-1") + b"\n" + text.encode("latin-1"))
    # Calls as the page object writes them: head, then parts after 0x1E.
    nonce = b"00112233445566778899aabbccddeeff"
    marker = b"\\u0000vemlo-part:" + nonce + b":"
    for head, parts in ((b'json\n"tts_speak"\n{"text":"a","lang":"fa-IR","rate":1}', []),
                        (b'json\n"plugin:app|version"\n{}', []),
                        (b'json\n"tts\\u005fstop "\n[]', []),
                        (b'bytes\n"vemlo_update_chunk"\n', [b"\x00\xff\n"]),
                        (b"parts " + nonce + b'\n"x"\n{"a":"' + marker + b'0","b":["' + marker + b'1"]}',
                         [b"long" * 1100, b"\xd9\x85"]),
                        (b"parts " + nonce + b'\n"x"\n["' + marker + b'7"]', [b"a"]),
                        # Parts of 16 to 29 bytes once came back as 30.
                        (b"parts " + nonce + b'\n"x"\n["' + marker + b'0","' + marker + b'1"]',
                         [b"sixteen-bytes-ok", b"a part of twenty-nine bytes.."])):
        out["wire"].append(b"\x1e".join([head] + parts))
    # Cookie files as the engine writes them, and damaged the usual ways.
    header = (b"# HTTP Cookie File\n# http://www.netscape.com/newsref/std/cookie_spec.html\n"
              b"# This is a generated file!  Do not edit.\n# To delete cookies, use the Cookie Manager.\n\n")
    lines = (b"app.vemlo.ir\tFALSE\t/\tTRUE\t1798804621\tsid\tabc123\tLax\n"
             b"#HttpOnly_.vemlo.ir\tTRUE\t/app\tFALSE\t1798804622\ttoken\tx=y;z\tStrict\n"
             b"vemlo.ir\tFALSE\t/\tFALSE\t4102444800\told\tv\n")
    for damaged in (header + lines, header + lines[:-20], b"\x00" * 16 + header + lines,
                    lines.replace(b"\n", b"\r\n"), bytes(range(256)), header + lines + b"x.ir\tFALSE\t/\tFALSE\t1\tn\tv\tLa",
                    # DEL, as libsoup writes it in a name, a value and a path
                    header + b"app.vemlo.ir\tFALSE\t/a\x7f\tFALSE\t1798804621\tn\x7f\tv\x7f\tNone\n"):
        out["cookie_file"].append(damaged)
    return out


def main():
    target_dir = sys.argv[1]
    every = int(sys.argv[sys.argv.index("--every") + 1]) if "--every" in sys.argv else 1
    for name, inputs in seeds().items():
        os.makedirs(os.path.join(target_dir, name), exist_ok=True)
        for data in inputs[::every]:
            path = os.path.join(target_dir, name, hashlib.sha1(data).hexdigest())
            with open(path, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
