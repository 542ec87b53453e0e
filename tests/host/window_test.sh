#!/usr/bin/env bash
# The window front end under a virtual X display: the program runs in real
# time with a key script; the window is resized to 16:10, and the
# screenshots taken while the plasma fills the picture must show it at 4:3
# in the middle with black bars left and right, with either way of drawing
# (SDL's accelerated renderer, here on Mesa's software OpenGL, and the
# program's own scaling into the window surface, the default without a
# GPU), the latter also on a server that shares no memory with the
# program. The run must end by itself with status 0.
# Then the renderer's sharp scaling and the CPU's must show the same pixels:
# a held title (graphics, whole-pixel step and smooth step) and the viewer at
# rest (text, smooth step only), screenshots of each in a run per way of
# drawing.
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

# For the scripts below: "at T" waits until T seconds after $start, the moment the
# window appeared (the PC's clock starts with it).
at_helper='at() { sleep "$(python3 -c "import time; print(max(0, $start + $1 - time.time()))")"; }'

# The plasma fills the picture from about 4.7 s to the key at 9 s (and on to
# the end of its line); a few screenshots of it, as a loaded machine may run
# a little late.
cat > inner.sh <<INNER
#!/usr/bin/env bash
set -u
SDL_AUDIODRIVER=dummy "$bin" --renderer \$RENDERER --keys "9:space,16:esc" --time-limit 40 > console-\$MODE.txt 2> errors-\$MODE.txt &
pid=\$!
xdotool search --sync --name '^vellumar\$' > /dev/null
start=\$(date +%s.%N)
$at_helper
at 3
# The window is resizable: make it as wide as a 16:10 screen.
xdotool search --name '^vellumar\$' windowmove 0 0 windowsize 1280 800
for t in 5.5 6.0 6.5 7.0 7.5 8.0 8.5; do
  at \$t
  import -window root shot-\$MODE-\$t.png
done
wait \$pid
echo \$? > status-\$MODE.txt
INNER
chmod +x inner.sh
for mode in software accelerated noshm; do
  renderer=$mode
  screen="-screen 0 1280x800x24"
  # A server without shared memory: SDL's window surface sends the pixels.
  if [ "$mode" = noshm ]; then
    renderer=software
    screen+=" -extension MIT-SHM"
  fi
  MODE=$mode RENDERER=$renderer xvfb-run -a -s "$screen" ./inner.sh
  status="$(cat status-$mode.txt)"
  if [ "$status" != "0" ]; then
    echo "$mode: exit status $status, expected 0"; cat errors-$mode.txt; exit 1
  fi
  grep -q "Piece of shit code" console-$mode.txt || { echo "no credits on the console"; cat console-$mode.txt; exit 1; }

  # A 4:3 picture on a 1280x800 screen is 1067 wide: bars of 106 or 107
  # columns. The plasma lights the picture from edge to edge, so of the
  # screenshots the one lit the widest must show exactly that.
  python3 - shot-$mode-*.png <<'PY'
import subprocess, sys
w, h = 1280, 800
def lit_span(name):
    # Read the screenshot as raw RGB through ImageMagick.
    raw = subprocess.run(["convert", name, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    assert len(raw) == w * h * 3, (name, len(raw))
    lit = [any(raw[(y * w + x) * 3: (y * w + x) * 3 + 3] != b"\0\0\0" for y in range(h)) for x in range(w)]
    if True not in lit:
        return None
    return lit.index(True), w - 1 - lit[::-1].index(True)
spans = {name: lit_span(name) for name in sys.argv[1:]}
for name, span in spans.items():
    print(name, "lit columns", *(span or ("none",)))
shown = [s for s in spans.values() if s]
assert shown, "nothing on any screenshot"
first, last = max(shown, key=lambda s: s[1] - s[0])
assert 100 <= first <= 112 and 1167 <= last <= 1179, (first, last)
PY
  echo "window, $mode: picture at 4:3 with black bars, exit status 0"
done

# The title is held from 3.3 s to 4.3 s; after the key at 5 s the viewer is
# at rest from about 13 s to the Esc at 16 s. Times count from the moment
# the window appears (the PC's clock starts with it); a few screenshots of
# each, as a loaded machine may run a little late.
cat > shots.sh <<INNER
#!/usr/bin/env bash
set -u
"$bin" --renderer \$MODE --keys "5:space,16:esc" --time-limit 30 > console-\$MODE.txt 2> errors-\$MODE.txt &
pid=\$!
xdotool search --sync --name '^vellumar\$' > /dev/null
start=\$(date +%s.%N)
$at_helper
for t in 3.4 3.6 3.8 4.0 4.2; do
  at \$t
  import -window root title-\$MODE-\$t.png
done
for t in 13.0 13.5 14.0 14.5 15.0; do
  at \$t
  import -window root viewer-\$MODE-\$t.png
done
wait \$pid
echo \$? > status-\$MODE.txt
INNER
chmod +x shots.sh
for mode in accelerated software; do
  MODE=$mode SDL_AUDIODRIVER=dummy VELLUMAR_AV_REPORT=1 xvfb-run -a -s "-screen 0 1280x960x24" ./shots.sh
  [ "$(cat status-$mode.txt)" = 0 ] || { echo "$mode: exit status $(cat status-$mode.txt)"; cat errors-$mode.txt; exit 1; }
done
grep -q "drawing with the accelerated renderer" errors-accelerated.txt ||
  { echo "the accelerated renderer did not draw"; cat errors-accelerated.txt; exit 1; }
grep -q "drawing with the window surface" errors-software.txt ||
  { echo "the window surface did not show the program's scaling"; cat errors-software.txt; exit 1; }
# Pixels of a screenshot that are not black, and pixels of two screenshots
# whose colours are more than 8 levels (of 255) apart in some component.
lit() {
  convert "$1" -separate -evaluate-sequence max -threshold 0 -format "%[fx:round(mean*w*h)]" info:
}
apart() {
  convert "$1" "$2" -compose difference -composite -separate -evaluate-sequence max \
    -threshold 3.3% -format "%[fx:round(mean*w*h)]" info:
}
# The GPU's smooth step weighs in its own steps, the CPU's of 1/256: a few
# levels apart. More than that only where the two runs caught the text
# cursor (two scan lines of the top-left cell) in different phases of its
# blink: less than one cell, 12x29 pixels at this size. Of the screenshots
# each run took of the same moment, the closest pair must be that close.
for shot in title viewer; do
  best=""
  shown=()
  for b in $shot-software-*.png; do [ "$(lit "$b")" -gt 20000 ] && shown+=("$b"); done
  for a in $shot-accelerated-*.png; do
    [ "$(lit "$a")" -gt 20000 ] || continue
    for b in "${shown[@]}"; do
      off=$(apart "$a" "$b")
      if [ -z "$best" ] || [ "$off" -lt "$best" ]; then best=$off; pair="$a $b"; fi
    done
  done
  [ -n "$best" ] || { echo "$shot: no picture in the screenshots"; exit 1; }
  echo "$shot: closest pair $pair, pixels more than 8 levels apart $best"
  [ "$best" -le $((12 * 29)) ] || { echo "$shot: the two ways of drawing differ"; exit 1; }
done
echo "window: the renderer's sharp scaling shows the CPU's pixels"
