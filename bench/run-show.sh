#!/usr/bin/env bash
# The show's own costs on a private 1920x1080 Xvfb:
#  1. show_bench: CPU of one banner tick (target under 1 ms) and creation to first frame with
#     1,000 pictures against one picture (target under 300 ms before the one-second pause);
#  2. idle CPU of a running saver between frames (target under 1% of one core), measured over
#     10 s on the style with the longest frame interval (Random slides, slow: 1.8 s) whose
#     pictures cannot be decoded, so that only the waiting, the banner and the frame ticks'
#     erase remain; the demo's Slide Show is measured beside it for comparison.
# Usage: bench/run-show.sh [build folder, relative or absolute]
set -euo pipefail
build=${1:-build}
# Relative to where the script was started, or absolute.
[[ "$build" = /* ]] || build="$PWD/$build"
cd "$(dirname "$0")/.."
cmake -S . -B "$build" -G Ninja -DNOXEL_BENCH=ON >/dev/null
cmake --build "$build" --target show_bench noxel-saver
export NOXEL_BENCH_PICTURE="$PWD/demo/pictures/dusk.jpg"
tools/with-xvfb.sh -s 1920x1080 "$build/bench/show_bench"

measure() {  # name store-folder
  tools/with-xvfb.sh -s 1920x1080 bash -c '
    NOXEL_REGISTRY="$2" NOXEL_AUDIO_SINK="fakesink sync=true" "$1" /s & pid=$!
    sleep 3
    read -r -a a < /proc/$pid/stat; t0=$(( a[13] + a[14] ))
    sleep 10
    read -r -a b < /proc/$pid/stat; t1=$(( b[13] + b[14] ))
    kill -TERM $pid; wait $pid || true
    hz=$(getconf CLK_TCK)
    awk -v d=$((t1 - t0)) -v hz=$hz -v name="$3" \
      "BEGIN { printf \"%-28s %6.2f%% of one core over 10 s\n\", name, 100 * d / hz / 10 }"
  ' measure "$build/app/noxel-saver" "$2" "$1"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/idle/pictures"
echo "not a picture" > "$tmp/idle/pictures/a.jpg"
cat > "$tmp/idle/user.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Corvane]
"SSVC"="$tmp/idle/pictures/"
"SSST"="3"
"SSSP"="2"
"SSTX"="Idle between frames"
REG
mkdir -p "$tmp/demo"
cat > "$tmp/demo/user.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Corvane]
"SSVC"="$PWD/demo/pictures/"
"SSST"="2"
"SSSP"="2"
"SSTX"="The demo slide show"
REG
measure "idle between frames" "$tmp/idle"
measure "demo Slide Show (slow)" "$tmp/demo"
