#!/usr/bin/env bash
# The web version: build it, serve it, test it in Chromium.
#
#   scripts/web.sh build   # the page in build-web/site (static files)
#   scripts/web.sh serve   # serves build-web/site on http://127.0.0.1:8070/ (VELLUMAR_WEB_PORT)
#   scripts/web.sh test    # the page in headless Chromium against the native build
#
# The web build needs the native build's font converter, and the browser test
# the native program: both are built first (in build/) when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
web_dir=build-web
jobs=${VELLUMAR_JOBS:-4}
export NODE_PATH=/usr/share/nodejs

native() {
  if [ ! -x build/vellumar ] || [ ! -x build/psf2cpp ]; then
    cmake --preset default >/dev/null
  fi
  cmake --build --preset default -j"$jobs" --target vellumar psf2cpp
}

build() {
  native
  if [ ! -f "$web_dir/build.ninja" ]; then
    emcmake cmake -S . -B "$web_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELLUMAR_PSF2CPP="$PWD/build/psf2cpp"
  fi
  cmake --build "$web_dir" -j"$jobs"
  echo "web: the page is in $web_dir/site"
}

# What the web build and its test need (emscripten, Chromium, node),
# installed the first time like the rest of the project's packages.
scripts/install-deps.sh all

case "${1:-build}" in
  build)
    build
    ;;
  serve)
    build
    port=${VELLUMAR_WEB_PORT:-8070}
    echo "web: serving $web_dir/site on http://127.0.0.1:$port/ (Ctrl+C ends)"
    exec python3 -m http.server --bind 127.0.0.1 --directory "$web_dir/site" "$port"
    ;;
  test)
    build
    deps="$web_dir/web-test-deps"
    if [ ! -f "$deps/node_modules/playwright-core/package.json" ] ||
       ! cmp -s tests/web/package.json "$deps/package.json"; then
      mkdir -p "$deps"
      cp tests/web/package.json "$deps/package.json"
      (cd "$deps" && npm install --no-audit --no-fund --package-lock=false --loglevel=error)
    fi
    # Bounded: a hung browser fails the test instead of holding CI.
    timeout "${VELLUMAR_WEB_TEST_TIMEOUT:-600}" node tests/web/web_test.mjs \
      --site "$web_dir/site" --native build/vellumar --source . --deps "$deps"
    ;;
  *)
    echo "usage: scripts/web.sh build|serve|test" >&2
    exit 2
    ;;
esac
