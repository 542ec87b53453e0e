#!/usr/bin/env bash
# CPU cost of the show in a real window (under Xvfb, dummy audio), per second
# of show, next to what the FM emulator alone costs for the same second of
# sound. Usage: bench/window-cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
seconds="${2:-30}"
scale="${3:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/assets/vellumar.nfo" "$work/" 2>/dev/null || true
cd "$work"

# Run the window for a fixed stretch of show and read the process's CPU time.
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x960x24" \
  /usr/bin/time -f "%U %S %e" -o times.txt "$build/vellumar" --scale "$scale" --time-limit "$seconds" >/dev/null 2>&1 || true
read -r user sys wall < <(tail -n 1 times.txt)
show_ms=$(python3 -c "print(round(($user + $sys) * 1000 / $seconds, 2))")

# The FM emulator alone rendering one second of the song.
fm_ms=$("$build/music_bench" --benchmark_filter=BM_AdPlugNukedAloneSecond --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_AdPlugNukedAloneSecond/ {print $4}')
ratio=$(python3 -c "print(round($show_ms / $fm_ms, 2))")
echo "window at scale ${scale}, ${seconds} s of show in ${wall} s: ${show_ms} ms of CPU per second of show"
echo "FM emulator alone: ${fm_ms} ms of CPU per second of sound"
echo "ratio: ${ratio}"
