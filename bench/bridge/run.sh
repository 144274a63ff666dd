#!/usr/bin/env bash
# Command channel: latency, calls in flight and payload throughput, the shell's
# channel beside the engine's bare round trip in one page.
# Usage: bench/bridge/run.sh BUILD_DIR [--rounds N]
set -euo pipefail
build_dir=$(realpath "${1:?build directory}")
shift
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null || ! command -v openssl >/dev/null; then
  echo "bridge benchmark skipped: needs node and openssl"
  exit 0
fi
if [[ -z "${DISPLAY:-}" ]]; then
  exec "$here/../../scripts/with-xvfb.sh" "$0" "$build_dir" "$@"
fi
exec node "$here/run.mjs" --shell "$build_dir/bench/bridge/bench-bridge-shell" "$@"
