# Sourced by the benchmarks that run the real saver: a private Xvfb, and the CPU time of a
# process with its children.

# xvfb_start SIZE: a private Xvfb of that size (WxH) with MIT-SHM; sets XVFB_PID, XVFB_DISPLAY.
xvfb_start() {
  local fd num=""
  fd=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset +extension MIT-SHM \
    3>"$fd" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    num=$(tr -dc 0-9 <"$fd" || true)
    [[ -n "$num" ]] && break
    sleep 0.1
  done
  rm -f "$fd"
  XVFB_DISPLAY=":$num"
}

# treeTicks PID: the CPU ticks of a process and its live children (a saver's show processes).
treeTicks() {
  # Processes come and go while /proc is read, so a file that has gone is passed over.
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } |
    awk -v p="$1" '{ id = $1; sub(/^.*\) /, ""); if (id == p || $2 == p) t += $12 + $13 }
      END { print t + 0 }'
}
