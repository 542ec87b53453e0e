#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# non-interactively, and only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libadplug-dev libsdl2-dev libx11-dev libxext-dev libxrender-dev libpng-dev zlib1g-dev console-data
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  xvfb xauth xdotool ffmpeg sox imagemagick clang libclang-rt-14-dev python3
  emscripten nodejs autoconf automake libtool dpkg-dev chromium
)
# Some builds of nodejs bring npm along (and conflict with Debian's npm).
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing Debian packages: ${missing[*]}"
# As root apt-get runs directly; otherwise through sudo, keeping the
# environment so that the front end stays non-interactive.
as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo -E); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
