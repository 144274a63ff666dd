#!/usr/bin/env bash
# Self-update benchmarks. Usage: bench/update/run.sh BUILD_DIR [rounds] [parts]
# (a) the chunk decoder beside a strict scalar decoder (Google Benchmark);
# (b) an installer streamed from page memory in 1 MiB chunks through the real
#     channel into the download directory, beside the bare engine transport of
#     the same strings, alternating in rounds, at two file sizes so the peak
#     memory can be compared;
# (c) one 100 MiB chunk and a small call sent right after it, through the
#     shell and through the bare transport to handlers that do nothing: the
#     small call's wait, with the chunk's own time split into carrying,
#     decoding and writing.
# parts: which of a, b, c to run (default abc). (b) and (c) need node and
# openssl (the engine test runner).
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-3}
parts=${3:-abc}
here=$(cd "$(dirname "$0")" && pwd)
runner="$here/../../tests/engine/support/run.mjs"

if [[ $parts == *a* ]]; then
  echo "-- (a) base64 chunk decoder, 64 MiB and 1 MiB of text"
  "$build/bench/update/bench-update-base64" --benchmark_counters_tabular=true 2>/dev/null
fi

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
  [[ $parts == *b* ]] || break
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
if os.path.exists(os.path.join(tmp, "bare-64")):
    print("-- (b) streaming an installer in 1 MiB chunks (median of rounds)")
for mib in (64, 256) if os.path.exists(os.path.join(tmp, "bare-64")) else ():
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

[[ $parts == *c* ]] || exit 0
# (c): rounds alternate between the two, five pairs each time.
for ((round = 0; round < rounds; round++)); do
  "$build/bench/update/bench-update-bare-transport" --latency "$here/pages/latency.js" 5 2>/dev/null |
    sed -n 's/^VEMLO-BENCH //p' >>"$tmp/latency-bare"
  node "$runner" --harness "$build/tests/engine/vemlo-test-shell" --pages "$here/pages" --name update.latency-bench \
    --page "latency.html?rounds=5" --check "$here/stream-check.mjs" --timeout 300 |
    sed -n 's/^VEMLO-BENCH //p' >>"$tmp/latency-shell"
done
TMPDIR="$tmp" "$build/bench/update/bench-update-split" | sed -n 's/^VEMLO-BENCH //p' >"$tmp/split"
python3 - "$tmp" <<'PY'
import json, os, statistics, sys
tmp = sys.argv[1]
def rows(name):
    path = os.path.join(tmp, name)
    return [json.loads(line) for line in open(path) if line.strip()] if os.path.exists(path) else []
def pooled(name, key):
    values = [v for r in rows(name) for v in r.get("result", r).get(key, [])]
    return values
print("-- (c) a 100 MiB chunk, then a small call right after it")
bare_small, bare_big = pooled("latency-bare", "smallMs"), pooled("latency-bare", "bigMs")
shell_small, shell_big = pooled("latency-shell", "smallMs"), pooled("latency-shell", "bigMs")
if not bare_small or not shell_small:
    print(f"  a run failed: bare {rows('latency-bare')} shell {rows('latency-shell')}")
    sys.exit(0)
med = statistics.median
print(f"  {len(shell_small)} pairs each; median (min-max) in ms")
def show(label, small, big):
    print(f"  {label:<36} small call {med(small):7.1f} ({min(small):.1f}-{max(small):.1f}), "
          f"the chunk itself {med(big):7.1f} ({min(big):.1f}-{max(big):.1f})")
show("bare transport, do-nothing handlers", bare_small, bare_big)
show("shell, vemlo_update_chunk + version", shell_small, shell_big)
extra = med(shell_small) - med(bare_small)
print(f"  small call: shell - bare = {extra:+.1f} ms (target <= +10 ms: {'met' if extra <= 10 else 'MISSED'})")
split = rows("split")[0] if rows("split") else {}
print(f"  the chunk's own time: decoding {split.get('decodeMs', float('nan')):.0f} ms and writing "
      f"{split.get('writeMs', float('nan')):.0f} ms (off the window's thread; timed alone)")
print(f"  the text part in its sealed memfd: {split.get('sealMs', float('nan')):.0f} ms converting and writing it "
      f"in the web process (the engine's widening of the string not counted), "
      f"{split.get('mapMs', float('nan')):.0f} ms mapping it on the window's thread (timed alone)")
print(f"  reading the call on the window's thread: {split.get('readMs', float('nan')):.0f} ms, "
      f"beside {split.get('plainCopyMs', float('nan')):.0f} ms for a plain copy of the text (timed alone)")
PY
