#!/usr/bin/env bash
# One speech request (which spd-say, spd-say -C waited; the speaking client
# started), with the stub spd-say, three ways in one run, interleaved in rounds:
#   bare   a bare C program starting and waiting the same three processes;
#   main   tts_speak on the GTK main thread of a process with a live web view
#          (how long the window is held up per call);
#   page   a real panel page in the real program awaiting invoke("tts_speak"),
#          and, for scale, the page's round trip for a command with no process.
# Usage: bench/speech/run.sh BUILD_DIR [calls-per-round]
set -euo pipefail
build=$(realpath "$1")
calls=${2:-200}
rounds=3
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
dir="$build/bench/speech"
export PATH="$dir/stub:$PATH"
# Every stub run writes its record to the null device: the same cost in all three.
export SPD_STUB_LOG=/dev/null
[[ "$(command -v spd-say)" == "$dir/stub/spd-say" ]] || { echo "stub spd-say not first on PATH" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

harness="$build/tests/engine/vemlo-test-shell"
page=yes
if [[ ! -x "$harness" ]] || ! command -v node >/dev/null; then
  echo "(no engine test shell or node: the page figure is left out)"
  page=
fi
for ((round = 0; round < rounds; round++)); do
  "$dir/bench-speech-bare" "$calls" >>"$tmp/bare"
  "$dir/bench-speech-shell" "$calls" >>"$tmp/main"
  if [[ -n "$page" ]]; then
    VEMLO_BENCH_OUT="$tmp/page" node "$source_dir/tests/engine/support/run.mjs" \
      --harness "$harness" --pages "$source_dir/tests/engine/pages" --name speech-bench \
      --page "speech-bench.html?coi=1&calls=$calls" --stub-dir "$dir/stub" \
      --check "$here/page-check.mjs" --env SPD_STUB_LOG=/dev/null --timeout 300 >"$tmp/page-run.log" ||
      { cat "$tmp/page-run.log" >&2; exit 1; }
  fi
done
python3 - "$tmp" <<'PY'
import os, statistics, sys
tmp = sys.argv[1]
def load(name):
    path = os.path.join(tmp, name)
    return [float(line) for line in open(path) if line.strip()] if os.path.exists(path) else []
bare = load("bare")
rows = [("bare C program", bare), ("shell main thread", load("main")), ("page awaiting tts_speak", load("page"))]
noop = load("page.noop")
print(f"speech: one tts_speak request (which, -C waited; speaking client started), stub spd-say")
for name, values in rows:
    if not values:
        continue
    median = statistics.median(values)
    p90 = statistics.quantiles(values, n=10)[-1]
    ratio = median / statistics.median(bare)
    verdict = "" if values is bare else f"  x{ratio:.2f} of bare (target <= 1.15: {'ok' if ratio <= 1.15 else 'over'})"
    print(f"  {name:<24} n={len(values):<5} median {median/1000:.3f} ms  p90 {p90/1000:.3f} ms{verdict}")
if noop:
    print(f"  (the page's round trip for a command that starts no process: median {statistics.median(noop)/1000:.3f} ms)")
PY
