#!/usr/bin/env bash
# tts_speak in the shell's main thread vs the bare C baseline, interleaved in
# rounds so both see the same machine. Usage: bench/speech/run.sh BUILD_DIR [calls]
set -euo pipefail
dir="$1/bench/speech"
calls=${2:-200}
rounds=5
export PATH="$dir/stub:$PATH"
unset SPD_STUB_LOG
[[ "$(command -v spd-say)" == "$dir/stub/spd-say" ]] || { echo "stub spd-say not first on PATH" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for ((round = 0; round < rounds; round++)); do
  "$dir/bench-speech-bare" "$calls" >>"$tmp/bare"
  "$dir/bench-speech-shell" "$calls" >>"$tmp/shell"
done
python3 - "$tmp/bare" "$tmp/shell" <<'PY'
import statistics, sys
def load(path):
    return [float(line) for line in open(path) if line.strip()]
bare, shell = load(sys.argv[1]), load(sys.argv[2])
mb, ms = statistics.median(bare), statistics.median(shell)
print(f"speech: one tts_speak (which, -C waited; speaking client started), {len(shell)} calls each")
print(f"  bare C program      median {mb/1000:.3f} ms  p90 {statistics.quantiles(bare, n=10)[-1]/1000:.3f} ms")
print(f"  shell main thread   median {ms/1000:.3f} ms  p90 {statistics.quantiles(shell, n=10)[-1]/1000:.3f} ms")
ratio = ms / mb
print(f"  ratio {ratio:.2f} (target <= 1.30): {'ok' if ratio <= 1.3 else 'over target'}")
PY
