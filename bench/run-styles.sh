#!/usr/bin/env bash
# CPU of every style and peak memory of the real saver, one build beside another in one run.
# Each measurement starts `noxel-saver /s` of both builds at the same time, each on a private
# Xvfb of the screen size, waits for the show to settle, then reads the CPU time of the saver
# and of its X server from /proc over a fixed time (not the wall clock of any frame), and the
# saver's peak resident size (VmHWM). Both builds meet the same machine load, so the ratio is
# the figure to read; on a shared machine the absolute numbers move between runs.
#
# Usage: bench/run-styles.sh BASE_BUILD NEW_BUILD PHOTOS [SECONDS] [MEMORY_SECONDS]
#   BASE_BUILD, NEW_BUILD: build folders holding app/noxel-saver (relative or absolute)
#   PHOTOS: the folder made by bench/setup-photos.sh
# Environment: SIZES (default "1920x1080 3840x2160"), STYLES (default "0 1 2 3 4 5"),
#   MEMORY=0 skips the peak-memory runs, CPU=0 the CPU runs; MEMORY_STYLES (default "2 0 5")
#   the styles of the peak-memory runs; WARMUP (default 4) the seconds before the CPU runs
#   measure (Random slides needs longer to meet every picture once).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
abs() { [[ "$1" = /* ]] && echo "$1" || echo "$PWD/$1"; }
base=$(abs "${1:?usage: run-styles.sh BASE_BUILD NEW_BUILD PHOTOS [SECONDS] [MEMORY_SECONDS]}")
new=$(abs "${2:?}")
photos=$(abs "${3:?}")
seconds=${4:-10}
memorySeconds=${5:-60}
sizes=${SIZES:-1920x1080 3840x2160}
styles=${STYLES:-0 1 2 3 4 5}
names=("Kaleidoscope" "Tiles" "Slide Show" "Random slides" "Bouncing slides" "Tunnel")
for b in "$base" "$new"; do
  [[ -x "$b/app/noxel-saver" ]] || { echo "run-styles: no $b/app/noxel-saver" >&2; exit 1; }
done
hz=$(getconf CLK_TCK)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

store() {  # folder style speed -> store directory
  local d="$tmp/store-$RANDOM$RANDOM"
  mkdir -p "$d"
  cat >"$d/user.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Corvane]
"SSVC"="$1/"
"SSST"="$2"
"SSSP"="$3"
"SSTX"="A benchmark of the show"
REG
  echo "$d"
}

ticks() { local a; read -r -a a <"/proc/$1/stat"; echo $((a[13] + a[14])); }

# one SAVER SIZE STORE WARMUP SECONDS OUT: writes "saverCpu% xCpu% hwmMB" to OUT.
one() {
  local saver=$1 size=$2 st=$3 warm=$4 secs=$5 out=$6 fd num xpid pid
  fd=$(mktemp -p "$tmp")
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset +extension MIT-SHM \
    3>"$fd" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do
    num=$(tr -dc 0-9 <"$fd" || true)
    [[ -n "$num" ]] && break
    sleep 0.1
  done
  DISPLAY=":$num" NOXEL_REGISTRY="$st" NOXEL_AUDIO_SINK=fakesink "$saver" /s &
  pid=$!
  sleep "$warm"
  local s0 x0 s1 x1 hwm
  s0=$(ticks $pid)
  x0=$(ticks $xpid)
  sleep "$secs"
  s1=$(ticks $pid)
  x1=$(ticks $xpid)
  hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
  kill -TERM $pid
  wait $pid 2>/dev/null || true
  kill $xpid
  wait $xpid 2>/dev/null || true
  awk -v s=$((s1 - s0)) -v x=$((x1 - x0)) -v hz="$hz" -v t="$secs" -v m="$hwm" \
    'BEGIN { printf "%.1f %.1f %.0f\n", 100 * s / hz / t, 100 * x / hz / t, m / 1024 }' >"$out"
}

# pair SIZE STORE WARMUP SECONDS: runs both builds at once, prints both results on one line.
pair() {
  one "$base/app/noxel-saver" "$1" "$2" "$3" "$4" "$tmp/a" &
  local a=$!
  one "$new/app/noxel-saver" "$1" "$2" "$3" "$4" "$tmp/b" &
  local b=$!
  wait $a $b
  echo "$(cat "$tmp/a") $(cat "$tmp/b")"
}

if [[ "${CPU:-1}" != 0 ]]; then
warmup=${WARMUP:-4}
echo "CPU in % of one core over ${seconds} s after a ${warmup} s warm-up; fastest speed; 24 MP photos"
printf "%-16s %-10s | %8s %8s | %8s %8s | %6s\n" style screen "base" "new" "X base" "X new" "ratio"
for size in $sizes; do
  for style in $styles; do
    echo "run-styles: ${names[$style]} at $size ..." >&2
    read -r sa xa ma sb xb mb < <(pair "$size" "$(store "$photos/show24" "$style" 0)" "$warmup" \
      "$seconds")
    printf "%-16s %-10s | %7s%% %7s%% | %7s%% %7s%% | %6s\n" "${names[$style]}" "$size" \
      "$sa" "$sb" "$xa" "$xb" "$(awk -v a="$sa" -v b="$sb" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }')"
  done
done
fi

[[ "${MEMORY:-1}" == 0 ]] && exit 0
echo
echo "Peak resident size (VmHWM) after ${memorySeconds} s, in MB"
printf "%-16s %-10s %-22s | %6s %6s\n" style screen photos base new
for size in $sizes; do
  for set in show48 show48p; do
    for style in ${MEMORY_STYLES:-2 0 5}; do
      echo "run-styles: memory, ${names[$style]} at $size, $set ..." >&2
      read -r sa xa ma sb xb mb < <(pair "$size" "$(store "$photos/$set" "$style" 0)" 1 \
        "$memorySeconds")
      printf "%-16s %-10s %-22s | %6s %6s\n" "${names[$style]}" "$size" \
        "$( [[ $set == show48 ]] && echo "48 MP baseline" || echo "48 MP progressive")" "$ma" "$mb"
    done
  done
done
