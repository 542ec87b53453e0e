#!/usr/bin/env bash
# CPU cost of the show in a real window (under Xvfb, dummy audio), per second
# of show, next to what the FM emulator alone costs for the same second of
# sound. Measured both ways the window can scale: by the display server
# (the default where the server can) and on the CPU (VELLUMAR_SCALING=cpu).
# The X server's own CPU time is given beside the program's: under Xvfb the
# server scales on the CPU too, where a desktop's server uses its GPU.
# Usage: bench/window-cpu.sh [BUILD_DIR] [SECONDS] [SCALE]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
seconds="${2:-30}"
scale="${3:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/assets/vellumar.nfo" "$work/" 2>/dev/null || true
cd "$work"

# The FM emulator alone rendering one second of the song.
fm_ms=$("$build/music_bench" --benchmark_filter=BM_AdPlugNukedAloneSecond --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_AdPlugNukedAloneSecond/ {print $4}')

# Runs the window for a fixed stretch of show; reads the program's CPU time
# and that of everything under xvfb-run (the program, the X server, and
# xvfb-run's own few milliseconds).
for mode in server cpu; do
  VELLUMAR_SCALING=$mode SDL_AUDIODRIVER=dummy /usr/bin/time -f "%U %S" -o all.txt \
    xvfb-run -a -s "-screen 0 1280x960x24" \
    /usr/bin/time -f "%U %S %e" -o program.txt "$build/vellumar" --scale "$scale" --time-limit "$seconds" \
    >/dev/null 2>errors.txt || true
  if grep -q "cannot scale" errors.txt; then
    echo "window at scale ${scale}, ${mode} scaling: not available here"
    continue
  fi
  read -r user sys wall < <(tail -n 1 program.txt)
  read -r all_user all_sys < <(tail -n 1 all.txt)
  show_ms=$(python3 -c "print(round(($user + $sys) * 1000 / $seconds, 2))")
  server_ms=$(python3 -c "print(round(($all_user + $all_sys - $user - $sys) * 1000 / $seconds, 2))")
  ratio=$(python3 -c "print(round($show_ms / $fm_ms, 2))")
  echo "window at scale ${scale}, ${mode} scaling, ${seconds} s of show in ${wall} s:" \
    "${show_ms} ms of CPU per second of show (x${ratio} of the FM emulator); X server ${server_ms} ms"
done
echo "FM emulator alone: ${fm_ms} ms of CPU per second of sound"
