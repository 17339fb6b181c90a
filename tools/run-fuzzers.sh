#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time each, from its seed folder and
# with its dictionary. Usage: tools/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# Findings (crash-*, leak-*, timeout-*) are kept in BUILD_DIR/fuzz-findings/.
set -euo pipefail
build=$1
seconds=$2
shift 2
src="$(cd "$(dirname "$0")/.." && pwd)/fuzz"
findings="$build/fuzz-findings"
mkdir -p "$findings"

# The dictionary a target's input format uses.
dictionary() {
  case "$1" in
    store | store_write | loadsettings) echo "$src/store.dict" ;;
    collection) echo "$src/collection.dict" ;;
  esac
}

if [[ $# -gt 0 ]]; then
  names=("$@")
else
  names=()
  for bin in "$build"/fuzz/fuzz_*; do [[ -x "$bin" ]] && names+=("${bin##*/fuzz_}"); done
fi
status=0
for name in "${names[@]}"; do
  bin="$build/fuzz/fuzz_$name"
  corpus=$(mktemp -d)
  [[ -d "$src/$name" ]] && cp -r "$src/$name/." "$corpus/"
  args=(-max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=25
    -print_final_stats=1 -artifact_prefix="$findings/$name-")
  dict=$(dictionary "$name")
  [[ -n "$dict" ]] && args+=(-dict="$dict")
  echo "-- $name: ${seconds}s"
  if ! "$bin" "${args[@]}" "$corpus" >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz target $name failed; see $build/fuzz-$name.log" >&2
    tail -40 "$build/fuzz-$name.log" >&2
    status=1
  fi
  # Inputs run, inputs kept and edges covered, for the record.
  { grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/fuzz-$name.log" || true; } |
    tr -s ' \n' ' '
  { grep -Eo 'cov: [0-9]+' "$build/fuzz-$name.log" || echo; } | tail -1
  rm -rf "$corpus"
done
exit $status
