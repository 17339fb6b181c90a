#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time each, from its seed folder.
# Usage: tools/run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
src="$(cd "$(dirname "$0")/.." && pwd)/fuzz"
status=0
for bin in "$build"/fuzz/fuzz_*; do
  [[ -x "$bin" ]] || continue
  name=${bin##*/fuzz_}
  corpus=$(mktemp -d)
  [[ -d "$src/$name" ]] && cp -r "$src/$name/." "$corpus/"
  echo "-- $name: ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=0 \
      "$corpus" >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz target $name failed; see $build/fuzz-$name.log" >&2
    tail -40 "$build/fuzz-$name.log" >&2
    status=1
  fi
  rm -rf "$corpus"
done
exit $status
