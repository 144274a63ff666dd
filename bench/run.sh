#!/usr/bin/env bash
# Runs every benchmark of a build directory, under a virtual X server when
# there is no display. Usage: bench/run.sh build/release
set -euo pipefail
build_dir=$(realpath "${1:?build directory}")
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${DISPLAY:-}" ]]; then
  exec "$here/../scripts/with-xvfb.sh" "$0" "$@"
fi
for script in "$here"/*/run.sh; do
  echo "== $(basename "$(dirname "$script")")"
  "$script" "$build_dir"
done
