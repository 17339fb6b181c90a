#!/usr/bin/env bash
# Runs a command inside a compositor session of its own, started here and stopped afterwards
# (also when the command fails or this script is interrupted). tools/with-sway.sh and
# tools/with-weston.sh name the compositor.
# Usage: tools/with-compositor.sh sway|weston [-o WxH]... command...
#   each -o adds one output of that size, side by side (default: one 1280x720 output).
# The command runs as the caller, with the session's variables set (tools/sway-session.sh,
# tools/weston-session.sh) and DISPLAY unset, so a program that can choose takes Wayland. Run
# as root, the compositor itself runs as user nobody.
set -euo pipefail
kind=${1:-}
case "$kind" in
  sway | weston) shift ;;
  *) echo "usage: with-compositor.sh sway|weston [-o WxH]... command..." >&2; exit 2 ;;
esac
sizes=()
while [[ "${1:-}" == "-o" ]]; do sizes+=("$2"); shift 2; done
[[ "${1:-}" == "--" ]] && shift
(($#)) || { echo "usage: with-$kind.sh [-o WxH]... command..." >&2; exit 2; }
source "$(dirname "$0")/$kind-session.sh"
cmd=""
trap '"${kind}_stop"' EXIT
for sig in TERM INT HUP; do
  # A signal here ends the command too, then the session.
  trap '[[ -n "$cmd" ]] && kill -TERM "$cmd" 2>/dev/null; exit 1' "$sig"
done
"${kind}_start" "${sizes[@]}" || exit 1
if [[ "$kind" == sway ]]; then session_env=("${SWAY_ENV[@]}"); else session_env=("${WESTON_ENV[@]}"); fi
# In the background so that a signal is handled at once; the command keeps this script's stdin.
env -u DISPLAY "${session_env[@]}" "$@" <&0 &
cmd=$!
status=0
wait "$cmd" || status=$?
cmd=""
exit "$status"
