#!/usr/bin/env bash
# CPU time per picture shown by the running saver, against single-threaded plain libjpeg-turbo
# decoding the same photos at the same scale with the same resample (imaging_bench
# --plain-per-picture), for one build beside another in one run. Each saver runs Slide Show at
# its fastest speed on a private Xvfb of the screen size; the pictures it shows are counted by
# the window thread's opens of the photo files (strace, openat only: a style's load opens its
# file once, the decode-ahead worker's opens are its own), its CPU time (with its show processes)
# read from /proc over a fixed time. Both savers and the baseline meet the same machine load,
# so the ratios are the figures to read. Targets: new/plain <= 1.0 on baseline photos, <= 0.8
# on progressive ones.
#
# Usage: bench/run-cpu.sh BASE_BUILD NEW_BUILD PHOTOS [SECONDS]
#   PHOTOS: a folder of photo sets, each a folder of JPEG files (bench/setup-photos.sh makes
#     show24; `jpegtran -progressive` of it makes a progressive set)
# Environment: SIZES (default 1920x1080), SETS (default "show24 show24p"), STYLE (default 2,
#   Slide Show; 0 Kaleidoscope, 1 Tiles, 3 Random slides, 5 Tunnel).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
abs() { [[ "$1" = /* ]] && echo "$1" || echo "$PWD/$1"; }
base=$(abs "${1:?usage: run-cpu.sh BASE_BUILD NEW_BUILD PHOTOS [SECONDS]}")
new=$(abs "${2:?}")
photos=$(abs "${3:?}")
seconds=${4:-30}
bench=$new/bench/imaging_bench
for b in "$base/app/noxel-saver" "$new/app/noxel-saver" "$bench"; do
  [[ -x "$b" ]] || { echo "run-cpu: no $b" >&2; exit 1; }
done
source "$root/bench/saver-procs.sh"
hz=$(getconf CLK_TCK)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# one SAVER SIZE SET OUT: writes "cpuMsPerPicture pictures" to OUT.
one() {
  local saver=$1 size=$2 set=$3 out=$4 st xpid spid pid log
  st=$(mktemp -d -p "$tmp")
  cat >"$st/user.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Corvane]
"SSVC"="$photos/$set/"
"SSST"="${STYLE:-2}"
"SSSP"="0"
"SSTX"="A benchmark of the show"
REG
  xvfb_start "$size"
  xpid=$XVFB_PID
  log=$(mktemp -p "$tmp")
  DISPLAY="$XVFB_DISPLAY" NOXEL_BACKEND=x11 NOXEL_REGISTRY="$st" NOXEL_AUDIO_SINK=fakesink \
    strace -f -qq --seccomp-bpf -e trace=openat -e signal=none -o "$log" "$saver" /s &
  spid=$!
  sleep 1
  pid=$(pgrep -P $spid | head -1)
  sleep 3
  local c0 c1 n0 n1
  c0=$(treeTicks "$pid")
  n0=$(grep -c "^$pid .*$photos/$set/.*= [0-9]" "$log" || true)
  sleep "$seconds"
  c1=$(treeTicks "$pid")
  n1=$(grep -c "^$pid .*$photos/$set/.*= [0-9]" "$log" || true)
  kill -TERM "$pid"
  wait $spid 2>/dev/null || true
  kill $xpid
  wait $xpid 2>/dev/null || true
  awk -v c=$((c1 - c0)) -v n=$((n1 - n0)) -v hz="$hz" \
    'BEGIN { if (n > 0) printf "%.1f %d\n", 1000 * c / hz / n, n; else print "0 0" }' >"$out"
}

echo "style ${STYLE:-2}, fastest speed, ${seconds} s; CPU ms per picture shown (saver and its show processes)"
echo "plain: single-threaded libjpeg-turbo at the same scale + the same resample, wall / CPU ms"
printf "%-10s %-8s | %13s | %9s %9s | %6s %6s | %9s %9s\n" screen photos plain base new \
  pictures "" base/plain new/plain
for size in ${SIZES:-1920x1080}; do
  w=${size%x*} h=${size#*x}
  for set in ${SETS:-show24 show24p}; do
    echo "run-cpu: $set at $size ..." >&2
    one "$base/app/noxel-saver" "$size" "$set" "$tmp/a" &
    a=$!
    one "$new/app/noxel-saver" "$size" "$set" "$tmp/b" &
    b=$!
    # The baseline beside them, under the same load; Slide Show fits into the picture area.
    read -r pw pc < <("$bench" --plain-per-picture $((w - 45)) $((h - 60)) "$photos/$set"/*.jpg)
    wait $a $b
    read -r ca na <"$tmp/a"
    read -r cb nb <"$tmp/b"
    printf "%-10s %-8s | %6.1f %6.1f | %9s %9s | %6s %6s | %9.2f %9.2f\n" "$size" "$set" "$pw" \
      "$pc" "$ca" "$cb" "$na" "$nb" "$(awk -v a="$ca" -v p="$pc" 'BEGIN { print a / p }')" \
      "$(awk -v a="$cb" -v p="$pc" 'BEGIN { print a / p }')"
  done
done
