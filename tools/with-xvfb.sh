#!/usr/bin/env bash
# Runs a command with an X display: a private Xvfb, started here and stopped afterwards.
# Usage: tools/with-xvfb.sh [-s WxH] command...
set -euo pipefail
size=1024x768
if [[ "${1:-}" == "-s" ]]; then size=$2; shift 2; fi
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is not installed" >&2; exit 1; }
fdfile=$(mktemp)
exec 3<>"$fdfile"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset +extension MIT-SHM >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 100); do
  num=$(tr -dc 0-9 <"$fdfile" || true)
  [[ -n "$num" ]] && break
  sleep 0.1
done
[[ -n "${num:-}" ]] || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$num"
"$@"
