#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, and only those
# that are missing. Safe to run again and again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libmpg123-dev libpulse-dev libfftw3-dev qt6-base-dev
  # The SVG writer of --plot.
  qt6-svg-dev
  libxcb1-dev clang-format
  lame sox fluidsynth fluid-soundfont-gm
  # Two more General MIDI sound fonts, so that the detector's tests and the accuracy script
  # hear other recordings of each instrument than one font's.
  musescore-general-soundfont-small timgm6mb-soundfont
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber xvfb weston qt6-wayland
  dpkg-dev file lintian appstream desktop-file-utils man-db
  dbus at-spi2-core python3 python3-pyatspi xdotool x11-apps x11-utils
  # DejaVu is the sans-serif a Debian desktop has; without it a minimal system picks Liberation
  # Mono, and the window's texts no longer fit their controls.
  fonts-dejavu-core fonts-liberation2 fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
