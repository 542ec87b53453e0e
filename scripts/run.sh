#!/usr/bin/env bash
# Runs the intro with the sample NFO beside it. With a display it opens the
# window. Without one it runs the built-in demo (a walk through the whole
# show) headless and records what it showed and played into out/, and says
# where.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$top/build/vellumar"
out="$top/out"
mkdir -p "$out"
cp "$top/assets/vellumar.nfo" "$out/vellumar.nfo" 2>/dev/null || true
cd "$out"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
# The demo ends by itself after about 85 s of virtual time; the limit only
# guards against a hang.
echo "No display: running the built-in demo headless, recording it to $out/vellumar-demo.mp4"
status=0
"$bin" --headless --demo --time-limit 110 --wav "$out/vellumar.wav" \
  --record "$out/vellumar-demo.mp4" "$@" || status=$?
echo "Output: video in $out/vellumar-demo.mp4, sound in $out/vellumar.wav (exit status $status)"
exit "$status"
