#!/usr/bin/env bash
# The window's run ends cleanly however its display goes, each on a private
# X server (Xvfb), the dummy audio driver, a WAV and an MP4 being written:
# - the X server killed: exit status 1, "the display connection was lost",
#   and both files whole (the WAV's header matches its size, the MP4 has its
#   index and a duration);
# - the client's connection killed by another client (xdotool windowkill,
#   as xkill does): the same;
# - the window destroyed by another client (xdotool windowclose): the same
#   (SDL has no word for it: the display server's next answer is an error,
#   on which Xlib ends the process like on a lost connection).
# (Xlib's answer to each is exit() on the spot; the program finishes its
# files inside that exit, where they were left with a WAV whose header said
# 0 bytes and an MP4 without its index.)
#
#   tests/host/window_display_test.sh VELLUMAR_BINARY
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

# Empty when $1 is a whole WAV file, else what is wrong.
wav_problem() {
  python3 - "$1" <<'PY'
import os, struct, sys
b = open(sys.argv[1], "rb").read()
if len(b) < 44 or b[:4] != b"RIFF" or b[36:40] != b"data":
    print("no WAV header"); sys.exit()
riff, data = struct.unpack_from("<I", b, 4)[0], struct.unpack_from("<I", b, 40)[0]
if riff != len(b) - 8 or data != len(b) - 44:
    print(f"the header says {data} bytes of sound, the file has {len(b) - 44}")
elif data == 0:
    print("no sound")
PY
}

failed=0
for how in server windowkill windowclose; do
  exec 3> display.txt
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "xvfb-$how.txt" 2>&1 &
  xvfb=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
  export DISPLAY=":$(cat display.txt)"
  SDL_AUDIODRIVER=dummy timeout 120 "$bin" --time-limit 60 --wav "sound-$how.wav" \
    --record "video-$how.mp4" > "out-$how.txt" 2> "err-$how.txt" &
  pid=$!
  window=$(timeout 60 xdotool search --sync --name '^vellumar$' | head -n 1)
  sleep 2  # sound and pictures on their way into the files
  case "$how" in
    server) kill "$xvfb" ;;
    windowkill | windowclose) xdotool "$how" "$window" ;;
  esac
  set +e
  wait "$pid"
  status=$?
  set -e
  kill "$xvfb" 2> /dev/null || true
  wait "$xvfb" 2> /dev/null || true
  unset DISPLAY

  expected=1
  problem=""
  [ "$status" = "$expected" ] || problem="exit status $status, expected $expected"
  if [ "$expected" = 1 ] && ! grep -q "the display connection was lost" "err-$how.txt"; then
    problem="$problem; no message about the lost display"
  fi
  wav="$(wav_problem "sound-$how.wav")"
  [ -z "$wav" ] || problem="$problem; WAV: $wav"
  duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "video-$how.mp4" 2>&1 || true)"
  python3 -c "import sys; sys.exit(0 if float('$duration' or 0) > 0 else 1)" 2> /dev/null ||
    problem="$problem; MP4: duration \"$duration\""
  if grep -q -e "Sanitizer" -e "runtime error:" "err-$how.txt"; then
    problem="$problem; sanitizer report"
  fi
  if [ -n "$problem" ]; then
    echo "$how: ${problem#; }"
    cat "err-$how.txt"
    failed=1
  else
    echo "window: display ending '$how': status $status, WAV and MP4 (${duration} s) whole"
  fi
done
exit "$failed"
