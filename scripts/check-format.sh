#!/usr/bin/env bash
# Checks that every C and C++ file in the repository is formatted with the
# project's .clang-format; prints what would change. `--fix` formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-19}
mode=(--dry-run --Werror)
[[ "${1:-}" == "--fix" ]] && mode=(-i)
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 -r "$format" --style=file "${mode[@]}"
