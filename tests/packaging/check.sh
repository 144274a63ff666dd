#!/usr/bin/env bash
# Checks of the desktop files and of the Debian package, one per sub-command:
#   check.sh desktop-entry <file.desktop>
#   check.sh metainfo <file.metainfo.xml>
#   check.sh build <deb-dir> <build-deb.sh>
#   check.sh contents <deb-dir> <identifier> <executable> <web-extension>
#   check.sh lintian <deb-dir>
#   check.sh run <deb-dir> <identifier> <executable>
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

the_deb() {  # deb-dir -> the program's package built there (not its -dbgsym)
  local deb debs=()
  for deb in "$1"/*.deb; do
    [[ -f $deb && $deb != *-dbgsym_* ]] && debs+=("$deb")
  done
  [[ ${#debs[@]} -eq 1 ]] || fail "expected one .deb beside its -dbgsym in $1, found: ${debs[*]}"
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

build_deb() {  # deb-dir build-deb.sh
  # The package build would run every test again; they run beside this one.
  DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" bash "$2" "$1"
  local deb
  deb=$(the_deb "$1")
  local dbgsym=${deb/_/-dbgsym_}
  [[ -f $dbgsym ]] || fail "no debug symbols package ${dbgsym##*/}"
  [[ -f ${deb%.deb}.changes ]] || fail "no .changes beside ${deb##*/}"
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

  # The debug symbols of both binaries are in the -dbgsym package, by build id.
  local dbgsym=${deb/_/-dbgsym_} binary id
  local debug_files
  debug_files=$(dpkg-deb -c "$dbgsym" | awk '{ print $6 }')
  for binary in "$root/usr/bin/$exe" "$root$module"; do
    id=$(readelf -n "$binary" | awk '/Build ID:/ { print $3 }')
    [[ -n $id ]] || fail "${binary##*/} has no build id"
    grep -qx "./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$debug_files" \
      || fail "the -dbgsym package lacks the debug symbols of ${binary##*/} ($id)"
  done
}

check_lintian() {  # deb-dir
  # Every tag, down to pedantic and informational ones, on the whole upload.
  # A tag that must stay is overridden in debian/source/lintian-overrides with
  # its reason; overridden tags are not printed.
  local deb out status=0
  deb=$(the_deb "$1")
  out=$(lintian --pedantic -I --fail-on error,warning,info,pedantic --allow-root "${deb%.deb}.changes" 2>&1) || status=$?
  echo "$out"
  [[ $status -eq 0 && -z $out ]] || fail "lintian reports tags (exit status $status)"
}

# Installs the package with dpkg in a private mount namespace whose /usr, /etc
# and /var are overlays (their changes go to a tmpfs that ends with it, so the
# system itself is left as it is), then starts the installed program from
# /usr/bin in its own process group, waits for its window and leaves its id
# in $window.
start_installed() {  # deb exe log
  # (unshare and sh exec in turn, so the program keeps the id $! gives.)
  local deb=$1 exe=$2 log=$3
  local script='
    set -e
    layers=$1; deb=$2; shift 2
    mount -t tmpfs -o mode=700 layers "$layers"
    for dir in usr etc var; do
      mkdir -p "$layers/$dir/upper" "$layers/$dir/work"
      mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/$dir/upper,workdir=$layers/$dir/work" "/$dir"
    done
    dpkg -i "$deb" >&2
    exec "$@"'
  mkdir -p "$scratch/layers"
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/data/cache" TMPDIR="$scratch/tmp" NO_AT_BRIDGE=1 \
    setsid unshare --mount --propagation private sh -c "$script" sh "$scratch/layers" "$deb" "/usr/bin/$exe" \
    >"$log" 2>&1 &
  pid=$!
  # Searched afresh until found: a window of another test closing during the
  # search ends xdotool with BadWindow, even with --sync.
  window=""
  local deadline=$((SECONDS + 120))
  while [[ -z $window && $SECONDS -lt $deadline ]] && kill -0 "$pid" 2>/dev/null; do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
    [[ -n $window ]] || sleep 0.2
  done
  if [[ -z $window ]]; then
    cat "$log" >&2
    fail "no visible window of the installed program"
  fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended after showing its window"
  [[ $(readlink "/proc/$pid/exe") == "/usr/bin/$exe" ]] || fail "the window is not that of /usr/bin/$exe"
}

stop_program() {
  kill -TERM -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

check_run() {  # deb-dir identifier executable
  local deb id=$2 exe=$3
  deb=$(the_deb "$1")
  if [[ -z ${DISPLAY:-} ]]; then
    exec "$(dirname "${BASH_SOURCE[0]}")/../../scripts/with-xvfb.sh" bash "${BASH_SOURCE[0]}" run "$@"
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: installing the package in a private mount namespace needs root"
    exit 77
  fi
  scratch=$(mktemp -d)
  mkdir -p "$scratch/root" "$scratch/data" "$scratch/tmp"
  dpkg -x "$deb" "$scratch/root"

  # Installed under /usr, it finds its module there: its window opens.
  start_installed "$deb" "$exe" "$scratch/out.log"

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
