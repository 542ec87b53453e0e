#!/usr/bin/env bash
# The window's CPU cost, side by side in one run: an older build of the
# program (OLD_BUILD, e.g. commit 07b8933 built in another folder) and this
# one, each under its own Xvfb (1280x960, scale 3, SDL's dummy audio), the
# program's CPU and the X server's read from /proc:
#   - 30 s of the show from its start;
#   - the NFO viewer scrolling: 58 s to 81 s of the built-in demo (--demo),
#     the viewer paged down to the end and back up after the music has
#     faded out (the FM chip then synthesises nothing in either build), so
#     the figure is the picture's cost;
# for the new build each way of drawing: the default (here: no GPU, so the
# program's own scaling into SDL's window surface), SDL's accelerated
# renderer on Mesa's software OpenGL (llvmpipe) with vsync and without, and
# the window surface as SDL draws it by default (through OpenGL:
# SDL_FRAMEBUFFER_ACCELERATION=1). Between the window runs the FM emulator
# alone (music_bench, the median of three) for one second of the song.
# The new build's runs also give the A/V report (picture minus sound over
# the show's 30 s) and the time from the start to the first picture.
# Every figure is printed with the load average at its start.
# PARTS="show viewer" (the default) or one of them; ONLY=REGEX keeps the
# runs whose name matches.
#
# Usage: flock /tmp/vellumar-bench.lock bench/window-compare.sh OLD_BUILD [NEW_BUILD] [SECONDS]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
old="$(cd "$1" && pwd)"
new="$(cd "${2:-$top/build}" && pwd)"
seconds="${3:-30}"
work="$(mktemp -d)"
xpid=""
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
cp "$top/assets/vellumar.nfo" "$work/"
cd "$work"

cpu_of() {
  python3 -c "
import os
f = open('/proc/$1/stat').read().rsplit(')', 1)[1].split()
print((int(f[11]) + int(f[12])) / os.sysconf('SC_CLK_TCK'))"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
fm_alone() {
  "$new/music_bench" --benchmark_filter=BM_AdPlugNukedAloneSecond --benchmark_format=csv \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk -F, '$1 ~ /_median"?$/ {print $4}'
}
start_x() {
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
}
stop_x() {
  kill "$xpid"
  wait "$xpid" 2>/dev/null || true
  xpid=""
}
viewer_from=58
viewer_to=81

# name | build | environment | options
runs=(
  "old (07b8933), its default here: CPU scaling into MIT-SHM|$old||"
  "new, default (no GPU here: the program's scaling, SDL's window surface)|$new||"
  "new, --renderer accelerated (SDL's OpenGL renderer on llvmpipe), vsync on|$new||--renderer accelerated --vsync on"
  "new, --renderer accelerated (llvmpipe), vsync off|$new||--renderer accelerated --vsync off"
  "new, window surface as SDL draws it by default (through OpenGL: llvmpipe)|$new|SDL_FRAMEBUFFER_ACCELERATION=1|--renderer software"
)
echo "FM emulator alone, one second of the song: $(fm_alone) ms CPU (load $(load))"
for part in ${PARTS:-show viewer}; do
  for entry in "${runs[@]}"; do
    IFS='|' read -r name build env opts <<<"$entry"
    [[ "$name" =~ ${ONLY:-.} ]] || continue
    at_load=$(load)
    start_x
    # A few seconds past the measured ones; the run is ended by SIGTERM.
    if [ "$part" = show ]; then
      limit=$((seconds + 3))
      keys=()
      from=0
      span=$seconds
    else
      limit=$((viewer_to + 3))
      keys=(--demo)
      from=$viewer_from
      span=$((viewer_to - viewer_from))
    fi
    # shellcheck disable=SC2086
    env DISPLAY=":$display" SDL_AUDIODRIVER=dummy VELLUMAR_AV_REPORT=1 $env \
      "$build/vellumar" --scale 3 --time-limit "$limit" "${keys[@]}" $opts >/dev/null 2>errors.txt &
    program=$!
    sleep "$from"
    p0=$(cpu_of "$program")
    x0=$(cpu_of "$xpid")
    t0=$(date +%s.%N)
    sleep "$span"
    p1=$(cpu_of "$program" 2>/dev/null || echo "$p0")
    x1=$(cpu_of "$xpid")
    t1=$(date +%s.%N)
    kill -TERM "$program" 2>/dev/null || true
    wait "$program" || true
    stop_x
    NAME="$name" python3 -c "
import os
wall = $t1 - $t0
p, x = ($p1 - $p0) * 1000 / wall, ($x1 - $x0) * 1000 / wall
print(f'$part, {os.environ[\"NAME\"]}: program {p:.1f} ms CPU per second, X server {x:.1f} ms, together {p + x:.1f} ms (load $at_load)')"
    sed -n 's/^vellumar: \(a\/v: .*\)/    \1/p; s/^vellumar: \(first picture .*\)/    \1/p; s/^vellumar: \(drawing with .*\)/    \1/p' errors.txt
  done
  echo "FM emulator alone, one second of the song: $(fm_alone) ms CPU (load $(load))"
done
