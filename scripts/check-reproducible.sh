#!/usr/bin/env bash
# Builds the Debian package twice and checks that the .deb files are the same
# bytes: the builds run one after the other (so at different times), in two
# directories of different names and depths, under umask 022 and 002.
#
#   scripts/check-reproducible.sh [WORK_DIR]            two fresh builds
#   scripts/check-reproducible.sh --against FIRST WORK_DIR
#                                  one build, compared with the packages in FIRST
#
# The tests don't change what goes into the package, so both builds leave
# them out (DEB_BUILD_OPTIONS=nocheck). When packages differ, diffoscope (if
# installed) says where.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
first=""
if [[ ${1:-} == --against ]]; then
  first=${2:?--against needs the first build directory}
  shift 2
fi
work=${1:-$here/../build/reproducible}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# A compiler cache could hand the second build objects compiled elsewhere, and
# hide a path that leaks into them: this build compiles its own.
export CCACHE_DISABLE=1

build() {  # dir umask
  echo "== building in $1 with umask $2"
  (umask "$2" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" "$here/build-deb.sh" "$1" >"$1.log" 2>&1) ||
    { tail -n 40 "$1.log" >&2; echo "FAIL: the build in $1 failed (log: $1.log)" >&2; exit 1; }
}

if [[ -z $first ]]; then
  first="$work/a"
  build "$first" 0022
fi
second="$work/second/build-at-another-depth"
mkdir -p "${second%/*}"
build "$second" 0002

status=0
shopt -s nullglob
debs=("$first"/*.deb)
[[ ${#debs[@]} -gt 0 ]] || { echo "FAIL: no .deb in $first" >&2; exit 1; }
for deb in "${debs[@]}"; do
  other="$second/${deb##*/}"
  if [[ ! -f $other ]]; then
    echo "FAIL: the second build made no ${deb##*/}"
    status=1
  elif cmp -s "$deb" "$other"; then
    echo "same bytes: ${deb##*/} ($(sha256sum <"$deb" | cut -c1-16))"
  else
    echo "FAIL: ${deb##*/} differs between the two builds"
    status=1
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$deb" "$other" | head -n 200 || true
    fi
  fi
done
exit "$status"
