#!/usr/bin/env bash
# The chunk decoder and its strict scalar baseline, in one run.
# Usage: bench/update/run.sh BUILD_DIR
set -euo pipefail
"$1/bench/update/bench-update-base64" --benchmark_counters_tabular=true
