#!/usr/bin/env bash
# Builds and runs the present benchmark on a private Xvfb whose screen holds a 3840x2160 frame.
# Usage: bench/run-present.sh [build folder] [benchmark options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja -DNOXEL_BENCH=ON >/dev/null
cmake --build "$build" --target present_bench
exec tools/with-xvfb.sh -s 3840x2160 "$build/bench/present_bench" "$@"
