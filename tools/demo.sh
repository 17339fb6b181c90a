#!/usr/bin/env bash
# Builds the saver and runs it full screen on the bundled demo (demo/: pictures in every format
# the show reads, a GIF with a transparent background and a music loop).
# With a display it runs there until you press a key, click or move the pointer. Without one it
# starts a private Xvfb, lets the saver run for about 20 seconds and saves screenshots.
#
# Options (environment): NOXEL_DEMO_STYLE (0..5, default 2 "Slide Show"), NOXEL_DEMO_SECONDS
# (headless run time, default 20), NOXEL_DEMO_SHOTS (screenshot folder, default demo-shots/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

echo "== building"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target noxel-saver noxel-shot

reg="$root/build/demo-registry"
mkdir -p "$reg"
cat >"$reg/user.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Corvane]
"SSVC"="$root/demo/pictures/"
"SSTX"="Welcome to Noxel  -  your pictures, your music, your words. Press a key or move the mouse to leave."
"SSMF"="$root/demo/music/loop.wav"
"SSMT"="0"
"SSSP"="0"
"SSST"="${NOXEL_DEMO_STYLE:-2}"
REG
export NOXEL_REGISTRY="$reg"
saver="$root/build/app/noxel-saver"

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  echo "== running on $DISPLAY: press a key, click or move the pointer to end"
  exec "$saver" /s
fi

shots="${NOXEL_DEMO_SHOTS:-$root/demo-shots}"
seconds="${NOXEL_DEMO_SECONDS:-20}"
mkdir -p "$shots"
rm -f "$shots"/shot-*.png
echo "== no display: running on a private Xvfb for ${seconds}s, screenshots to $shots"
# No sound device here: the music plays into a silent sink in real time.
export NOXEL_AUDIO_SINK="${NOXEL_AUDIO_SINK:-fakesink sync=true}"
tools/with-xvfb.sh -s 1280x800 bash -c '
  "$1" /s & pid=$!
  for i in $(seq -w 1 "$2"); do
    sleep 1
    kill -0 $pid 2>/dev/null || { echo "the saver ended early" >&2; exit 1; }
    if (( 10#$i % 4 == 0 )); then "$4" "$3/shot-$i.png" && echo "   saved $3/shot-$i.png"; fi
  done
  # The saver stops the show and then dies by SIGTERM, as hosts expect of it.
  kill -TERM $pid; wait $pid || (( $? == 128 + 15 ))
' demo "$saver" "$seconds" "$shots" "$root/build/tools/noxel-shot"
echo "== done: $(ls "$shots"/shot-*.png | wc -l) screenshots in $shots"
