#!/usr/bin/env bash
# Self-update benchmarks. Usage: bench/update/run.sh BUILD_DIR [rounds]
# (a) the chunk decoder beside a strict scalar decoder (Google Benchmark);
# (b) an installer streamed from page memory in 1 MiB chunks through the real
#     channel into the download directory, beside the bare engine transport of
#     the same strings, alternating in rounds, at two file sizes so the peak
#     memory can be compared. Needs node and openssl (the engine test runner).
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
runner="$here/../../tests/engine/support/run.mjs"

echo "-- (a) base64 chunk decoder, 64 MiB and 1 MiB of text"
"$build/bench/update/bench-update-base64" --benchmark_counters_tabular=true 2>/dev/null

if ! command -v node >/dev/null || ! command -v openssl >/dev/null; then
  echo "-- (b) skipped: node and openssl are needed"
  exit 0
fi
if [[ ! -x "$build/tests/engine/vemlo-test-shell" ]]; then
  echo "-- (b) skipped: the test shell is not built (VEMLO_BUILD_TESTS=OFF)"
  exit 0
fi
export NO_AT_BRIDGE=1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for mib in 64 256; do
  for ((round = 0; round < rounds; round++)); do
    "$build/bench/update/bench-update-bare-transport" "$here/pages/stream.js" "$mib" 2>/dev/null |
      sed -n 's/^VEMLO-BENCH //p' >>"$tmp/bare-$mib"
    node "$runner" --harness "$build/tests/engine/vemlo-test-shell" --pages "$here/pages" --name update.stream-bench \
      --page "stream.html?mib=$mib" --check "$here/stream-check.mjs" --timeout 300 |
      sed -n 's/^VEMLO-BENCH //p' >>"$tmp/shell-$mib"
  done
done
python3 - "$tmp" <<'PY'
import json, os, statistics, sys
tmp = sys.argv[1]
def load(name):
    rows = [json.loads(line) for line in open(os.path.join(tmp, name)) if line.strip()]
    return [r.get("result", r) | {"peakKiB": r.get("peakKiB")} for r in rows]
print("-- (b) streaming an installer in 1 MiB chunks (median of rounds)")
for mib in (64, 256):
    bare, shell = load(f"bare-{mib}"), load(f"shell-{mib}")
    if not bare or not shell or any("seconds" not in r for r in bare + shell):
        print(f"  {mib} MiB: a run failed: bare {bare} shell {shell}")
        continue
    def line(label, rows):
        s = statistics.median(r["seconds"] for r in rows)
        peak = max(r["peakKiB"] or 0 for r in rows)
        print(f"  {label:<26} {rows[0]['bytes'] / s / 1e6:7.1f} MB/s installer, "
              f"{rows[0]['textBytes'] / s / 1e6:7.1f} MB/s base64 text, peak RSS {peak / 1024:6.1f} MiB")
        return s
    print(f"  {mib} MiB installer, {len(shell)} rounds")
    sb = line("bare engine transport", bare)
    ss = line("shell update commands", shell)
    print(f"  ratio shell/bare {sb / ss:.2f} (target >= 0.80)")
PY
