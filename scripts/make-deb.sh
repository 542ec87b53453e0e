#!/usr/bin/env bash
# Builds the Debian package: a Release build of the program alone, installed
# under /usr, packed by CPack with its dependencies found by dpkg-shlibdeps.
# Writes out/vellumar_VERSION_ARCH.deb and prints its path.
#   scripts/make-deb.sh [BUILD_DIR]     (default: build-deb)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build-deb}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DVELLUMAR_WERROR=ON >/dev/null
cmake --build "$build"
mkdir -p "$top/out"
(cd "$build" && cpack -G DEB -B "$top/out/cpack" >/dev/null)
deb=$(ls -t "$top"/out/cpack/*.deb | head -n 1)
mv "$deb" "$top/out/"
rm -rf "$top/out/cpack"
echo "$top/out/$(basename "$deb")"
