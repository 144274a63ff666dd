#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the program's sources
# (src/), as compiled in a configured and built build directory.
set -euo pipefail
build_dir=$(realpath "${1:?build directory with compile_commands.json}")
cd "$(dirname "$0")/.."
tidy=${CLANG_TIDY:-clang-tidy-19}
jobs=${JOBS:-6}
git ls-files -z 'src/*.cpp' | xargs -0 -r -n 4 -P "$jobs" "$tidy" -p "$build_dir" --quiet
