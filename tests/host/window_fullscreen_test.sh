#!/usr/bin/env bash
# Alt+Enter under a virtual X display with a window manager (openbox: SDL
# asks the window manager for fullscreen): the window covers the whole
# 1280x960 screen with the picture (4:3 fills it), and a second Alt+Enter
# brings back the 960x720 window with the screen around it black. The keys
# do not reach the program: the plasma goes on (a key would end it), and
# the run ends by its time limit.
#
#   tests/host/window_fullscreen_test.sh VELLUMAR_BINARY
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

cat > inner.sh <<INNER
#!/usr/bin/env bash
set -u
at() { sleep "\$(python3 -c "import time; print(max(0, \$start + \$1 - time.time()))")"; }
openbox > /dev/null 2>&1 &
wm=\$!
sleep 1
SDL_AUDIODRIVER=dummy "$bin" --time-limit 10 > /dev/null 2> errors.txt &
pid=\$!
window=\$(xdotool search --sync --name '^vellumar\$' | head -n 1)
start=\$(date +%s.%N)
at 5
xdotool windowfocus --sync "\$window" key alt+Return 2>> xdotool.txt
at 6; import -window root full.png
xdotool getwindowgeometry "\$window" > full.txt
xdotool key alt+Return 2>> xdotool.txt
at 7; import -window root windowed.png
xdotool getwindowgeometry "\$window" > windowed.txt
wait \$pid
echo \$? > status.txt
kill \$wm
INNER
chmod +x inner.sh
xvfb-run -a -s "-screen 0 1280x960x24" ./inner.sh
[ "$(cat status.txt)" = 124 ] || { echo "exit status $(cat status.txt), expected 124"; cat errors.txt xdotool.txt; exit 1; }
grep -q "Geometry: 1280x960" full.txt || { echo "fullscreen:"; cat full.txt; exit 1; }
grep -q "Geometry: 960x720" windowed.txt || { echo "back from fullscreen:"; cat windowed.txt; exit 1; }
python3 - <<'PY'
import subprocess
def box(name):
    out = subprocess.run(["convert", name, "-trim", "-format", "%w %h %X %Y", "info:"],
                         capture_output=True, check=True, text=True).stdout.split()
    return [int(v.lstrip("+")) for v in out]
full, windowed = box("full.png"), box("windowed.png")
print("fullscreen picture", full, "windowed", windowed)
assert full[0] >= 1270 and full[1] >= 950, full
assert 950 <= windowed[0] <= 970 and 710 <= windowed[1] <= 750, windowed
PY
echo "window: Alt+Enter to fullscreen and back"
