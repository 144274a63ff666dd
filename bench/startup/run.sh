#!/usr/bin/env bash
# Usage: bench/startup/run.sh BUILD [--json FILE] [--runs N] [--network-runs N] [--rtt 0,50,150] [--protocol h2,http/1.1] [--only-network]
# The network rows need root (a private network namespace); without, they are
# left out and the local rows run alone.
set -euo pipefail
exec python3 "$(dirname "$0")/startup.py" \
  --shell "$1/bin/vemlo-legislation-bench" \
  --baseline "$1/bench/startup/bench-minimal-webview" --port 18347 \
  --panel-shell "$1/bin/vemlo-legislation" \
  --panel-config "$1/generated/vemlo/build_config.hpp" "${@:2}"
