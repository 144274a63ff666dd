#!/usr/bin/env bash
# Checks of the desktop files and of the Debian package, one per sub-command:
#   check.sh desktop-entry <file.desktop>
#   check.sh metainfo <file.metainfo.xml>
#   check.sh build <deb-dir> <CPackConfig.cmake> <cpack>
#   check.sh contents <deb-dir> <identifier> <executable> <web-extension>
#   check.sh lintian <deb-dir>
#   check.sh run <deb-dir> <identifier> <executable> <web-extension>
# <web-extension> is the installed path of the channel's module, /usr/lib/...
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# Cleaned up at exit: a scratch directory and the program started in it.
scratch=""
pid=""
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [[ -n $scratch ]]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT

the_deb() {  # deb-dir -> the one package built there
  local debs=("$1"/*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb in $1, found: ${debs[*]}"
  echo "${debs[0]}"
}

# Value of Key in the [Desktop Entry] group.
entry_value() {  # file key
  awk -v key="$2" '
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$1"
}

check_desktop_entry() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) || { echo "$out"; fail "desktop-file-validate rejects $1"; }
  echo "$out"
  # Hints are advice; errors and warnings are not accepted.
  if grep -E ': (error|warning): ' <<<"$out"; then fail "desktop-file-validate complains about $1"; fi
}

check_metainfo() {
  local out status=0
  out=$(appstreamcli validate --no-net --no-color --explain "$1" 2>&1) || status=$?
  echo "$out"
  [[ $status -eq 0 ]] || fail "appstreamcli validate exits with $status"
  if grep -E '^(E|W): ' <<<"$out"; then fail "appstreamcli reports errors or warnings for $1"; fi
}

build_deb() {  # deb-dir config cpack
  rm -rf "$1"
  mkdir -p "$1"
  "$3" --config "$2" -G DEB -B "$1"
  the_deb "$1" >/dev/null
}

check_contents() {  # deb-dir identifier executable web-extension
  local deb id=$2 exe=$3 module=$4
  deb=$(the_deb "$1")
  local package
  package=$(dpkg-deb -f "$deb" Package)
  [[ $package =~ ^[a-z0-9][a-z0-9+.-]+$ ]] || fail "package name '$package' is not a Debian name"

  local listing
  listing=$(dpkg-deb -c "$deb")
  local hicolor=./usr/share/icons/hicolor
  local want=(
    "./usr/bin/$exe"
    "./usr/share/applications/$id.desktop"
    "./usr/share/metainfo/$id.metainfo.xml"
    "$hicolor/32x32/apps/$id.png" "$hicolor/48x48/apps/$id.png" "$hicolor/128x128/apps/$id.png"
    "$hicolor/256x256/apps/$id.png" "$hicolor/512x512/apps/$id.png"
    "$hicolor/scalable/apps/$id.svg"
    "./usr/share/doc/$package/copyright" "./usr/share/doc/$package/changelog.gz"
    "./usr/share/man/man1/$exe.1.gz"
    "./usr/share/locale/fa/LC_MESSAGES/$exe.mo"
  )
  local path missing=0
  for path in "${want[@]}"; do
    if ! awk -v p="$path" '$6 == p { found = 1 } END { exit !found }' <<<"$listing"; then
      echo "missing: $path" >&2
      missing=1
    fi
  done
  [[ $missing -eq 0 ]] || { echo "$listing"; fail "the package lacks files"; }

  # Everything root-owned under /usr, nothing writable by others, the program executable.
  awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' <<<"$listing" || fail "files not owned by root"
  awk '$6 !~ /^\.\/(usr\/.*)?$/ { print; bad = 1 } END { exit bad }' <<<"$listing" || fail "files outside /usr"
  awk 'substr($1, 9, 1) == "w" { print; bad = 1 } END { exit bad }' <<<"$listing" || fail "world-writable files"
  awk -v p="./usr/bin/$exe" '$6 == p && $1 != "-rwxr-xr-x" { print; bad = 1 } END { exit bad }' <<<"$listing" \
    || fail "the program is not mode 0755"
  awk -v p=".$module" '$6 == p && $1 != "-rw-r--r--" { print; bad = 1 } END { exit bad }' <<<"$listing" \
    || fail "the web extension is not mode 0644"
  # The engine loads every module in that directory: ours is alone there.
  local beside
  beside=$(awk -v d=".${module%/*}/" 'index($6, d) == 1 && $6 != d { print $6 }' <<<"$listing")
  [[ $beside == ".$module" ]] || fail "the web extension's directory holds more than the module: $beside"

  scratch=$(mktemp -d)
  local root=$scratch
  dpkg-deb -x "$deb" "$root"
  file -b "$root/usr/bin/$exe" | grep -q 'ELF .*executable.*, stripped' || fail "the program is not a stripped ELF executable"
  file -b "$root$module" | grep -q 'ELF .*shared object.*, stripped' || fail "the web extension is not a stripped ELF shared object"
  local size
  for size in 32 48 128 256 512; do
    file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "^PNG image data, $size x $size," \
      || fail "the ${size}x${size} icon has the wrong size"
  done
  file -b "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" | grep -q SVG || fail "the scalable icon is no SVG"

  # The installed entry names what the package installs.
  local entry="$root/usr/share/applications/$id.desktop"
  [[ $(entry_value "$entry" Exec) == "$exe" ]] || fail "Exec does not start $exe"
  [[ $(entry_value "$entry" Icon) == "$id" ]] || fail "Icon is not $id"
  [[ $(entry_value "$entry" StartupWMClass) == "$id" ]] || fail "StartupWMClass is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/usr/share/metainfo/$id.metainfo.xml" \
    || fail "the metainfo does not launch $id.desktop"
  file -b "$root/usr/share/locale/fa/LC_MESSAGES/$exe.mo" | grep -q '^GNU message catalog' \
    || fail "the fa catalogue is no compiled message catalogue"

  # Control fields: libraries found by dpkg-shlibdeps, and the run-time helpers.
  local depends recommends
  depends=$(dpkg-deb -f "$deb" Depends)
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo "Depends: $depends"
  echo "Recommends: $recommends"
  for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
  done
  for helper in speech-dispatcher xdg-utils myspell-fa hunspell-en-us fonts-noto-core; do
    grep -Eq "(^|, )$helper( |,|$)" <<<"$recommends" || fail "Recommends lacks $helper"
  done
  local field
  for field in Maintainer Section Description; do
    [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "no $field field"
  done
}

check_lintian() {  # deb-dir
  local deb out status=0
  deb=$(the_deb "$1")
  # Tags are printed so that remaining warnings stay visible in the test log.
  out=$(lintian --fail-on error --display-info --allow-root "$deb" 2>&1) || status=$?
  echo "$out"
  [[ $status -eq 0 ]] || fail "lintian reports errors (exit status $status)"
  if grep -E '^E: ' <<<"$out"; then fail "lintian reports errors"; fi
  # The program is built hardened and shipped without the compilers' notes.
  if grep -E 'hardening-|binary-has-unneeded-section' <<<"$out"; then fail "lintian reports hardening gaps"; fi
}

# Starts the extracted program in its own process group, waits for its window
# and leaves its id in $window; with "installed", the package's web extension
# is where the installed program looks for it (an overlay in a private mount
# namespace, so the system itself is left as it is).
start_program() {  # root exe module log installed|extracted
  # (unshare and sh exec in turn, so the program keeps the id $! gives.)
  local root=$1 exe=$2 module=$3 log=$4 how=$5
  local libdir=${module%/*/*/*}
  local run=("$root/usr/bin/$exe")
  if [[ $how == installed ]]; then
    run=(unshare --mount --propagation private sh -c \
      'mount -t overlay overlay -o "lowerdir=$1$2:$2" "$2" && shift 2 && exec "$@"' sh "$root" "$libdir" "${run[@]}")
  fi
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/data/cache" TMPDIR="$scratch/tmp" NO_AT_BRIDGE=1 \
    setsid "${run[@]}" >"$log" 2>&1 &
  pid=$!
  # Searched afresh until found: a window of another test closing during the
  # search ends xdotool with BadWindow, even with --sync.
  window=""
  local deadline=$((SECONDS + 60))
  while [[ -z $window && $SECONDS -lt $deadline ]]; do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
    [[ -n $window ]] || sleep 0.2
  done
  if [[ -z $window ]]; then
    cat "$log" >&2
    fail "no visible window of the installed program within 60 s"
  fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended after showing its window"
}

stop_program() {
  kill -TERM -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

check_run() {  # deb-dir identifier executable web-extension
  local deb id=$2 exe=$3 module=$4
  deb=$(the_deb "$1")
  if [[ -z ${DISPLAY:-} ]]; then
    exec "$(dirname "${BASH_SOURCE[0]}")/../../scripts/with-xvfb.sh" bash "${BASH_SOURCE[0]}" run "$@"
  fi
  scratch=$(mktemp -d)
  mkdir -p "$scratch/root" "$scratch/data" "$scratch/tmp"
  dpkg -x "$deb" "$scratch/root"

  # Installed, it finds its module: no report, and its window stays.
  start_program "$scratch/root" "$exe" "$module" "$scratch/out.log" installed
  if grep -E "web extension|web-process module" "$scratch/out.log"; then fail "the installed program does not load its web extension"; fi

  local entry="$scratch/root/usr/share/applications/$id.desktop"
  local title wm_class instance wm_class_of_entry
  title=$(xdotool getwindowname "$window")
  [[ $title == "$(entry_value "$entry" 'Name[fa]')" ]] \
    || fail "window title '$title' differs from the entry's Name[fa] '$(entry_value "$entry" 'Name[fa]')'"

  # WM_CLASS(STRING) = "instance", "Class"; desktops match StartupWMClass to it.
  wm_class=$(xprop -id "$window" -notype WM_CLASS)
  echo "$wm_class"
  instance=$(sed -n 's/^WM_CLASS = "\([^"]*\)", "[^"]*"$/\1/p' <<<"$wm_class")
  wm_class_of_entry=$(entry_value "$entry" StartupWMClass)
  [[ -n $wm_class_of_entry && $instance == "$wm_class_of_entry" ]] \
    || fail "WM_CLASS instance '$instance' differs from StartupWMClass '$wm_class_of_entry'"
  echo "window $window: title '$title', WM_CLASS instance '$instance'"
}

command=${1:?sub-command}
shift
case $command in
  desktop-entry) check_desktop_entry "$@" ;;
  metainfo) check_metainfo "$@" ;;
  build) build_deb "$@" ;;
  contents) check_contents "$@" ;;
  lintian) check_lintian "$@" ;;
  run) check_run "$@" ;;
  *) fail "unknown sub-command $command" ;;
esac
