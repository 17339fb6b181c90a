#!/usr/bin/env bash
# Sets up the photographs and runs the imaging benchmark.
# Usage: bench/run-imaging.sh [BUILD_DIR] (relative or absolute)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$root/build-bench}
[[ "$build" = /* ]] || build="$PWD/$build"
photos="$build/bench-photos"
"$root/bench/setup-photos.sh" "$photos"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOXEL_BENCH=ON >/dev/null
ninja -C "$build" imaging_bench
"$build/bench/imaging_bench" "$photos"/decode/*.jpg
