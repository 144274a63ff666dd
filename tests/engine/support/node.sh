#!/bin/sh
# Runs node with the given arguments (a runner or a scenario script), or
# reports the test as skipped (77) where node is missing.
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed"
  exit 77
fi
exec node "$@"
