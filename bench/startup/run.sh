#!/usr/bin/env bash
set -euo pipefail
exec python3 "$(dirname "$0")/startup.py" \
  --shell "$1/bin/vemlo-legislation-bench" \
  --baseline "$1/bench/startup/bench-minimal-webview" --port 18347 "${@:2}"
