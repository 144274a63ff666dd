#!/usr/bin/env bash
# Renders every icon file in this directory from icon.svg. The results are
# committed, so building the program needs neither tool; run this again after
# changing icon.svg and commit what it writes.
#   needs: rsvg-convert (librsvg2-bin), convert (imagemagick)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
svg="$here/icon.svg"

for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null || { echo "render.sh: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each size is drawn from the vector source, never scaled down from a bigger
# bitmap, so small sizes stay sharp.
render() {  # size output
  rsvg-convert --width "$1" --height "$1" --format png --output "$work/out.png" "$svg"
  mv "$work/out.png" "$2"
}

render 32 "$here/32x32.png"
render 48 "$here/48x48.png"
render 128 "$here/128x128.png"
render 256 "$here/128x128@2x.png"
render 512 "$here/icon.png"

# Windows icon with the usual sizes; -strip keeps dates out so a re-run with
# an unchanged source writes the same bytes.
ico_sizes=(16 24 32 48 64 128 256)
frames=()
for size in "${ico_sizes[@]}"; do
  render "$size" "$work/$size.png"
  frames+=("$work/$size.png")
done
convert "${frames[@]}" -strip "$work/icon.ico"
mv "$work/icon.ico" "$here/icon.ico"
