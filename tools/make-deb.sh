#!/usr/bin/env bash
# Builds the Debian package noxel_<version>_amd64.deb from a build folder (default build/),
# configuring and building it first when needed, and prints the package's path. The version is
# the build's (<release>+git<commits>.<hash>, see docs/install.md), so every commit packages as a
# newer version. tools/install-deps.sh --runtime installs what this needs.
# Usage: tools/make-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target noxel-saver >/dev/null
rm -f "$build"/noxel_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi
deb=$(ls "$build"/noxel_*.deb)
echo "$deb"
