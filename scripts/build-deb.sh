#!/usr/bin/env bash
# Builds the Debian package the Debian way, from a copy of this source tree:
#
#   scripts/build-deb.sh OUT [dpkg-buildpackage option...]
#
# dpkg-buildpackage writes its results beside the source directory, so the
# tree is copied to OUT/<source>-<version>/ first; the source package (.dsc,
# .tar.xz), the .deb, its -dbgsym package, the .buildinfo and the .changes
# then land in OUT. Options after OUT go to dpkg-buildpackage (-b: only the
# binary packages). The copy holds
# what git tracks plus new files it doesn't ignore (every file but build/
# outside a git checkout). DEB_BUILD_OPTIONS=nocheck leaves the tests out.
set -euo pipefail
out=${1:?usage: build-deb.sh OUT [dpkg-buildpackage option...]}
shift
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
tree="$out/$name-$version"
mkdir "$tree"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files that were deleted in the work tree are left out.
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ -e $file || -L $file ]] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$tree"
else
  # Nor what an earlier dpkg-buildpackage in the tree itself left there.
  tar -C "$src" --exclude=./build --exclude=./.git --exclude='./obj-*' --exclude=./debian/.debhelper \
    --exclude='./debian/vemlo-legislation*' --exclude=./debian/tmp --exclude=./debian/files \
    --exclude='./debian/*.substvars' --exclude=./debian/debhelper-build-stamp -cf - . | tar -xf - -C "$tree"
fi
cd "$tree"
# A compiler cache may stay, but not its base directory: ccache then hands the
# compiler relative paths, which reach the debug symbols, and a cached build
# would no longer be the one dpkg-buildpackage runs.
unset CCACHE_BASEDIR
dpkg-buildpackage -us -uc -J"${JOBS:-auto}" "$@"
ls -1 "$out"/*.deb
