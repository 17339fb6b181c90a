#!/usr/bin/env bash
# Stalls of the running saver, with the decode-ahead worker against NOXEL_DECODE_AHEAD=0 (every
# picture decoded when its style loads it) in one run, each on a private Xvfb of the screen
# size, read from what reaches the saver's window over X DAMAGE (bench/damage_trace.cpp):
#  1. Bouncing slides with 24 MP progressive photos at 1920x1080 and 3840x2160: the longest gap
#     between sprite updates, which comes at a lap change (target: none over 40 ms);
#  2. Slide Show with the same photos at 1920x1080: how late the next transition starts after
#     a hold ends (target: within 20 ms);
#  3. start to the first picture on screen with one 48 MP photo (baseline, progressive) at
#     1920x1080, beside the single-threaded libjpeg-turbo decode at the same scale in a fresh
#     process (imaging_bench --floor-load; target: within 1.2 x the floor + 30 ms).
# Every line gives the saver's CPU time beside the wall time. On a shared machine the figures
# move between runs; compare the two modes of one run.
# Usage: bench/run-stalls.sh [BUILD] PHOTOS [SECONDS]
#   PHOTOS: the folder made by bench/setup-photos.sh (show24p, first48, first48p)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
abs() { [[ "$1" = /* ]] && echo "$1" || echo "$PWD/$1"; }
build=$(abs "${1:-build}")
photos=$(abs "${2:?usage: run-stalls.sh [BUILD] PHOTOS [SECONDS]}")
seconds=${3:-30}
for f in app/noxel-saver bench/damage_trace bench/imaging_bench; do
  [[ -x "$build/$f" ]] || { echo "run-stalls: no $build/$f (cmake --build $build)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# store NAME FOLDER STYLE: a settings store showing FOLDER in STYLE at the fastest speed.
store() {
  mkdir -p "$tmp/$1"
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n"SSVC"="%s/"\n"SSST"="%s"\n"SSSP"="1"\n' \
    "$2" "$3" >"$tmp/$1/user.reg"
}
# trace SIZE STORE AHEAD ARGS...: one damage_trace reading of the saver.
trace() {
  local size=$1 st=$2 ahead=$3
  shift 3
  NOXEL_REGISTRY="$tmp/$st" NOXEL_DECODE_AHEAD=$ahead NOXEL_AUDIO_SINK="fakesink" \
    "$root/tools/with-xvfb.sh" -s "$size" "$build/bench/damage_trace" "$@" -- \
    "$build/app/noxel-saver" /s
}

store bounce "$photos/show24p" 4
store slides "$photos/show24p" 2
store first48 "$photos/first48" 2
store first48p "$photos/first48p" 2

echo "Bouncing slides, 24 MP progressive photos, ${seconds} s each (target: no gap over 40 ms)"
for size in 1920x1080 3840x2160; do
  for ahead in 0 1; do
    printf '  %-9s decode ahead %s: ' "$size" "$([[ $ahead = 1 ]] && echo on || echo off)"
    trace "$size" bounce "$ahead" --gaps "$seconds"
  done
done

echo "Slide Show, 24 MP progressive photos, 1920x1080, ${seconds} s each (target: within 20 ms)"
for ahead in 0 1; do
  printf '  decode ahead %s: ' "$([[ $ahead = 1 ]] && echo on || echo off)"
  trace 1920x1080 slides "$ahead" --holds "$seconds" 1000
done

echo "Start to the first picture, one 48 MP photo, 1920x1080 (target: 1.2 x floor + 30 ms)"
for set in first48 first48p; do
  photo=$(ls "$photos/$set"/*.jpg | head -1)
  read -r wall cpu < <("$build/bench/imaging_bench" --floor-load "$photo" 1875 1020)
  printf '  %-8s floor (decode alone, one thread, fresh process): %s ms wall, %s ms CPU\n' \
    "$set" "$wall" "$cpu"
  for run in 1 2 3; do
    printf '  %-8s run %s: ' "$set" "$run"
    trace 1920x1080 "$set" 1 --first-picture
  done
done
