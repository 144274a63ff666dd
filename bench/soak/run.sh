#!/usr/bin/env bash
# Memory soak: 100k events and 100k calls against the real program beside a
# minimal WebKitGTK window doing the same page work; prints the UI process's
# heap and anonymous memory growth. Usage: bench/soak/run.sh BUILD_DIR [--n N] [--rounds R]
set -euo pipefail
build_dir=$(realpath "${1:?build directory}")
shift
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null || ! command -v openssl >/dev/null; then
  echo "soak benchmark skipped: needs node and openssl"
  exit 0
fi
if [[ -z "${DISPLAY:-}" ]]; then
  exec "$here/../../scripts/with-xvfb.sh" "$0" "$build_dir" "$@"
fi
exec node "$here/run.mjs" --shell "$build_dir/bench/bridge/bench-bridge-shell" \
  --bare "$build_dir/bench/soak/bench-soak-bare" --probe "$build_dir/bench/soak/libvemlo-heap-probe.so" "$@"
