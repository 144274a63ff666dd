#!/usr/bin/env bash
# Usage: bench/startup/trace.sh BUILD [--runs N] [--rtt MS] [--protocol h2|http/1.1] [--bus] [--plain]
#        [--shell LABEL=PATH] [--probe LABEL=FUNC[%return]] [--strace DIR]
# Milestones of the shell's start beside the sandboxed minimal window's, in
# ms from exec (see trace.py). Needs root and perf; run it on a display, e.g.
# scripts/with-xvfb.sh bench/startup/trace.sh build/release.
set -euo pipefail
exec python3 "$(dirname "$0")/trace.py" "$@"
