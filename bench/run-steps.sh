#!/usr/bin/env bash
# Bouncing slides' frames and Tunnel's steps in the show window on the real clock, one build
# beside another on Xvfb screens of 1920x1080 and 3840x2160: paints per second and the process's
# CPU time per paint (show_bench StyleSteps). The two builds run at the same time, so both
# meet the same machine load.
# Usage: bench/run-steps.sh BASE_BUILD NEW_BUILD PHOTOS   (builds with show_bench built)
#   a build written BUILD@wayland runs on a headless sway with one output of the screen size
#   instead: `build build@wayland` compares the two backends of one build
set -euo pipefail
cd "$(dirname "$0")/.."
abs() { [[ "$1" = /* ]] && echo "$1" || echo "$PWD/$1"; }
# The display server a build argument runs in, and its folder.
server() { [[ "$1" == *@wayland ]] && echo "tools/with-sway.sh -o" || echo "tools/with-xvfb.sh -s"; }
base=$(abs "${1%@wayland}")
baseServer=$(server "${1:?usage: run-steps.sh BASE_BUILD NEW_BUILD PHOTOS}")
new=$(abs "${2%@wayland}")
newServer=$(server "${2:?}")
photos=$(abs "${3:?}")
export NOXEL_BENCH_PICTURE="$photos/show24/p1.jpg" NOXEL_BENCH_FOLDER="$photos/show24"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in ${SIZES:-1920x1080 3840x2160}; do
  echo "run-steps: $size ..." >&2
  # Each build makes its stores in a folder of its own.
  TMPDIR=$(mktemp -d -p "$tmp") $baseServer "$size" "$base/bench/show_bench" \
    --benchmark_filter=StyleSteps >"$tmp/base" 2>&1 &
  a=$!
  TMPDIR=$(mktemp -d -p "$tmp") $newServer "$size" "$new/bench/show_bench" \
    --benchmark_filter=StyleSteps >"$tmp/new" 2>&1 &
  b=$!
  wait $a $b
  for build in base new; do
    grep StyleSteps "$tmp/$build" | sed "s/^/$size $build /"
  done
done
