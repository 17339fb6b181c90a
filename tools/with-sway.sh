#!/usr/bin/env bash
# Runs a command inside a headless sway session, started here and stopped afterwards (also when
# the command fails or this script is interrupted).
# Usage: tools/with-sway.sh [-o WxH]... command...
#   each -o adds one output of that size, side by side (default: one 1280x720 output).
# The command runs as the caller, with WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK set and
# DISPLAY unset, so a program that can choose takes Wayland. Run as root, sway itself runs as
# user nobody (tools/sway-session.sh).
set -euo pipefail
sizes=()
while [[ "${1:-}" == "-o" ]]; do sizes+=("$2"); shift 2; done
[[ "${1:-}" == "--" ]] && shift
(($#)) || { echo "usage: with-sway.sh [-o WxH]... command..." >&2; exit 2; }
source "$(dirname "$0")/sway-session.sh"
cmd=""
trap 'sway_stop' EXIT
for sig in TERM INT HUP; do
  # A signal here ends the command too, then the session.
  trap '[[ -n "$cmd" ]] && kill -TERM "$cmd" 2>/dev/null; exit 1' "$sig"
done
sway_start "${sizes[@]}" || exit 1
# In the background so that a signal is handled at once; the command keeps this script's stdin.
env -u DISPLAY "${SWAY_ENV[@]}" "$@" <&0 &
cmd=$!
status=0
wait "$cmd" || status=$?
cmd=""
exit "$status"
