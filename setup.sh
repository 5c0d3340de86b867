#!/usr/bin/env bash
# Installs what the suite needs on a fresh Debian 12 machine (only what is
# missing), then configures and builds it into build/ (or $1).
set -euo pipefail
cd "$(dirname "$0")"
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgraphicsmagick++1-dev libturbojpeg0-dev libjpeg-dev libtiff-dev libgsf-1-dev libsqlite3-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev libsane-dev fonts-ipafont dbus xvfb xauth libgtest-dev libgmock-dev
  libvips-tools libjpeg-turbo-progs clang sqlite3 tzdata libx11-dev ghostscript poppler-utils shared-mime-info
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libasound2-dev x11-utils
  graphicsmagick libxcb1-dev xdotool qt6-translations-l10n libgsf-bin
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
BUILD=${1:-build}
shift || true
cmake -S . -B "$BUILD" -G Ninja "$@"
cmake --build "$BUILD"
