#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, the Debian package (installed when run as
# root, for the tests of the installed saver under real hosts), a sanitizer build (ASan + UBSan)
# and a bounded fuzzing run. Tests that need a display get a private Xvfb; the Wayland tests
# (label "wayland", both builds) each start a headless sway or a nested Weston of their own
# (tools/with-sway.sh, tools/with-weston.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export NOXEL_GST_REGISTRY_DIR="$PWD/build"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== format"
tools/check-format.sh
echo "== build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== package"
# The host tests (label "hosts") run the installed package under XScreenSaver and xsecurelock.
deb=$(tools/make-deb.sh build)
# Debian's own checks of the package, the pedantic ones (hardening among them) included: no
# error, warning or pedantic note may stand.
echo "   lintian $deb"
if ! report=$(lintian --pedantic --fail-on error,warning,pedantic "$deb" 2>&1); then
  echo "$report" >&2
  exit 1
fi
echo "$report" | grep -v '^running with root' | sed 's/^/   /' || true
if [[ $(id -u) -eq 0 ]]; then
  echo "   installing $deb"
  # The reinstall: a build of uncommitted changes keeps the version of its commit.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends --reinstall \
    -o DPkg::Lock::Timeout=600 "$PWD/$deb" >/dev/null
else
  echo "   $deb built; not root, so not installed (the host tests skip outside CI)"
fi
echo "== tests"
tools/with-xvfb.sh ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

echo "== plain JPEG build (the custom libjpeg paths off): the imaging tests"
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOXEL_JPEG_CUSTOM=OFF \
  -DNOXEL_BENCH=OFF >/dev/null
cmake --build build-plain -j "$jobs" --target test_imaging
tools/with-xvfb.sh ctest --test-dir build-plain -L '^imaging$' --output-on-failure -j "$jobs" --timeout 300

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNOXEL_SANITIZE=ON -DNOXEL_BENCH=OFF \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests under sanitizers"
NOXEL_GST_REGISTRY_DIR="$PWD/build-asan" \
  tools/with-xvfb.sh ctest --test-dir build-asan -LE hosts --output-on-failure -j "$jobs" --timeout 600

if [[ -d fuzz ]] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzzing (bounded)"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOXEL_FUZZ=ON \
    -DNOXEL_TESTS=OFF -DNOXEL_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  targets=()
  for f in fuzz/*.cpp; do n=${f##*/}; targets+=("fuzz_${n%.cpp}"); done
  cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"
  tools/run-fuzzers.sh build-fuzz 25
fi
echo "== all tests passed"
