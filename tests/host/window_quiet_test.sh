#!/usr/bin/env bash
# The window's standard error carries the program's own lines only: the
# audio library's diagnostics while SDL looks for a device (ALSA's "cannot
# find card" lines on a machine without sound) are kept off it. On a machine
# with a sound device there are none to keep off, and the test passes too.
#
#   tests/host/window_quiet_test.sh VELLUMAR_BINARY
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

status=0
env -u SDL_AUDIODRIVER timeout 60 xvfb-run -a -s '-screen 0 1280x960x24' \
  "$bin" --time-limit 1 >/dev/null 2>errors.txt || status=$?
if grep -v '^vellumar: ' errors.txt | grep -q .; then
  echo "FAIL: standard error has lines that are not the program's:"
  cat errors.txt
  exit 1
fi
[ "$status" -eq 124 ] || { echo "FAIL: exit status $status, not 124"; cat errors.txt; exit 1; }
echo "window: standard error holds only the program's lines ($(wc -l <errors.txt))"
