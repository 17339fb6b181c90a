# A headless sway session for tests and benchmarks; sourced by tools/with-sway.sh and bench/.
#   sway_start [WxH ...]  starts sway with one output per size (default one 1280x720), waits
#                          until it answers, and sets SWAY_PID, SWAY_DIR and SWAY_ENV (the
#                          variables a client needs, as NAME=VALUE words for env).
#   sway_stop             ends it (TERM, then KILL) and removes its folder.
# sway refuses to run as root: started by root it runs as user nobody. Its runtime folder
# (XDG_RUNTIME_DIR, also its HOME) is a fresh 0700 folder owned by whoever runs it, and the
# config is tools/sway-test.conf. sway gets SIGTERM should the shell that started it die.

sway_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sway_start() {
  local sizes=("$@") as=(setpriv --pdeathsig TERM) sock="" ipc="" i
  ((${#sizes[@]})) || sizes=(1280x720)
  command -v sway >/dev/null || { echo "sway-session: sway is not installed" >&2; return 1; }
  SWAY_DIR=$(mktemp -d /tmp/noxel-sway-XXXXXX)
  chmod 0700 "$SWAY_DIR"
  cp "$sway_root/tools/sway-test.conf" "$SWAY_DIR/config"
  if [[ $(id -u) -eq 0 ]]; then
    chown -R "$(id -u nobody):$(id -g nobody)" "$SWAY_DIR"
    as+=(--reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  fi
  "${as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$SWAY_DIR" XDG_RUNTIME_DIR="$SWAY_DIR" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$SWAY_DIR/config" >"$SWAY_DIR/sway.log" 2>&1 </dev/null &
  SWAY_PID=$!  # setpriv and env exec, so this is sway itself
  for _ in $(seq 200); do
    kill -0 "$SWAY_PID" 2>/dev/null || break
    sock=$(cd "$SWAY_DIR" && ls -1 wayland-* 2>/dev/null | grep -v '\.lock$' | head -n1 || true)
    ipc=$(ls -1 "$SWAY_DIR"/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
    if [[ -n "$sock" && -n "$ipc" ]] && SWAYSOCK="$ipc" swaymsg -t get_version >/dev/null 2>&1; then
      break
    fi
    ipc=""
    sleep 0.1
  done
  if [[ -z "$ipc" ]]; then
    echo "sway-session: sway did not start; its log:" >&2
    tail -n 20 "$SWAY_DIR/sway.log" >&2 || true
    sway_stop
    return 1
  fi
  SWAY_ENV=("WAYLAND_DISPLAY=$sock" "XDG_RUNTIME_DIR=$SWAY_DIR" "SWAYSOCK=$ipc")
  # Outputs side by side, tops aligned: HEADLESS-1 is there already, the others are created.
  local x=0
  for i in "${!sizes[@]}"; do
    ((i == 0)) || SWAYSOCK="$ipc" swaymsg -q create_output
    SWAYSOCK="$ipc" swaymsg -q output "HEADLESS-$((i + 1))" mode "${sizes[$i]}" position "$x" 0 ||
      { echo "sway-session: cannot set output $((i + 1)) to ${sizes[$i]}" >&2; sway_stop; return 1; }
    x=$((x + ${sizes[$i]%x*}))
  done
}

sway_stop() {
  if [[ -n "${SWAY_PID:-}" ]]; then
    kill -TERM "$SWAY_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$SWAY_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$SWAY_PID" 2>/dev/null || true
    wait "$SWAY_PID" 2>/dev/null || true
    SWAY_PID=""
  fi
  # A client that is still ending may write into the folder while it goes (the saver keeps a
  # lock file there), so the removal is tried again until the folder is gone.
  if [[ -n "${SWAY_DIR:-}" ]]; then
    for _ in $(seq 50); do
      rm -rf "$SWAY_DIR" 2>/dev/null || true
      [[ -e "$SWAY_DIR" ]] || break
      sleep 0.1
    done
  fi
  SWAY_DIR=""
}
