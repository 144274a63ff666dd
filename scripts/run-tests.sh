#!/usr/bin/env bash
# Runs the CTest suite of a build directory, under an Xvfb of its own when
# there is no display (scripts/with-xvfb.sh).
set -euo pipefail
build_dir=${1:?build directory}
shift
ctest=(ctest --test-dir "$build_dir" --output-on-failure -j2 "$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$(dirname "$0")/with-xvfb.sh" "${ctest[@]}"
fi
exec "${ctest[@]}"
