#!/usr/bin/env bash
# Installs the Debian packages Noxel needs.
#   tools/install-deps.sh            everything: building, the package, the tests, the
#                                    benchmarks, the demo and the hosts the tests run under
#   tools/install-deps.sh --runtime  only what building and installing the package needs
#                                    (tools/make-deb.sh, then apt-get install the .deb)
# Safe to run again: apt-get skips what is already there. When another apt or dpkg runs, it
# waits for the package manager's lock (up to ten minutes) instead of failing.
set -euo pipefail

runtime=(
  # building
  build-essential cmake ninja-build pkg-config git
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
  # music: playbin (the format plugins come with the package as recommendations)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # the Debian package (cpack's dependency scan needs file)
  dpkg-dev file
)

everything=(
  # the tests and the benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  # gdk-pixbuf loaders for WebP, HEIC/HEIF and AVIF (PNG and TIFF come with gdk-pixbuf)
  webp-pixbuf-loader heif-gdk-pixbuf libavif-gdk-pixbuf
  # the imaging benchmark compares with libvips in-process; its photos are made with ImageMagick
  # and given restart markers by jpegtran
  libvips-dev imagemagick libjpeg-turbo-progs
  # the stall benchmark follows the saver's window over X DAMAGE (bench/damage_trace.cpp)
  libxdamage-dev
  # music: the format plugins (see README)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-alsa fluid-soundfont-gm
  # a display for the demo and the X11 tests
  xvfb xauth x11-utils xdotool x11-xserver-utils xserver-xephyr
  # xwd, for screenshots of the whole screen (xwd -root)
  x11-apps
  # a headless Wayland session for the Wayland tests and benchmarks (tools/with-sway.sh), its
  # screenshots, its keys, and the idle daemon of the README's sway line
  sway grim wtype swayidle
  # the hosts the installed package is tested under; MATE's screen saver runs in a D-Bus session
  xscreensaver xsecurelock xautolock
  mate-screensaver dbus-daemon libglib2.0-bin dconf-gsettings-backend dconf-service
  # Debian's checks of the package
  lintian
  # Weston's desktop shell, nested in Xvfb, for the Wayland tests of the xdg-shell fallback
  # (tools/with-weston.sh; keys by xdotool, screenshots by ImageMagick's import, both above)
  weston
)

case "${1:-}" in
  "") packages=("${runtime[@]}" "${everything[@]}") ;;
  --runtime) packages=("${runtime[@]}") ;;
  *)
    echo "usage: tools/install-deps.sh [--runtime]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  lock=(-o DPkg::Lock::Timeout=600)
  # The package lists have a lock of their own, which apt-get update does not wait for.
  updated=0
  for _ in $(seq 60); do
    if apt-get "${lock[@]}" update -qq; then
      updated=1
      break
    fi
    echo "apt-get update failed (another apt running?); trying again in 10 s" >&2
    sleep 10
  done
  ((updated)) || exit 1
  apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
