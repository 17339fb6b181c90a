#!/usr/bin/env bash
# Makes the photographs the benchmarks read, camera-like rather than smooth: a fractal scene
# (large shapes) enlarged to the photo's size, then grain added at full resolution, so the
# entropy coder meets the fine detail and noise of a real sensor. Every file is made once.
#   DIR/decode/photo-{12,24,48}MP-{base,prog}-{420,444}.jpg  the imaging benchmark's twelve
#   DIR/decode/photo-{12,24,48}MP-base-{420,444}-rst.jpg  the baseline ones with a restart
#     marker at every MCU row, as camera encoders write them (the rest of the file the same)
#   DIR/show24/   six different 24 MP baseline 4:2:0 photos (the styles' CPU)
#   DIR/show48/   six different 48 MP baseline 4:2:0 photos (peak memory)
#   DIR/show48p/  three different 48 MP progressive photos (peak memory, progressive bar)
#   DIR/show24p/  show24 made progressive by jpegtran (the stall benchmarks)
#   DIR/first48/, DIR/first48p/  the first photo of show48 and of show48p alone (start to the
#     first picture)
# The photos are never committed. Usage: bench/setup-photos.sh DIR
set -euo pipefail
dir=${1:?usage: setup-photos.sh DIR}
if ! command -v convert >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends imagemagick
fi
if ! command -v jpegtran >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libjpeg-turbo-progs
fi
mkdir -p "$dir/decode" "$dir/show24" "$dir/show48" "$dir/show48p" "$dir/show24p" \
  "$dir/first48" "$dir/first48p"

# make OUT WxH SEED SAMPLING(2x2|1x1) INTERLACE(None|JPEG)
make() {
  local out=$1 size=$2 seed=$3 sampling=$4 interlace=$5
  [[ -f "$out" ]] && return 0
  echo "setup-photos: $out" >&2
  nice convert -seed "$seed" -size 1000x750 plasma:fractal -blur 0x1 -resize "${size}!" \
    -attenuate 0.4 +noise Gaussian -sampling-factor "$sampling" -interlace "$interlace" \
    -quality 92 "$out.tmp.jpg"
  mv "$out.tmp.jpg" "$out"
}

# restarts IN OUT: the same coefficients, with a restart interval of one MCU row; the Huffman
# tables optimised as ImageMagick's are, so the markers are the only difference.
restarts() {
  local in=$1 out=$2
  [[ -f "$out" ]] && return 0
  echo "setup-photos: $out" >&2
  jpegtran -restart 1 -optimize -copy all -outfile "$out.tmp.jpg" "$in"
  mv "$out.tmp.jpg" "$out"
}

# Width x height for 4:3 pictures of about 12, 24 and 48 megapixels.
for entry in 12:4000x3000 24:5656x4242 48:8000x6000; do
  mp=${entry%%:*}
  size=${entry#*:}
  make "$dir/decode/photo-${mp}MP-base-420.jpg" "$size" 1 2x2 None
  make "$dir/decode/photo-${mp}MP-base-444.jpg" "$size" 1 1x1 None
  make "$dir/decode/photo-${mp}MP-prog-420.jpg" "$size" 1 2x2 JPEG
  make "$dir/decode/photo-${mp}MP-prog-444.jpg" "$size" 1 1x1 JPEG
  for sampling in 420 444; do
    restarts "$dir/decode/photo-${mp}MP-base-$sampling.jpg" \
      "$dir/decode/photo-${mp}MP-base-$sampling-rst.jpg"
  done
done
for i in 1 2 3 4 5 6; do
  make "$dir/show24/p$i.jpg" 5656x4242 "$((10 + i))" 2x2 None
  make "$dir/show48/p$i.jpg" 8000x6000 "$((20 + i))" 2x2 None
done
for i in 1 2 3; do make "$dir/show48p/p$i.jpg" 8000x6000 "$((30 + i))" 2x2 JPEG; done
for i in 1 2 3 4 5 6; do
  [[ -f "$dir/show24p/p$i.jpg" ]] && continue
  jpegtran -progressive -copy all -outfile "$dir/show24p/p$i.jpg.tmp" "$dir/show24/p$i.jpg"
  mv "$dir/show24p/p$i.jpg.tmp" "$dir/show24p/p$i.jpg"
done
ln -f "$dir/show48/p1.jpg" "$dir/first48/p1.jpg"
ln -f "$dir/show48p/p1.jpg" "$dir/first48p/p1.jpg"
ls -l "$dir"/*/ >&2
