#!/usr/bin/env bash
# Chooses the encoder settings of --record from measurements: the same 30 s of
# the show (title, plasma, bars, lines: the hardest part to encode) recorded
# losslessly by the program at 1280x960, then
#  - encoded by FFmpeg's own x264 at each preset, tune, CRF and a few
#    parameters beyond the preset, with 4 threads: the encoder's speed (video
#    s per wall s), the cores it kept busy, its peak memory, the size, and
#    SSIM against the lossless recording on the Y'CbCr planes the encoder
#    codes (as x264 measures itself; a comparison in RGB would measure the
#    player's chroma upsampling as much as the encoder);
#  - every third frame (the lossless codecs code each frame alone) coded by
#    each lossless codec Matroska takes, with 4 threads: CPU per frame and
#    size per frame (reading the raw frames costs the first row's CPU);
#  - then the program's own recordings with its settings, end to end: 30 s of
#    the show and the whole built-in demo to .mp4 and .mkv, wall time, CPU,
#    peak memory, size, and SSIM of the .mp4 against the lossless frames.
#
#   bench/record-settings.sh [BUILD_DIR] [SECONDS]     (default: build, 30)
#   VELLUMAR_BENCH_PARTS="x264 lossless program" (the default: all three)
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

parts="${VELLUMAR_BENCH_PARTS:-x264 lossless program}"
has() { [[ " $parts " == *" $1 "* ]]; }

if has x264; then
printf '%-10s %-10s %4s %-34s %7s %6s %5s %7s %8s\n' preset tune crf "x264 parameters" "speed" cores \
  "MiB" "KiB/s" "SSIM"
encode() { # PRESET TUNE CRF [X264_PARAMS]
  local tune=() params=()
  [ "$2" != - ] && tune=(-tune "$2")
  [ -n "${4:-}" ] && params=(-x264-params "$4")
  local out="e.mp4" t
  t=$( { /usr/bin/time -f "%e %U %S %M" ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s $size \
    -r $rate -i ref.yuv -c:v libx264 -preset "$1" "${tune[@]}" -crf "$3" "${params[@]}" -threads 4 \
    -g 140 -f mp4 "$out"; } 2>&1 | tail -n 1)
  read -r wall user sys rss <<<"$t"
  printf '%-10s %-10s %4s %-34s %6.1fx %6.2f %5d %7d %8s\n' "$1" "$2" "$3" "${4:--}" \
    "$(echo "$seconds / $wall" | bc -l)" "$(echo "($user + $sys) / $wall" | bc -l)" $((rss / 1024)) \
    $(($(stat -c %s "$out") / 1024 / seconds)) "$(yuv_ssim "$out")"
}
for preset in ultrafast superfast veryfast; do encode $preset - 20; done
for tune in animation stillimage; do encode ultrafast $tune 20; done
for crf in 16 23 26 28; do encode ultrafast - $crf; done
for crf in 23 26; do encode ultrafast animation $crf; done
encode ultrafast - 20 sliced-threads=1
encode ultrafast - 26 sliced-threads=1
encode ultrafast - 26 sync-lookahead=0
encode ultrafast - 26 keyint=700:min-keyint=70
encode ultrafast - 26 deblock=1,1
encode ultrafast - 26 aq-mode=1
echo "(x264 through FFmpeg, 4 threads, $frames frames of ${seconds} s at $size, $(nproc) cores)"
fi

if has lossless; then
echo
# Every third frame as packed BGR0 (the codecs below code each frame alone).
ffmpeg -v error -y -i ref.mkv -an -vf "select=not(mod(n\,3))" -fps_mode passthrough -f rawvideo \
  -pix_fmt bgr0 ref3.bgr0
rm -f ref.yuv.lossless
n3=$(($(stat -c %s ref3.bgr0) / (1280 * 960 * 4)))
printf '%-44s %8s %9s %11s %6s\n' "lossless codec (4 threads)" "wall s" "CPU ms/fr" "KiB/frame" "MiB"
lossless() { # NAME FFMPEG_ARGS...
  local name="$1" t
  shift
  t=$( { /usr/bin/time -f "%e %U %S %M" ffmpeg -v error -y -f rawvideo -pix_fmt bgr0 -s $size \
    -r 70 -i ref3.bgr0 "$@" l.mkv; } 2>&1 | tail -n 1)
  read -r wall user sys rss <<<"$t"
  local kib=0
  [ -f l.mkv ] && kib=$(echo "$(stat -c %s l.mkv) / 1024 / $n3" | bc -l)
  printf '%-44s %8.2f %9.2f %11.1f %6d\n' "$name" "$wall" "$(echo "($user + $sys) * 1000 / $n3" | bc -l)" \
    "$kib" $((rss / 1024))
  rm -f l.mkv
}
lossless "(reading the frames alone)" -c:v rawvideo -f null
lossless "FFV1, bgr0, 16 slices (the one before)" -c:v ffv1 -level 3 -slices 16 -threads 4
lossless "FFV1, bgr0, 16 slices, large context" -c:v ffv1 -level 3 -slices 16 -context 1 -threads 4
lossless "FFV1, bgr0, 4 slices" -c:v ffv1 -level 3 -slices 4 -threads 4
lossless "MagicYUV, gbrp, median" -c:v magicyuv -pix_fmt gbrp -pred median -threads 4
lossless "MagicYUV, gbrp, left" -c:v magicyuv -pix_fmt gbrp -pred left -threads 4
lossless "Ut Video, gbrp, median" -c:v utvideo -pix_fmt gbrp -pred median -threads 4
lossless "Ut Video, gbrp, left" -c:v utvideo -pix_fmt gbrp -pred left -threads 4
lossless "FFVHuff, bgr0, left" -c:v ffvhuff -threads 4
lossless "x264 RGB lossless, ultrafast" -c:v libx264rgb -qp 0 -preset ultrafast -threads 4
rm -f ref3.bgr0 l.mkv
echo "($n3 frames, every third of the lossless recording, at $size)"
fi

if ! has program; then exit 0; fi

echo
echo "The program's own recordings at $size (load average: $(cut -d' ' -f1-3 /proc/loadavg)):"
record() { # NAME FILE [TIME_LIMIT]
  local name="$1" file="$2" limit=() t
  [ -n "${3:-}" ] && limit=(--time-limit "$3")
  t=$( { /usr/bin/time -f "%e %U %S %M" sh -c 'f=$1; shift; exec "$0" --headless --demo "$@" \
    --record "$f" >/dev/null 2>&1' "$bin" "$file" "${limit[@]}" || true; } 2>&1 | tail -n 1)
  read -r wall user sys rss <<<"$t"
  local video
  video=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  line=$(printf '%-22s %6.2f s of video in %6.2f s wall (%5.1fx), %6.1f CPU s (%4.2f cores), %4d MiB, %6d KiB/s' \
    "$name" "$video" "$wall" "$(echo "$video / $wall" | bc -l)" "$(echo "$user + $sys" | bc -l)" \
    "$(echo "($user + $sys) / $wall" | bc -l)" $((rss / 1024)) \
    "$(echo "$(stat -c %s "$file") / 1024 / $video" | bc)")
  [[ "$file" == *.mp4 && -n "${3:-}" ]] && line="$line, SSIM $(yuv_ssim "$file")"
  echo "$line"
}
record "30 s of the show .mp4" show.mp4 "$seconds"
record "30 s of the show .mkv" show.mkv "$seconds"
record "the whole demo .mp4" demo.mp4
record "the whole demo .mkv" demo.mkv
echo "(--record-threads 4, the default; $(nproc) cores)"
