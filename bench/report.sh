#!/usr/bin/env bash
# The performance report: everything measured in one run, side by side, and
# written into bench/README.md between its report markers.
#
#   bench/report.sh [BUILD_DIR] [SHOW_SECONDS]     (default: build, 60)
#
# Needs a build with benchmarks (-DVELLUMAR_BENCH=ON, the default), a
# RelWithDebInfo or Release build for meaningful numbers, and for the window
# row xvfb-run. Run it on a quiet machine: the figures are wall-clock
# speeds and CPU times of single runs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
seconds="${2:-60}"
readme="$top/bench/README.md"
bin="$build/vellumar"
for f in "$bin" "$build/music_bench" "$build/gfx_bench" "$build/particles_bench"; do
  [ -x "$f" ] || { echo "no $f: build first (cmake --build $build)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/assets/vellumar.nfo" "$work/" 2>/dev/null || true

# Benchmarks as JSON (the CSV reporter refuses counters that not every run
# has); prints "name real_time unit" per benchmark.
bench() {
  local exe="$1"
  shift
  "$exe" --benchmark_format=json "$@" 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    print(b["name"], b["real_time"], b["time_unit"])'
}

# --- 1. Headless show speed against the FM emulator alone -------------------------
# Prints the wall seconds of the fastest of three headless runs of the show
# with the given options: on a shared machine a single run of a fraction of
# a second can lose half its speed to a neighbour.
fastest() {
  local best="" start end rc
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    rc=0
    (cd "$work" && "$bin" --headless --time-limit "$seconds" "$@" >/dev/null 2>&1) || rc=$?
    end=$(date +%s.%N)
    [ "$rc" -eq 124 ] || { echo "vellumar ended with $rc, not 124 (the time limit)" >&2; exit 1; }
    best=$(python3 -c "w = $end - $start; print(f'{min(w, ${best:-w}):.3f}')")
  done
  echo "$best"
}
# Without output the FM chip synthesises nothing (no one takes its samples);
# with a WAV file it renders every sample.
show_wall=$(fastest)
show_speed=$(python3 -c "print(f'{$seconds / $show_wall:.1f}')")
wav_wall=$(fastest --wav "$work/show.wav")
wav_speed=$(python3 -c "print(f'{$seconds / $wav_wall:.1f}')")
fm_ms=$(bench "$build/music_bench" --benchmark_filter=BM_AdPlugNukedAloneSecond | awk '{print $2}')
fm_speed=$(python3 -c "print(f'{1000 / $fm_ms:.1f}')")
fm_ms=$(python3 -c "print(f'{$fm_ms:.2f}')")

# --- 2. Window CPU per second of show ------------------------------------------------
# One row per way of scaling:
# "mode|program ms|ratio|X server ms|FM alone ms|FM in real time ms|ratio to it".
window_rows=()
if command -v Xvfb >/dev/null 2>&1; then
  out=$("$top/bench/window-cpu.sh" "$build" 30 2>/dev/null || true)
  while IFS= read -r row; do window_rows+=("$row"); done < <(echo "$out" | sed -n \
    's/^window at scale 3, \([a-z]*\) scaling, .*: \([0-9.]*\) ms of CPU per second of show (x\([0-9.]*\) .*X server \([0-9.]*\) ms; FM emulator alone \([0-9.]*\) ms.*in real time \([0-9.]*\) ms (x\([0-9.]*\);.*$/\1|\2|\3|\4|\5|\6|\7/p')
fi
window_table=""
# The cost with the song playing, from a run's own line: "; with the song
# playing (...): N ms (ratios)".
song_of() {
  echo "${out:-}" | sed -n "s/^window at scale 3, $1, with the song playing (from \([0-9]*\) s to the end): \([0-9.]*\) ms of CPU per second (\(.*\))$/; with the song playing (from \1 s on): \2 ms (\3)/p"
}
# What each run with sound cost, and the FM emulator beside it, by run
# ("accelerated", "software-awake", ...): the silent rows are set against them.
declare -A with_sound fm_of rt_of
for row in "${window_rows[@]}"; do
  IFS='|' read -r mode ms ratio server fm rt rt_ratio <<<"$row"
  with_sound[$mode]=$ms fm_of[$mode]=$fm rt_of[$mode]=$rt
  # The picture against its sound in the same run.
  av=$(echo "$out" | sed -n "s/^window at scale 3, ${mode} scaling, a\/v: picture minus sound over \([0-9]*\) frames: .*median \([-0-9.]*\) ms, 99% \([-0-9.]*\) ms, max \([-0-9.]*\) ms; \([0-9.]*\)% within one frame.*; \([0-9]*\) underruns$/; picture minus sound over \1 frames: median \2 ms, 99 % \3 ms, max \4 ms, \5 % within one frame, \6 underruns/p")
  song=$(song_of "$mode scaling")
  case "$mode" in
    accelerated) how="SDL's accelerated renderer (\`--renderer accelerated\`, on Mesa's llvmpipe here)" ;;
    *) how="the program's scaling into SDL's window surface (the default here)" ;;
  esac
  window_table+="| Window under Xvfb at scale 3, ${how}, 30 s of show | **${ms}** ms of CPU per second of show (X server: ${server} ms)${song}${av} | FM emulator alone, measured before and after: ${fm} ms per second of sound (x${ratio}); making its sound in real time: ${rt} ms (x${rt_ratio}) |"$'\n'
done
# How a way of scaling is named in the rows below.
scaling_named() {
  case "$1" in
    accelerated) echo "SDL's accelerated renderer on llvmpipe" ;;
    *) echo "the program's scaling into the window surface" ;;
  esac
}
# The same on a core kept awake: "mode|program ms|ratio|X server ms|FM alone ms".
while IFS='|' read -r mode ms ratio server fm; do
  [ -n "$mode" ] || continue
  with_sound[$mode-awake]=$ms fm_of[$mode-awake]=$fm
  song=$(song_of "$mode scaling on a core kept awake")
  how=$(scaling_named "$mode")
  window_table+="| Window under Xvfb at scale 3, ${how}, on a core kept awake (program and FM emulator pinned to one CPU beside a busy loop of the lowest priority), 30 s of show | **${ms}** ms of CPU per second of show (X server: ${server} ms)${song} | FM emulator alone on that core: ${fm} ms per second of sound (x${ratio}) |"$'\n'
done < <(echo "${out:-}" | sed -n \
  's/^window at scale 3, \([a-z]*\) scaling on a core kept awake, .*: \([0-9.]*\) ms of CPU per second of show (x\([0-9.]*\) .*X server \([0-9.]*\) ms; FM emulator alone \([0-9.]*\) ms.*$/\1|\2|\3|\4|\5/p')
# Without a sound device: "mode|awake or not|program ms|X server ms".
while IFS='|' read -r mode awake ms server; do
  [ -n "$mode" ] || continue
  run=$mode${awake:+-awake}
  song=$(echo "${out:-}" | sed -n "s/^window at scale 3, ${mode} scaling${awake}, without a sound device, with the song playing (from \([0-9]*\) s to the end): \([0-9.]*\) ms of CPU per second$/; with the song playing (from \1 s on): \2 ms/p")
  how=$(scaling_named "$mode")
  against="–"
  if [ -n "${with_sound[$run]:-}" ]; then
    against=$(python3 -c "
sound = ${with_sound[$run]} - $ms
line = f'the same run with sound: ${with_sound[$run]} ms, so the sound costs {sound:.2f} ms of it; the FM emulator alone: ${fm_of[$run]} ms'
rt = '${rt_of[$run]:-}'
print(line + (f' (in real time: {rt} ms)' if rt else ''))")
  fi
  window_table+="| Window under Xvfb at scale 3, ${how}${awake:+,}${awake}, without a sound device (the FM chip makes no samples: the picture, the keys and the pacing alone), 30 s of show | **${ms}** ms of CPU per second of show (X server: ${server} ms)${song} | ${against} |"$'\n'
done < <(echo "${out:-}" | sed -n \
  's/^window at scale 3, \([a-z]*\) scaling\( on a core kept awake\)\{0,1\}, without a sound device, [0-9]* s of show in [0-9.]* s: \([0-9.]*\) ms of CPU per second of show; X server \([0-9.]*\) ms$/\1|\2|\3|\4/p')
# The viewer scrolling: "mode|from|to|program ms|X server ms".
while IFS='|' read -r mode from to ms server; do
  [ -n "$mode" ] || continue
  how=$(scaling_named "$mode")
  window_table+="| Window under Xvfb at scale 3, ${how}: the NFO viewer scrolling (${from} s to ${to} s of the built-in demo) | **${ms}** ms of CPU per second (X server: ${server} ms) | – (the FM chip is asleep: the music has faded out) |"$'\n'
done < <(echo "${out:-}" | sed -n \
  's/^window at scale 3, \([a-z]*\) scaling, the viewer scrolling (\([0-9]*\) s to \([0-9]*\) s of the demo): \([0-9.]*\) ms of CPU per second; X server \([0-9.]*\) ms$/\1|\2|\3|\4|\5/p')
[ -n "$window_table" ] || window_table="| Window | not measured (no Xvfb) | – |"$'\n'

# --- 3. Per-frame costs against a plain page copy -------------------------------------
{
  bench "$build/gfx_bench"
  bench "$build/particles_bench"
  [ -x "$build/scanout_bench" ] && bench "$build/scanout_bench"
  [ -x "$build/window_scale_bench" ] && bench "$build/window_scale_bench" --benchmark_filter=/3
} > "$work/frames.txt"

# --- 4. Recording speed ------------------------------------------------------------------
record="not measured"
if [ -x "$top/bench/record-speed.sh" ]; then
  record=$("$top/bench/record-speed.sh" "$build" 30 2>&1 || true)
fi

# --- The table ------------------------------------------------------------------------------
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
cores=$(nproc)
when=$(date -u +%Y-%m-%d)
python3 - "$work/frames.txt" > "$work/section.md" <<PY
import sys
rows = {}
for line in open(sys.argv[1]):
    name, t, unit = line.split()
    ns = float(t) * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]
    rows.setdefault(name, ns)  # BM_Memcpy64000 is in two programs: the first wins
base = rows.get("BM_CopyPage")
print("Measured $when on: $cpu_model, $cores cores (\`nproc\`); build \`$(basename "$build")\`.")
print()
print("| What | Measured | Against |")
print("|---|---|---|")
print("| Headless show, no output ($seconds s of virtual time in $show_wall s, best of 3) | **$show_speed** virtual s per wall s "
      "| FM emulator alone (Nuked OPL3, \`BM_AdPlugNukedAloneSecond\`): $fm_speed s of sound per wall s |")
print("| Headless show with its sound written (\`--wav\`; $seconds s in $wav_wall s, best of 3) | **$wav_speed** virtual s per wall s "
      "| FM emulator alone: $fm_speed s of sound per wall s |")
print("""${window_table}""".rstrip("\n"))
labels = [
    ("BM_CopyPage", "CopyPage: one page to the screen (the plain page copy)"),
    ("BM_Memcpy64000", "memcpy of 64,000 bytes on the host"),
    ("BM_RenderPlasmaFrame", "RenderPlasmaFrame: plasma with the text page over it"),
    ("BM_DrawBarFrame", "DrawBarFrame: plasma, nine bars and letters, retrace, copy"),
    ("BM_StepParticles64InFlight", "StepParticles with 64 particles in flight"),
    ("BM_SpawnLineWithoutFrames", "a whole line of particles spawned (18 characters, no bar frames)"),
    ("BM_ScanOutMode13h", "scan-out of a mode 13h frame (320x200 indexed)"),
    ("BM_ScanOutText", "scan-out of a text frame (720x400 DAC indices)"),
    ("BM_SharpScaleGraphics/3/1", "the window's CPU scaling of a mode 13h frame to 960x720"),
    ("BM_SharpScaleGraphics/3/0", "the same with only the vector instructions of every x86-64 (SSE2)"),
    ("BM_SharpScaleText/3/1", "the window's CPU scaling of a text frame to 960x720"),
    ("BM_SharpScaleText/3/0", "the same with only the vector instructions of every x86-64 (SSE2)"),
]
for name, label in labels:
    if name not in rows:
        continue
    ns = rows[name]
    shown = f"{ns / 1e6:.2f} ms" if ns >= 1e6 else f"{ns / 1e3:.2f} µs"
    ratio = f"x{ns / base:.2f} of CopyPage" if base else "–"
    print(f"| {label} | **{shown}** | {ratio} |")
print()
print("Recording speed (\`bench/record-speed.sh\`, 30 s of the show):")
print()
print("\`\`\`")
print("""$record""")
print("\`\`\`")
PY

python3 - "$readme" "$work/section.md" <<'PY'
import sys
readme, section = sys.argv[1], open(sys.argv[2]).read()
begin, end = "<!-- report:begin -->", "<!-- report:end -->"
text = open(readme).read()
a, b = text.index(begin) + len(begin), text.index(end)
open(readme, "w").write(text[:a] + "\n" + section + text[b:])
PY
cat "$work/section.md"
echo "written into $readme"
