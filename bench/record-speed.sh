#!/usr/bin/env bash
# Headless speed with and without recording, in video (virtual) seconds per
# wall second: the same 30 s of the show (the intro's title, plasma, bars and
# lines; nothing to wait for), first plain, then recorded to .mp4 at
# 1280x960 (H.264 + AAC, the settings bench/record-settings.sh chose), then
# to .mkv (MagicYUV + FLAC).
#
#   bench/record-speed.sh [BUILD_DIR] [SECONDS]     (default: build, 30)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
seconds="${2:-30}"
bin="$build/vellumar"
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/assets/vellumar.nfo" "$work/" 2>/dev/null || true
cd "$work"

# Runs the binary and prints the wall seconds it took.
timed() {
  local start end
  start=$(date +%s.%N)
  local rc=0
  "$bin" --headless --time-limit "$seconds" "$@" >/dev/null 2>"$work/stderr.txt" || rc=$?
  if [ "$rc" -ne 124 ]; then
    echo "vellumar failed (exit status $rc):" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
speed() { echo "scale=1; $seconds / $1" | bc -l; }

plain=$(timed)
mp4=$(timed --record "$work/bench.mp4")
mkv=$(timed --record "$work/bench.mkv")
printf '%-34s %8.2f s wall  %7.1f video s / wall s\n' \
  "headless, no recording:" "$plain" "$(speed "$plain")" \
  "headless, .mp4 1280x960:" "$mp4" "$(speed "$mp4")" \
  "headless, .mkv 1280x960 lossless:" "$mkv" "$(speed "$mkv")"
echo "($seconds s of virtual time each, $(nproc) cores)"
