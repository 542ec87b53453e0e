#!/usr/bin/env bash
# The window front end under a virtual X display: the program runs in real
# time with a key script; the window is resized to 16:10, and a screenshot
# taken while the plasma fills the picture must show it at 4:3 in the middle
# with black bars left and right. The run must end by itself with status 0.
# Then the display server's scaling and the CPU's must show the same pixels:
# a held title (graphics, whole-pixel step and smooth step) and the viewer at
# rest (text, smooth step only), each screenshot once per way of scaling.
set -euo pipefail
bin="$1"
nfo="$(cd "$(dirname "$0")/../.." && pwd)/assets/vellumar.nfo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$nfo" .

cat > inner.sh <<INNER
#!/usr/bin/env bash
set -u
SDL_AUDIODRIVER=dummy "$bin" --keys "9:space,16:esc" --time-limit 40 > console.txt 2> errors.txt &
pid=\$!
sleep 3
# The window is resizable: make it as wide as a 16:10 screen.
xdotool search --sync --name '^vellumar\$' windowmove 0 0 windowsize 1280 800
sleep 5
import -window root shot.png
wait \$pid
echo \$? > status.txt
INNER
chmod +x inner.sh
xvfb-run -a -s "-screen 0 1280x800x24" ./inner.sh

status="$(cat status.txt)"
if [ "$status" != "0" ]; then
  echo "exit status $status, expected 0"; cat errors.txt; exit 1
fi
grep -q "Piece of shit code" console.txt || { echo "no credits on the console"; cat console.txt; exit 1; }

# A 4:3 picture on a 1280x800 screen is 1067 wide: bars of 106 or 107 columns.
python3 - shot.png <<'PY'
import subprocess, sys
# Read the screenshot as raw RGB through ImageMagick.
raw = subprocess.run(["convert", sys.argv[1], "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
w, h = 1280, 800
assert len(raw) == w * h * 3, len(raw)
def col_lit(x):
    return any(raw[(y * w + x) * 3: (y * w + x) * 3 + 3] != b"\0\0\0" for y in range(h))
lit = [col_lit(x) for x in range(w)]
first = lit.index(True)
last = w - 1 - lit[::-1].index(True)
print("lit columns", first, "..", last)
assert 100 <= first <= 112 and 1167 <= last <= 1179, (first, last)
PY
echo "window: picture at 4:3 with black bars, exit status 0"

# The title is held from 3.3 s to 4.3 s; after the key at 5 s the viewer is
# at rest from about 13 s.
cat > shots.sh <<INNER
#!/usr/bin/env bash
set -u
"$bin" --keys "5:space,16:esc" --time-limit 30 > console-\$MODE.txt 2> errors-\$MODE.txt &
pid=\$!
sleep 3.8
import -window root title-\$MODE.png
sleep 9.7
import -window root viewer-\$MODE.png
wait \$pid
echo \$? > status-\$MODE.txt
INNER
chmod +x shots.sh
for mode in server cpu; do
  MODE=$mode SDL_AUDIODRIVER=dummy VELLUMAR_SCALING=$mode xvfb-run -a -s "-screen 0 1280x960x24" ./shots.sh
  [ "$(cat status-$mode.txt)" = 0 ] || { echo "$mode scaling: exit status $(cat status-$mode.txt)"; cat errors-$mode.txt; exit 1; }
done
if grep -q "cannot scale" errors-server.txt; then
  echo "the display server did not scale"; cat errors-server.txt; exit 1
fi
python3 - <<'PY'
import subprocess
def load(p):
    return subprocess.run(["convert", p, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
for shot in ("title", "viewer"):
    a, b = load(shot + "-server.png"), load(shot + "-cpu.png")
    assert len(a) == len(b) == 1280 * 960 * 3
    lit = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b"\0\0\0")
    # The server's smooth step weighs in steps of 1/128, the CPU's of 1/256:
    # a few levels apart. More than that only where the two runs caught the
    # text cursor (two scan lines of the top-left cell) in different phases
    # of its blink: less than one cell, 12x29 pixels at this size.
    off = sum(1 for i in range(0, len(a), 3)
              if max(abs(a[i + c] - b[i + c]) for c in range(3)) > 8)
    print(shot, "lit pixels", lit, "pixels more than 8 levels apart", off)
    assert lit > 20000 and off <= 12 * 29, (shot, lit, off)
PY
echo "window: the display server's scaling shows the CPU's pixels"
