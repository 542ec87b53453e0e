#!/usr/bin/env bash
# Runs the intro with the sample NFO beside it. Headless (no display) it
# writes what it showed and played into out/ and says where.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$top/build/vellumar"
out="$top/out"
mkdir -p "$out"
cp "$top/assets/vellumar.nfo" "$out/vellumar.nfo" 2>/dev/null || true
cd "$out"
# A walk through the show: the intro, a key, the viewer paged down and up, Esc.
keys="40:space,52:pgdn,70:pgup,88:esc"
rm -rf "$out/frames"
status=0
"$bin" --headless --keys "$keys" --time-limit 120 --wav "$out/vellumar.wav" --frames "$out/frames" "$@" || status=$?
echo "Output: frames in $out/frames, sound in $out/vellumar.wav (exit status $status)"
