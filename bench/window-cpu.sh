#!/usr/bin/env bash
# CPU cost of the show in a real window (under Xvfb, dummy audio), per second
# of show, next to what the FM emulator alone costs for the same second of
# sound. Measured both ways the window can draw: SDL's accelerated
# renderer (--renderer accelerated; here Mesa's software OpenGL) and the
# program's own scaling into SDL's window surface (--renderer software; the
# default without a GPU). The X server's own CPU time is given beside the
# program's. (bench/window-compare.sh sets a build beside another.)
# The same runs measure how far each picture is from its sound
# (VELLUMAR_AV_REPORT), and the cost per second with the song playing
# alone (from 6 s on; the song starts 4.6 s into the show, and the window's
# FM chip synthesises the silence before it as it is heard).
# The FM emulator is measured right before and right after each window run
# (each the median of three) and the two averaged: on a shared machine the
# speed of a core drifts. It
# is measured twice: as fast as it can go, and making its sound in real time
# as the window does (5 ms at a time, sleeping in between), which on a host
# whose cores slow down while idle costs more CPU for the same sound.
# Then both ways again on a core kept awake: the program (and the FM
# emulator measured beside it) pinned to one CPU that a busy loop of the
# lowest priority (SCHED_IDLE: it runs only when nothing else wants that
# CPU) keeps from idling. That is the window's cost on a host whose cores
# do not slow down while they wait, next to the FM emulator at the same
# speed.
# Then the same four runs without a sound device (SDL_AUDIODRIVER names no
# driver, so the window opens none and runs in silence): the FM chip makes
# no samples, and what is left is the cost of the picture, the keyboard and
# the pacing; the run with sound minus this one is the sound's cost inside
# the window, to set beside the FM emulator alone.
# Last, the NFO viewer: the built-in demo in the window, both ways of
# scaling, and the CPU per second while the viewer scrolls through the file
# and back (66 s to 81 s of the demo; the music has ended by 58 s, and the
# window's FM chip, which synthesises a rest for its first 6 s, is asleep
# by then).
# Usage: bench/window-cpu.sh [BUILD_DIR] [SECONDS] [SCALE]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
seconds="${2:-30}"
scale="${3:-3}"
work="$(mktemp -d)"
xpid=""
keeper=""
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; [ -n "$keeper" ] && kill "$keeper" 2>/dev/null; rm -rf "$work"' EXIT
cp "$top/assets/vellumar.nfo" "$work/" 2>/dev/null || true
cd "$work"

# Commands run through $pin: nothing, or pinned to the CPU kept awake.
pin=()
# CPU ms of the FM emulator alone for one second of the song: benchmark $1,
# the median of three runs (one run alone moves by a third here).
fm_alone() {
  "${pin[@]}" "$build/music_bench" --benchmark_filter="$1" --benchmark_format=csv \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk -F, -v name="$1" 'index($1, name) && $1 ~ /_median"?$/ {print $4}'
}
# CPU seconds a process has used so far.
cpu_of() {
  python3 -c "
import os, sys
f = open('/proc/$1/stat').read().rsplit(')', 1)[1].split()
print((int(f[11]) + int(f[12])) / os.sysconf('SC_CLK_TCK'))"
}

awake_cpu=$(($(nproc) - 1))
song_from=6
for run in accelerated software accelerated-awake software-awake accelerated-silent software-silent accelerated-awake-silent software-awake-silent; do
  mode=${run%%-*}
  where=""
  pin=()
  audio=dummy
  silent=""
  if [ "${run%-silent}" != "$run" ]; then
    audio=none
    silent=", without a sound device"
  fi
  if [ "${run#*-awake}" != "$run" ]; then
    command -v chrt >/dev/null && command -v taskset >/dev/null || continue
    where=" on a core kept awake"
    pin=(taskset -c "$awake_cpu")
    taskset -c "$awake_cpu" chrt --idle 0 sh -c 'while :; do :; done' &
    keeper=$!
  fi
  # An X server of our own, so that its CPU time can be read.
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  before=$([ -z "$silent" ] && fm_alone BM_AdPlugNukedAloneSecond || echo 0)
  before_rt=$([ -z "$where$silent" ] && fm_alone BM_AdPlugNukedRealTimeSecond || echo 0)
  x0=$(cpu_of "$xpid")
  DISPLAY=":$display" SDL_AUDIODRIVER=$audio VELLUMAR_AV_REPORT=1 \
    /usr/bin/time -f "%U %S %e" -o program.txt "${pin[@]}" "$build/vellumar" --renderer "$mode" --scale "$scale" --time-limit "$seconds" \
    >/dev/null 2>errors.txt &
  timer=$!
  # The song starts 4.6 s into the show; what the program has used by 6 s
  # after its start is taken off for the cost with the song playing.
  sleep "$song_from"
  at_song=$(cpu_of "$(pgrep -P "$timer" | head -n 1)" 2>/dev/null || echo "")
  wait "$timer" || true
  x1=$(cpu_of "$xpid")
  after=$([ -z "$silent" ] && fm_alone BM_AdPlugNukedAloneSecond || echo 0)
  after_rt=$([ -z "$where$silent" ] && fm_alone BM_AdPlugNukedRealTimeSecond || echo 0)
  if [ -n "$keeper" ]; then
    kill "$keeper"
    wait "$keeper" 2>/dev/null || true
    keeper=""
  fi
  kill "$xpid"
  wait "$xpid" 2>/dev/null || true
  xpid=""
  if grep -q "cannot scale" errors.txt; then
    echo "window at scale ${scale}, ${mode} scaling${where}: not available here"
    continue
  fi
  read -r user sys wall < <(tail -n 1 program.txt)
  if [ -n "$silent" ]; then
    python3 - <<PY
print(f"window at scale $scale, $mode scaling${where}${silent}, $seconds s of show in $wall s: "
      f"{($user + $sys) * 1000 / $seconds:.2f} ms of CPU per second of show; "
      f"X server {($x1 - $x0) * 1000 / $seconds:.2f} ms")
at_song = "$at_song"
if at_song and $wall > $song_from:
    print(f"window at scale $scale, $mode scaling${where}${silent}, with the song playing "
          f"(from {$song_from} s to the end): {($user + $sys - float(at_song)) * 1000 / ($wall - $song_from):.2f} ms of CPU per second")
PY
    continue
  fi
  python3 - <<PY
show = ($user + $sys) * 1000 / $seconds
server = ($x1 - $x0) * 1000 / $seconds
fm = ($before + $after) / 2
rt = ($before_rt + $after_rt) / 2
line = (f"window at scale $scale, $mode scaling${where}, $seconds s of show in $wall s: "
        f"{show:.2f} ms of CPU per second of show (x{show / fm:.2f} of the FM emulator); "
        f"X server {server:.2f} ms; FM emulator alone {fm:.2f} ms ($before before, $after after)")
if rt > 0:
    line += f"; in real time {rt:.2f} ms (x{show / rt:.2f}; $before_rt before, $after_rt after)"
print(line)
at_song = "$at_song"
if at_song and $wall > $song_from:
    song = ($user + $sys - float(at_song)) * 1000 / ($wall - $song_from)
    line = (f"window at scale $scale, $mode scaling${where}, with the song playing "
            f"(from {$song_from} s to the end): {song:.2f} ms of CPU per second (x{song / fm:.2f} of the FM emulator")
    if rt > 0:
        line += f"; x{song / rt:.2f} in real time"
    print(line + ")")
PY
  # How far the picture and the sound were apart, from the same run.
  sed -n "s/^vellumar: a\/v: /window at scale ${scale}, ${mode} scaling${where}, a\/v: /p" errors.txt
done

viewer_from=66
viewer_to=81
for mode in accelerated software; do
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  DISPLAY=":$display" SDL_AUDIODRIVER=dummy \
    "$build/vellumar" --renderer "$mode" --scale "$scale" --demo --time-limit $((viewer_to + 1)) >/dev/null 2>errors.txt &
  program=$!
  sleep "$viewer_from"
  p0=$(cpu_of "$program" 2>/dev/null || echo "")
  x0=$(cpu_of "$xpid")
  t0=$(date +%s.%N)
  sleep $((viewer_to - viewer_from))
  p1=$(cpu_of "$program" 2>/dev/null || echo "")
  x1=$(cpu_of "$xpid")
  t1=$(date +%s.%N)
  wait "$program" || true
  kill "$xpid"
  wait "$xpid" 2>/dev/null || true
  xpid=""
  if grep -q "cannot scale" errors.txt || [ -z "$p0" ] || [ -z "$p1" ]; then
    echo "window at scale ${scale}, ${mode} scaling, the viewer scrolling: not available here"
    continue
  fi
  python3 -c "
wall = $t1 - $t0
print(f'window at scale $scale, $mode scaling, the viewer scrolling ({$viewer_from} s to {$viewer_to} s of the demo): '
      f'{($p1 - $p0) * 1000 / wall:.2f} ms of CPU per second; X server {($x1 - $x0) * 1000 / wall:.2f} ms')"
done
