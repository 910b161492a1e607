#!/usr/bin/env bash
# Installs with apt-get exactly the Debian packages Framewright needs that are missing.
# Runs `apt-get update` only when something has to be installed; does nothing otherwise.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev
  libffms2-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libsdl2-dev libsndfile1-dev libsoxr-dev libsoundtouch-dev libmpv-dev
  libebur128-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  ffmpeg xvfb fonts-wine qt6-translations-l10n
  dpkg-dev file desktop-file-utils appstream lintian
  python3  # the fuzz seeds and the code map check
  imagemagick x11-utils xdotool
  espeak-ng lomiri-wallpapers-20.04  # generated test media: speech, photographs
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
