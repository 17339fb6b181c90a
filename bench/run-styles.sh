#!/usr/bin/env bash
# CPU of every style and peak memory of the real saver, one build beside another in one run.
# Each measurement starts `noxel-saver /s` of both builds at the same time, each on a private
# display server of the screen size (Xvfb, or a headless sway with one output of that size),
# waits for the show to settle, then reads the CPU time of the saver (with the show processes
# it started) and of its display server from /proc over a fixed time (not the wall clock of any
# frame), and the peak resident size (VmHWM) of the saver or its largest show process. Both builds meet the same machine load, so
# the ratio is the figure to read; on a shared machine the absolute numbers move between runs.
#
# Usage: bench/run-styles.sh BASE_BUILD NEW_BUILD PHOTOS [SECONDS] [MEMORY_SECONDS]
#   BASE_BUILD, NEW_BUILD: build folders holding app/noxel-saver (relative or absolute), each
#     run on X11 or, written BUILD@wayland, on Wayland: `build build@wayland` compares the two
#     backends of one build
#   PHOTOS: the folder made by bench/setup-photos.sh
# Environment: SIZES (default "1920x1080 3840x2160"), STYLES (default "0 1 2 3 4 5"),
#   MEMORY=0 skips the peak-memory runs, CPU=0 the CPU runs; MEMORY_STYLES (default "2 0 5")
#   the styles of the peak-memory runs, MEMORY_SETS (default "show48 show48p") their photos
#   (baseline, progressive); WARMUP (default 4) the seconds before the CPU runs
#   measure (Random slides needs longer to meet every picture once); CPU_SET (default show24)
#   the photos of the CPU runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
abs() { [[ "$1" = /* ]] && echo "$1" || echo "$PWD/$1"; }
# A build argument's folder and backend: "build@wayland" -> "build" and "wayland".
folder() { abs "${1%@*}"; }
backend() { [[ "$1" == *@* ]] && echo "${1##*@}" || echo x11; }
base=$(folder "${1:?usage: run-styles.sh BASE_BUILD NEW_BUILD PHOTOS [SECONDS] [MEMORY_SECONDS]}")
baseBackend=$(backend "$1")
new=$(folder "${2:?}")
newBackend=$(backend "$2")
photos=$(abs "${3:?}")
seconds=${4:-10}
memorySeconds=${5:-60}
sizes=${SIZES:-1920x1080 3840x2160}
styles=${STYLES:-0 1 2 3 4 5}
names=("Kaleidoscope" "Tiles" "Slide Show" "Random slides" "Bouncing slides" "Tunnel")
for b in "$base" "$new"; do
  [[ -x "$b/app/noxel-saver" ]] || { echo "run-styles: no $b/app/noxel-saver" >&2; exit 1; }
done
for b in "$baseBackend" "$newBackend"; do
  [[ "$b" == x11 || "$b" == wayland ]] || { echo "run-styles: no backend $b" >&2; exit 1; }
done
source "$root/tools/sway-session.sh"
source "$root/bench/saver-procs.sh"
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
# The largest peak resident size (VmHWM, kB) of a process and its live children.
treeHwm() {
  local p m best=0
  for p in "$1" $({ cat /proc/[0-9]*/stat 2>/dev/null || true; } |
    awk -v p="$1" '{ id = $1; sub(/^.*\) /, ""); if ($2 == p) print id }'); do
    m=$(awk '/VmHWM/ { print $2 }' "/proc/$p/status" 2>/dev/null || true)
    ((${m:-0} > best)) && best=$m
  done
  echo "$best"
}

# one BACKEND SAVER SIZE STORE WARMUP SECONDS OUT: writes "saverCpu% serverCpu% hwmMB" to OUT.
one() {
  local kind=$1 saver=$2 size=$3 st=$4 warm=$5 secs=$6 out=$7 xpid pid
  if [[ $kind == wayland ]]; then
    sway_start "$size" >/dev/null
    xpid=$SWAY_PID
    env -u DISPLAY "${SWAY_ENV[@]}" NOXEL_BACKEND=wayland NOXEL_REGISTRY="$st" \
      NOXEL_AUDIO_SINK=fakesink "$saver" /s &
    pid=$!
  else
    xvfb_start "$size"
    xpid=$XVFB_PID
    DISPLAY="$XVFB_DISPLAY" NOXEL_BACKEND=x11 NOXEL_REGISTRY="$st" NOXEL_AUDIO_SINK=fakesink "$saver" /s &
    pid=$!
  fi
  sleep "$warm"
  local s0 x0 s1 x1 hwm
  s0=$(treeTicks $pid)
  x0=$(ticks $xpid)
  sleep "$secs"
  s1=$(treeTicks $pid)
  x1=$(ticks $xpid)
  hwm=$(treeHwm $pid)
  kill -TERM $pid
  wait $pid 2>/dev/null || true
  if [[ $kind == wayland ]]; then
    sway_stop
  else
    kill $xpid
    wait $xpid 2>/dev/null || true
  fi
  awk -v s=$((s1 - s0)) -v x=$((x1 - x0)) -v hz="$hz" -v t="$secs" -v m="$hwm" \
    'BEGIN { printf "%.1f %.1f %.0f\n", 100 * s / hz / t, 100 * x / hz / t, m / 1024 }' >"$out"
}

# pair SIZE STORE WARMUP SECONDS: runs both builds at once, prints both results on one line.
pair() {
  one "$baseBackend" "$base/app/noxel-saver" "$1" "$2" "$3" "$4" "$tmp/a" &
  local a=$!
  one "$newBackend" "$new/app/noxel-saver" "$1" "$2" "$3" "$4" "$tmp/b" &
  local b=$!
  wait $a $b
  echo "$(cat "$tmp/a") $(cat "$tmp/b")"
}

if [[ "${CPU:-1}" != 0 ]]; then
warmup=${WARMUP:-4}
echo "CPU in % of one core over ${seconds} s after a ${warmup} s warm-up; fastest speed; photos of ${CPU_SET:-show24}"
echo "base: $baseBackend, new: $newBackend; srv: the display server (Xvfb or sway)"
printf "%-16s %-10s | %8s %8s | %8s %8s | %6s %6s\n" style screen "base" "new" "srv base" "srv new" \
  "ratio" "+srv"
for size in $sizes; do
  for style in $styles; do
    echo "run-styles: ${names[$style]} at $size ..." >&2
    read -r sa xa ma sb xb mb < <(pair "$size" "$(store "$photos/${CPU_SET:-show24}" "$style" 0)" "$warmup" \
      "$seconds")
    printf "%-16s %-10s | %7s%% %7s%% | %7s%% %7s%% | %6s %6s\n" "${names[$style]}" "$size" \
      "$sa" "$sb" "$xa" "$xb" "$(awk -v a="$sa" -v b="$sb" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }')" \
      "$(awk -v a="$sa" -v b="$sb" -v c="$xa" -v d="$xb" 'BEGIN { if (a + c > 0) printf "%.2f", (b + d) / (a + c); else print "-" }')"
  done
done
fi

[[ "${MEMORY:-1}" == 0 ]] && exit 0
echo
echo "Peak resident size (VmHWM) after ${memorySeconds} s, in MB"
printf "%-16s %-10s %-22s | %6s %6s\n" style screen photos base new
for size in $sizes; do
  for set in ${MEMORY_SETS:-show48 show48p}; do
    for style in ${MEMORY_STYLES:-2 0 5}; do
      echo "run-styles: memory, ${names[$style]} at $size, $set ..." >&2
      read -r sa xa ma sb xb mb < <(pair "$size" "$(store "$photos/$set" "$style" 0)" 1 \
        "$memorySeconds")
      printf "%-16s %-10s %-22s | %6s %6s\n" "${names[$style]}" "$size" \
        "$set" "$ma" "$mb"
    done
  done
done
