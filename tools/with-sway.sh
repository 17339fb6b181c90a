#!/usr/bin/env bash
# Runs a command inside a headless sway session, started here and stopped afterwards.
# Usage: tools/with-sway.sh [-o WxH]... command...
#   each -o adds one output of that size, side by side (default: one 1280x720 output).
# The command gets WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK and no DISPLAY; run as root,
# sway runs as user nobody (tools/sway-session.sh, tools/with-compositor.sh).
exec "$(dirname "$0")/with-compositor.sh" sway "$@"
