#!/usr/bin/env bash
# Runs a command inside a Weston session, nested in a private Xvfb, started here and stopped
# afterwards.
# Usage: tools/with-weston.sh [-o WxH]... command...
#   each -o adds one output of that size, side by side (default: one 1280x720 output).
# The command gets WAYLAND_DISPLAY, XDG_RUNTIME_DIR and WESTON_X_DISPLAY (the X display the
# outputs are windows on, for xdotool and xwd) and no DISPLAY; run as root, Weston runs as user
# nobody (tools/weston-session.sh, tools/with-compositor.sh).
exec "$(dirname "$0")/with-compositor.sh" weston "$@"
