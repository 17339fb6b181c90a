# A Weston session for tests: Weston's desktop shell on its X11 backend with the pixman
# renderer, nested in a private Xvfb, so that the seat has a keyboard and a pointer (the X
# server's) and every output is an X window; sourced by tools/with-weston.sh.
#   weston_start [WxH ...]  starts Xvfb and Weston with one output per size (default one
#                           1280x720), the outputs side by side in Weston and on the X screen,
#                           waits until Weston answers, and sets WESTON_PID, WESTON_DIR and
#                           WESTON_ENV (the variables a client needs, as NAME=VALUE words).
#   weston_stop             ends both and removes the folder.
# WESTON_X_DISPLAY in WESTON_ENV is the X display the outputs are windows on: xdotool sends
# keys and clicks there, and a screenshot of the root there shows every output where Weston placed it.
# Started by root, Weston runs as user nobody (as sway does in tools/sway-session.sh).

weston_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

weston_start() {
  local sizes=("$@") as=(setpriv --pdeathsig TERM) sock="" i width=0 height=0 w h
  ((${#sizes[@]})) || sizes=(1280x720)
  for tool in weston Xvfb xdotool xwininfo; do
    command -v "$tool" >/dev/null || { echo "weston-session: $tool is not installed" >&2; return 1; }
  done
  for i in "${sizes[@]}"; do
    w=${i%x*} h=${i#*x}
    width=$((width + w))
    ((h > height)) && height=$h
  done
  WESTON_DIR=$(mktemp -d /tmp/noxel-weston-XXXXXX)
  chmod 0700 "$WESTON_DIR"
  cp "$weston_root/tools/weston-test.ini" "$WESTON_DIR/weston.ini"
  for i in "${!sizes[@]}"; do
    printf '\n[output]\nname=X%d\nmode=%s\n' "$((i + 1))" "${sizes[$i]}" >>"$WESTON_DIR/weston.ini"
  done
  # The X server: its own display number (-displayfd), kept across client ends (-noreset).
  : >"$WESTON_DIR/xdisplay"
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp \
    -noreset 3>"$WESTON_DIR/xdisplay" >/dev/null 2>&1 </dev/null &
  WESTON_XVFB_PID=$!
  local num=""
  for _ in $(seq 100); do
    num=$(tr -dc 0-9 <"$WESTON_DIR/xdisplay" || true)
    [[ -n "$num" ]] && break
    sleep 0.1
  done
  [[ -n "$num" ]] || { echo "weston-session: Xvfb did not start" >&2; weston_stop; return 1; }
  if [[ $(id -u) -eq 0 ]]; then
    chown -R "$(id -u nobody):$(id -g nobody)" "$WESTON_DIR"
    as+=(--reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  fi
  "${as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$WESTON_DIR" \
    XDG_RUNTIME_DIR="$WESTON_DIR" DISPLAY=":$num" \
    weston -B x11-backend.so --use-pixman --output-count="${#sizes[@]}" \
    -c "$WESTON_DIR/weston.ini" --socket=wayland-1 >"$WESTON_DIR/weston.log" 2>&1 </dev/null &
  WESTON_PID=$!  # setpriv and env exec, so this is weston itself
  for _ in $(seq 200); do
    kill -0 "$WESTON_PID" 2>/dev/null || break
    # The shell's client has started once the log says so; then the outputs are there.
    if [[ -S "$WESTON_DIR/wayland-1" ]] && grep -q "launching '.*weston-desktop-shell'" \
      "$WESTON_DIR/weston.log" 2>/dev/null; then
      sock=wayland-1
      break
    fi
    sleep 0.1
  done
  if [[ -z "$sock" ]]; then
    echo "weston-session: weston did not start; its log:" >&2
    tail -n 20 "$WESTON_DIR/weston.log" >&2 || true
    weston_stop
    return 1
  fi
  # With no window manager every output window sits at (0, 0): they are moved side by side,
  # as Weston lays the outputs out, so that one screenshot of the root shows all of them.
  local x=0
  for i in "${!sizes[@]}"; do
    local win=""
    for _ in $(seq 100); do
      win=$(DISPLAY=":$num" xwininfo -root -children 2>/dev/null |
        sed -n "s/^ *\(0x[0-9a-f]*\) \"Weston Compositor - X$((i + 1))\".*/\1/p" | head -n1 || true)
      [[ -n "$win" ]] && break
      sleep 0.1
    done
    [[ -n "$win" ]] || { echo "weston-session: no window for output X$((i + 1))" >&2; weston_stop; return 1; }
    DISPLAY=":$num" xdotool windowmove --sync "$win" "$x" 0 2>/dev/null ||
      DISPLAY=":$num" xdotool windowmove "$win" "$x" 0
    x=$((x + ${sizes[$i]%x*}))
    # The X focus on the first output's window: Weston's seat has the keyboard only while one
    # of its windows holds it, and xdotool's keys go there.
    ((i == 0)) && DISPLAY=":$num" xdotool windowfocus --sync "$win"
  done
  WESTON_ENV=("WAYLAND_DISPLAY=$sock" "XDG_RUNTIME_DIR=$WESTON_DIR" "WESTON_X_DISPLAY=:$num")
}

weston_stop() {
  local pid
  for pid in "${WESTON_PID:-}" "${WESTON_XVFB_PID:-}"; do
    [[ -n "$pid" ]] || continue
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  WESTON_PID="" WESTON_XVFB_PID=""
  if [[ -n "${WESTON_DIR:-}" ]]; then
    for _ in $(seq 50); do
      rm -rf "$WESTON_DIR" 2>/dev/null || true
      [[ -e "$WESTON_DIR" ]] || break
      sleep 0.1
    done
  fi
  WESTON_DIR=""
}
