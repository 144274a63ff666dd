#!/bin/sh
# Runs a test program as the user nobody, so that permission checks are real
# when the suite runs as root. Skipped (77) as a plain user, whose own run of
# the program already sees them, or where setpriv is missing.
[ "$(id -u)" = 0 ] || { echo "SKIP: not root; the plain run covers it"; exit 77; }
command -v setpriv >/dev/null 2>&1 || { echo "SKIP: setpriv is not installed"; exit 77; }
exec setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR=/tmp "$@"
