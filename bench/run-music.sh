#!/usr/bin/env bash
# Builds and runs the media graph benchmark with a private plugin registry, warmed up first so
# that the plugin scan of a fresh registry is not measured.
# Usage: bench/run-music.sh [build-folder]   (default: build-bench)
# Targets: render of a 5-minute MP3 < 150 ms, of a MIDI file < 600 ms; playing MP3 < 3% of a core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
# A relative folder is taken from the repository's top; an absolute one as it is.
[[ $build == /* ]] || build="$PWD/$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOXEL_BENCH=ON >/dev/null
cmake --build "$build" --target music_bench
export GST_REGISTRY="$build/gst-registry.bin"
export NOXEL_AUDIO_SINK="fakesink sync=true"
gst-inspect-1.0 playbin >/dev/null
"$build/bench/music_bench" --benchmark_counters_tabular=true "${@:2}"
