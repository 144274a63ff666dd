#!/usr/bin/env bash
# Runs the CTest suite of a build directory on an X server and a session bus
# of its own (scripts/with-xvfb.sh --session), on a desktop too: the tests'
# windows never reach the desktop's display or its screen reader, and nothing
# of the desktop reaches the tests. Tests that need more (a window manager, an
# accessibility bus of their own) start their own the same way.
set -euo pipefail
build_dir=${1:?build directory}
shift
exec "$(dirname "$0")/with-xvfb.sh" --session ctest --test-dir "$build_dir" --output-on-failure -j2 "$@"
