#!/usr/bin/env bash
# Installs the Debian packages the project needs, non-interactively, and only
# those that are missing.
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh [all]  that, and what the tests and benchmarks need
set -euo pipefail

# Building the program, its encoder module and running it (the text mode's
# font comes from console-data).
run_packages=(
  build-essential cmake ninja-build pkg-config git
  libadplug-dev libsdl2-dev libpng-dev zlib1g-dev console-data
  libavformat-dev libavcodec-dev libavutil-dev
)
# The tests: GoogleTest and Google Benchmark, the format check, the window
# under Xvfb (openbox: a window manager for its fullscreen) and on Wayland
# (sway's headless backend), the tools that read back what the program wrote, clang for the
# fuzz run, the package build, and the web version's build and browser test
# (emscripten, AdPlug's Debian sources built with autotools, Chromium driven
# from node).
test_packages=(
  clang-format libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox sway ffmpeg sox imagemagick clang libclang-rt-14-dev python3 dpkg-dev
  emscripten nodejs autoconf automake libtool chromium
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  all)
    packages=("${run_packages[@]}" "${test_packages[@]}")
    # Some builds of nodejs bring npm along (and conflict with Debian's npm).
    command -v npm >/dev/null || packages+=(npm)
    ;;
  *)
    echo "usage: scripts/install-deps.sh [run|all]" >&2
    exit 2
    ;;
esac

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
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: not root and no sudo; as root, run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo -E)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
