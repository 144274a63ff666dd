#!/usr/bin/env bash
# JSON argument reading. Usage: bench/json/run.sh BUILD_DIR [rounds]
# One object of 80k keys (about 1.2 MB) is read by the shell's reader and by
# node's JSON.parse, the same file for both, alternating in rounds of five
# reads each; the medians are compared (target: within 2x of node).
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-5}
if ! command -v node >/dev/null; then
  echo "-- skipped: node is needed for the baseline"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
keys=80000
"$build/bench/json/bench-json-read" write "$tmp/object.json" "$keys"
for ((round = 0; round < rounds; round++)); do
  "$build/bench/json/bench-json-read" read "$tmp/object.json" 5 >>"$tmp/shell"
  node -e '
    const text = require("fs").readFileSync(process.argv[1], "utf8");
    for (let i = 0; i < 5; i++) {
      const start = process.hrtime.bigint();
      const value = JSON.parse(text);
      const took = Number(process.hrtime.bigint() - start) / 1e9;
      if (typeof value !== "object") process.exit(1);
      console.log(took.toFixed(6));
    }' "$tmp/object.json" >>"$tmp/node"
done
python3 - "$tmp" "$keys" <<'PY'
import os, statistics, sys
tmp, keys = sys.argv[1], int(sys.argv[2])
size = os.path.getsize(os.path.join(tmp, "object.json"))
def median(name):
    return statistics.median(float(line) for line in open(os.path.join(tmp, name)) if line.strip())
shell, node = median("shell"), median("node")
print(f"-- one object of {keys} keys, {size / 1e6:.2f} MB, median of {sum(1 for _ in open(os.path.join(tmp, 'shell')))} reads each")
print(f"  node JSON.parse        {node * 1e3:8.1f} ms")
print(f"  shell read_json        {shell * 1e3:8.1f} ms")
print(f"  ratio shell/node {shell / node:.2f} (target <= 2.00)")
PY
