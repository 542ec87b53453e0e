#!/usr/bin/env bash
# Chooses the H.264 settings of --record from measurements: the same 30 s of
# the show (title, plasma, bars, lines: the hardest part to encode) recorded
# losslessly by the program at 1280x960, then encoded by FFmpeg's own x264 at
# each preset, tune and CRF with 4 threads. For each: the encoder's speed
# (video s per wall s), the cores it kept busy, its peak memory, the size,
# and SSIM against the lossless recording on the Y'CbCr planes the encoder
# codes (as x264 measures itself; a comparison in RGB would measure the
# player's chroma upsampling as much as the encoder). Then the program's
# own recordings with its settings, end to end, against the same frames.
#
#   bench/record-settings.sh [BUILD_DIR] [SECONDS]     (default: build, 30)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
seconds="${2:-30}"
bin="$build/vellumar"
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/assets/vellumar.nfo" "$work/"
cd "$work"
size=1280x960
rate=125875/1796

"$bin" --headless --demo --time-limit "$seconds" --record ref.mkv >/dev/null 2>&1 || [ $? -eq 124 ]
# The lossless frames as limited-range BT.709 4:2:0, what the encoder is fed.
ffmpeg -v error -i ref.mkv -an -fps_mode passthrough \
  -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -f rawvideo ref.yuv
frames=$(($(stat -c %s ref.yuv) / (1280 * 960 * 3 / 2)))

# Frame by frame, whatever the time stamps.
ssim() { # FILE FILTER_FOR_FILE FILTER_FOR_REFERENCE REFERENCE_INPUT...
  local file=$1 fa=$2 fb=$3
  shift 3
  ffmpeg -v info -i "$file" "$@" -lavfi \
    "[0:v]${fa}settb=1/70,setpts=N[a];[1:v]${fb}settb=1/70,setpts=N[b];[a][b]ssim" -f null - 2>&1 |
    grep -o 'All:[0-9.]*' | cut -d: -f2
}
yuv_ssim() { ssim "$1" "" "" -f rawvideo -pix_fmt yuv420p -s $size -i ref.yuv; }

printf '%-10s %-10s %4s %9s %6s %8s %9s %8s\n' preset tune crf "speed" cores "MiB" "KiB/s" "SSIM"
encode() { # PRESET TUNE CRF
  local tune=()
  [ "$2" != - ] && tune=(-tune "$2")
  local out="e.mp4" t
  t=$( { /usr/bin/time -f "%e %U %S %M" ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s $size \
    -r $rate -i ref.yuv -c:v libx264 -preset "$1" "${tune[@]}" -crf "$3" -threads 4 -g 140 \
    -f mp4 "$out"; } 2>&1 | tail -n 1)
  read -r wall user sys rss <<<"$t"
  printf '%-10s %-10s %4s %8.1fx %6.2f %8d %9d %8s\n' "$1" "$2" "$3" \
    "$(echo "$seconds / $wall" | bc -l)" "$(echo "($user + $sys) / $wall" | bc -l)" $((rss / 1024)) \
    $(($(stat -c %s "$out") / 1024 / seconds)) "$(yuv_ssim "$out")"
}
for preset in ultrafast superfast veryfast faster; do encode $preset - 18; done
for tune in animation stillimage film; do encode ultrafast $tune 18; done
encode superfast animation 18
for crf in 16 20 23; do encode ultrafast - $crf; done
for crf in 16 20 23; do encode ultrafast animation $crf; done
for crf in 20 23; do encode superfast - $crf; done
echo "(x264 through FFmpeg, 4 threads, $frames frames of ${seconds} s at $size, $(nproc) cores)"

echo
echo "The program's own recordings ($seconds s of the show at $size):"
for file in show.mp4 show.mkv; do
  t=$( { /usr/bin/time -f "%e %U %S %M" sh -c 'exec "$0" --headless --demo --time-limit "$1" \
    --record "$2" >/dev/null 2>&1' "$bin" "$seconds" "$file" || true; } 2>&1 | tail -n 1)
  read -r wall user sys rss <<<"$t"
  line=$(printf '%-9s %8.1fx real time %6.2f cores %6d MiB %8d KiB/s' "$file" \
    "$(echo "$seconds / $wall" | bc -l)" "$(echo "($user + $sys) / $wall" | bc -l)" $((rss / 1024)) \
    $(($(stat -c %s "$file") / 1024 / seconds)))
  [ "$file" = show.mp4 ] && line="$line  SSIM $(yuv_ssim "$file")"
  echo "$line"
done
