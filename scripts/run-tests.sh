#!/usr/bin/env bash
# Runs the CTest suite of a build directory, under a virtual X server when
# there is no display.
set -euo pipefail
build_dir=${1:?build directory}
shift
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build_dir" --output-on-failure -j2 "$@"
fi
exec ctest --test-dir "$build_dir" --output-on-failure -j2 "$@"
