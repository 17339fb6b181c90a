#!/usr/bin/env bash
# Prepares the photographs the imaging benchmark reads: Debian's Plasma wallpapers (real
# photographs among them) and 12, 24 and 48 megapixel versions of one, made with ImageMagick.
# The photos are never committed. Usage: bench/setup-photos.sh DIR
set -euo pipefail
dir=${1:?usage: setup-photos.sh DIR}
need=()
for p in plasma-workspace-wallpapers imagemagick libvips-tools; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
mkdir -p "$dir"
# Photographs, not drawings: these wallpapers are camera pictures.
for name in Autumn BytheWater Path Altai; do
  src=$(ls -S /usr/share/wallpapers/$name/contents/images/*.jpg 2>/dev/null | head -1 || true)
  [[ -n "$src" ]] && cp -n "$src" "$dir/$name.jpg"
done
base=$(ls -S "$dir"/*.jpg | grep -v '/photo-' | head -1)
# Width x height for 4:3 pictures of about 12, 24 and 48 megapixels.
for entry in 12:4000x3000 24:5656x4242 48:8000x6000; do
  mp=${entry%%:*}
  size=${entry#*:}
  out="$dir/photo-${mp}MP.jpg"
  [[ -f "$out" ]] || convert "$base" -resize "${size}!" -quality 92 "$out"
done
ls -l "$dir"
