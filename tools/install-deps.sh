#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build and tests
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  # drawing and windowing
  libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-xinerama0-dev
  libxcb-screensaver0-dev libxcb-dpms0-dev
  # the Wayland backend: wayland-client, wayland-scanner, the xdg-shell and xdg-output XML, xkbcommon
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev xkb-data
  libpixman-1-dev libcairo2-dev libpango1.0-dev libfontconfig-dev
  fonts-dejavu-core
  # the settings dialog
  libgtk-3-dev
  # translations: xgettext, msgmerge and msgfmt make, check and compile the catalogues (po/)
  gettext
  # picture decoders
  libjpeg62-turbo-dev libgif-dev libpng-dev libgdk-pixbuf-2.0-dev libexif-dev
  # gdk-pixbuf loaders for WebP, HEIC/HEIF and AVIF (PNG and TIFF come with gdk-pixbuf)
  webp-pixbuf-loader heif-gdk-pixbuf libavif-gdk-pixbuf
  # the imaging benchmark compares with libvips in-process; its photos are made with ImageMagick
  # and given restart markers by jpegtran
  libvips-dev imagemagick libjpeg-turbo-progs
  # music: playbin and the format plugins (see README)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-alsa fluid-soundfont-gm
  # a display for the demo and the X11 tests
  xvfb xauth x11-utils xdotool x11-xserver-utils xserver-xephyr
  # a headless Wayland session for the Wayland tests and benchmarks (tools/with-sway.sh), its
  # screenshots, its keys, and the idle daemon of the README's sway line
  sway grim wtype swayidle
  # the Debian package (cpack's dependency scan needs file) and the hosts it is tested under
  dpkg-dev file xscreensaver xsecurelock xautolock
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
