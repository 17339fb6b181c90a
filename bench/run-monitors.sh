#!/usr/bin/env bash
# CPU per monitor: the full-screen saver on a 1920x1080 monitor beside a 1280x1024 one, each
# show's process measured against a single show of the same size that starts at the same
# picture, run at the same time (two private Xvfbs), so that both sides share the machine alike.
# Target: every ratio at most 1.0 within the noise of a shared machine.
# Usage: bench/run-monitors.sh [build folder] [seconds] [styles...]   (default: build 20 4 5 1)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
secs=${2:-20}
shift $(( $# > 2 ? 2 : $# )) || true
styles=("$@")
((${#styles[@]})) || styles=(4 5 1)
cmake --build "$build" --target noxel-saver >/dev/null
saver="$PWD/$build/app/noxel-saver"
hz=$(getconf CLK_TCK)
tmp=$(mktemp -d)
servers=()
cleanup() {
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

cpu() { local a; read -r -a a < "/proc/$1/stat"; echo $(( a[13] + a[14] )); }

# Starts an Xvfb of the given size; its display in $display. Not in a subshell, so that the
# server stays this shell's child and the trap ends it.
xvfb() {
  local file="$tmp/fd.$RANDOM"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$file" >/dev/null 2>&1 &
  servers+=($!)
  local n=""
  for _ in $(seq 100); do n=$(cat "$file" 2>/dev/null || true); [[ -n $n ]] && break; sleep 0.1; done
  display=":$n"
}

start() {  # display place; the saver's pid in $pid
  DISPLAY=$1 NOXEL_SHOW_PLACE=$2 NOXEL_REGISTRY="$tmp/store" NOXEL_AUDIO_SINK="fakesink sync=true" \
    "$saver" /s >/dev/null 2>&1 &
  pid=$!
}

mkdir -p "$tmp/store"
for style in "${styles[@]}"; do
  cat > "$tmp/store/user.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Corvane]
"SSVC"="$PWD/demo/pictures/"
"SSST"="$style"
"SSTX"="Noxel on every monitor"
REG
  xvfb 3200x1080; two=$display
  DISPLAY=$two xrandr --setmonitor right 1280/338x1024/270+1920+0 none >/dev/null
  DISPLAY=$two xrandr --setmonitor left 1920/508x1080/286+0+0 screen >/dev/null
  xvfb 1920x1080; big=$display
  xvfb 1280x1024; small=$display
  start "$two" ""; multi=$pid
  start "$big" ""; single0=$pid
  # The single show of the smaller size starts where the second monitor's show starts.
  start "$small" "1/2"; single1=$pid
  sleep 3
  shows=($(ps --ppid "$multi" -o pid= | sort -n))
  if ((${#shows[@]} != 2)); then echo "style $style: the saver did not start two shows" >&2; exit 1; fi
  a0=$(cpu "${shows[0]}"); a1=$(cpu "${shows[1]}"); p0=$(cpu "$multi")
  b0=$(cpu "$single0"); b1=$(cpu "$single1")
  sleep "$secs"
  a0=$(( $(cpu "${shows[0]}") - a0 )); a1=$(( $(cpu "${shows[1]}") - a1 )); p0=$(( $(cpu "$multi") - p0 ))
  b0=$(( $(cpu "$single0") - b0 )); b1=$(( $(cpu "$single1") - b1 ))
  for pid in "$multi" "$single0" "$single1"; do kill -TERM "$pid"; wait "$pid" || true; done
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  servers=()
  awk -v s="$style" -v secs="$secs" -v hz="$hz" -v a0="$a0" -v a1="$a1" -v b0="$b0" -v b1="$b1" -v p="$p0" 'BEGIN {
    printf "style %s over %d s: 1920x1080 monitor %.2f s vs single %.2f s (ratio %.2f); ", s, secs, a0/hz, b0/hz, (b0 ? a0/b0 : 0)
    printf "1280x1024 monitor %.2f s vs single %.2f s (ratio %.2f); the saver itself %.2f s\n", a1/hz, b1/hz, (b1 ? a1/b1 : 0), p/hz }'
done
