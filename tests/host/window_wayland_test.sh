#!/usr/bin/env bash
# The window on Wayland: sway on its headless backend (a wl_seat, without
# input devices; pixman draws, no GPU) and SDL's Wayland video driver. The
# program opens its window there, draws (with OpenGL in software, as SDL's
# window surface on Wayland is made through a renderer), shows pictures in
# time with the sound, and ends by its time limit (status 124).
# sway refuses to run as root: as root, sway and the program run as nobody,
# the program copied into a scratch folder that nobody can read.
#
#   tests/host/window_wayland_test.sh VELLUMAR_BINARY
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

as=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  cp "$bin" "$work/vellumar"
  chmod 755 "$work/vellumar"
  bin="$work/vellumar"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  mkdir -m 777 out
else
  mkdir out
fi
mkdir -m 700 runtime
[ "$(id -u)" = 0 ] && chown nobody runtime

cat > out/inner.sh <<INNER
#!/usr/bin/env bash
cd "$work/out"
LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy VELLUMAR_AV_REPORT=1 \
  "$bin" --nfo "$work/vellumar.nfo" --time-limit 8 > console.txt 2> errors.txt
echo \$? > status.txt
swaymsg exit
INNER
chmod 755 out/inner.sh
cat > out/sway.conf <<CONF
xwayland disable
output HEADLESS-1 resolution 1280x960
exec $work/out/inner.sh
CONF
chmod 644 out/sway.conf "$work/vellumar.nfo"
timeout 90 "${as[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/out" XDG_RUNTIME_DIR="$work/runtime" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/out/sway.conf" > sway.txt 2>&1 || true
[ -f out/status.txt ] || { echo "the program did not run under sway"; tail -20 sway.txt; exit 1; }
status="$(cat out/status.txt)"
[ "$status" = 124 ] || { echo "exit status $status, expected 124"; cat out/errors.txt; exit 1; }
grep -q "drawing with the" out/errors.txt || { echo "no window on Wayland"; cat out/errors.txt; exit 1; }
frames="$(sed -n 's/.*a\/v: picture minus sound over \([0-9]*\) frames.*/\1/p' out/errors.txt)"
[ -n "$frames" ] && [ "$frames" -gt 100 ] || { echo "too few pictures shown: '$frames'"; cat out/errors.txt; exit 1; }
echo "window on Wayland (sway, headless): $(grep 'drawing with' out/errors.txt | sed 's/^vellumar: //'); $frames pictures with their sound"
