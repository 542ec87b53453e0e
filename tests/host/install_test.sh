#!/usr/bin/env bash
# `cmake --install` of the build, under a DESTDIR, lays the program out as a
# program of the distribution, and the installed binary, run from another
# folder, finds its encoder module relative to itself and records a video.
#
#   tests/host/install_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix=/opt/vellumar-test
DESTDIR="$work/root" cmake --install "$build" --prefix "$prefix" >"$work/install.log"
root="$work/root$prefix"

fail=0
expect() { [ -e "$root/$1" ] || { echo "FAIL: not installed: $1"; fail=1; }; }
expect bin/vellumar
expect share/vellumar/vellumar.nfo
expect share/man/man6/vellumar.6
expect share/applications/org.vellumar.Vellumar.desktop
expect share/metainfo/org.vellumar.Vellumar.metainfo.xml
expect share/icons/hicolor/scalable/apps/vellumar.svg
for size in 16 32 48 64 128 256; do expect "share/icons/hicolor/${size}x${size}/apps/vellumar.png"; done
module=$(find "$root/lib"* -name vellumar-encoders.so | head -n 1)
[ -n "$module" ] || { echo "FAIL: the encoder module is not installed"; fail=1; }
# Not beside the binary: the installed program must find it where it lies.
[ ! -e "$root/bin/vellumar-encoders.so" ] || { echo "FAIL: the module lies in bin/"; fail=1; }
grep -q "^Exec=vellumar --nfo /.*/share/vellumar/vellumar.nfo$" "$root/share/applications/org.vellumar.Vellumar.desktop" ||
  { echo "FAIL: the desktop entry does not start vellumar with the sample NFO"; fail=1; }
grep -qF '\-\-record\-size' "$root/share/man/man6/vellumar.6" ||
  { echo "FAIL: the manual page lacks the options of --help"; fail=1; }

# From another folder, with the sample NFO copied there as a user would.
mkdir "$work/elsewhere"
cp "$root/share/vellumar/vellumar.nfo" "$work/elsewhere/"
status=0
(cd "$work/elsewhere" && "$root/bin/vellumar" --headless --time-limit 3 --record show.mp4 \
  >/dev/null 2>"$work/stderr.txt") || status=$?
if [ "$status" -ne 124 ] || [ ! -s "$work/elsewhere/show.mp4" ]; then
  echo "FAIL: the installed binary did not record (status $status):"
  cat "$work/stderr.txt"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "install: every file in place; the installed binary recorded a video"
exit "$fail"
