#!/usr/bin/env bash
# What the window system sends reaches the program through the window, under
# a virtual X display, in real time, with no key script:
# - keys: Space in the line loop ends the show and opens the viewer, Page
#   Down scrolls it and Esc closes it; the run ends by itself with status 0
#   and the credits on the console, well before its time limit. The moments
#   count from the window's appearance; the window paces virtual time to the
#   wall clock, so Space at 9 s falls in the line loop (from about 5 s), and
#   the viewer is open (about 7 s after the key) before Page Down at 19 s
#   and Esc at 21 s; then the end screen (the credits, DOS's prompt under
#   them) stands, seen in screenshots at 23, 24 and 25 s, until a key at
#   26 s;
# - the close button (the window manager's WM_DELETE_WINDOW message, sent
#   here as a window manager would) during the title: the program ends at
#   once with status 0;
# - the end screen of a program that ended at once with an error code (no
#   co-processor, status 255) stands until a key, or until the close button,
#   and the status stays 255; with --no-end-screen the run ends at once.
#
#   tests/host/window_input_test.sh VELLUMAR_BINARY
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

# Asks window $1 to close, as a window manager's close button does.
cat > close.py <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5), ("rest", ctypes.c_long * 12)]
assert ctypes.sizeof(ClientMessage) == 192  # an XEvent
dpy = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = ClientMessage(type=33, window=window, format=32,
                      message_type=x.XInternAtom(dpy, b"WM_PROTOCOLS", 0))
event.l[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
x.XFlush(dpy)
x.XCloseDisplay(dpy)
PY

cat > inner.sh <<INNER
#!/usr/bin/env bash
set -u
# Seconds since \$start, and a wait until \$1 seconds after it.
since() { python3 -c "import time; print(round(time.time() - \$start, 1))"; }
at() { sleep "\$(python3 -c "import time; print(max(0, \$start + \$1 - time.time()))")"; }

SDL_AUDIODRIVER=dummy "$bin" --time-limit 60 > console-keys.txt 2> errors-keys.txt &
pid=\$!
window=\$(xdotool search --sync --name '^vellumar\$' | head -n 1)
start=\$(date +%s.%N)
at 9
xdotool windowfocus --sync "\$window" key space 2>> xdotool.txt
at 19
xdotool key Next 2>> xdotool.txt
at 21
xdotool key Escape 2>> xdotool.txt
for t in 23 24 25; do
  at \$t
  import -window root end-\$t.png
done
at 25.8
kill -0 \$pid 2> /dev/null && echo yes > standing-keys.txt
at 26
xdotool key a 2>> xdotool.txt
wait \$pid
echo \$? > status-keys.txt
since > took-keys.txt

SDL_AUDIODRIVER=dummy "$bin" --time-limit 60 > console-close.txt 2> errors-close.txt &
pid=\$!
window=\$(xdotool search --sync --name '^vellumar\$' | head -n 1)
start=\$(date +%s.%N)
at 2
python3 close.py "\$window"
wait \$pid
echo \$? > status-close.txt
since > took-close.txt

# An error code at once, then the end screen until a key or the close button.
for how in key close; do
  SDL_AUDIODRIVER=dummy "$bin" --no-fpu --time-limit 20 > console-end-\$how.txt 2> errors-end-\$how.txt &
  pid=\$!
  window=\$(xdotool search --sync --name '^vellumar\$' | head -n 1)
  start=\$(date +%s.%N)
  at 2
  kill -0 \$pid 2> /dev/null && echo yes > standing-end-\$how.txt
  if [ \$how = key ]; then
    xdotool windowfocus --sync "\$window" key space 2>> xdotool.txt
  else
    python3 close.py "\$window"
  fi
  wait \$pid
  echo \$? > status-end-\$how.txt
  since > took-end-\$how.txt
done
start=\$(date +%s.%N)
SDL_AUDIODRIVER=dummy "$bin" --no-fpu --no-end-screen --time-limit 20 > /dev/null 2> errors-none.txt
echo \$? > status-none.txt
since > took-none.txt
INNER
chmod +x inner.sh
xvfb-run -a -s "-screen 0 1280x960x24" ./inner.sh

status="$(cat status-keys.txt)"
took="$(cat took-keys.txt)"
if [ "$status" != 0 ]; then
  echo "keys: exit status $status after $took s, expected 0 (the keys did not reach the program?)"
  cat errors-keys.txt xdotool.txt
  exit 1
fi
grep -q "Piece of shit code" console-keys.txt || { echo "keys: no credits on the console"; cat console-keys.txt; exit 1; }
python3 -c "import sys; sys.exit(0 if $took < 40 else 1)" ||
  { echo "keys: the run took $took s: Esc did not end it"; exit 1; }
echo "window: Space, Page Down and Esc from the window system reached the program ($took s)"

status="$(cat status-close.txt)"
took="$(cat took-close.txt)"
if [ "$status" != 0 ]; then
  echo "close: exit status $status after $took s, expected 0"
  cat errors-close.txt
  exit 1
fi
python3 -c "import sys; sys.exit(0 if $took < 10 else 1)" ||
  { echo "close: the run took $took s: the close button did not end it"; exit 1; }
echo "window: the close button ended the program with status 0 ($took s)"

took="$(cat took-keys.txt)"
[ -f standing-keys.txt ] || { echo "keys: the end screen did not stand until the key"; exit 1; }
python3 -c "import sys; sys.exit(0 if $took >= 26 else 1)" ||
  { echo "keys: the run ended at $took s, before the key that ends the end screen"; exit 1; }
# The credits and the prompt in a screenshot of the end screen: the light
# blue of "by Morwick..." on the credits' first row, and light grey strokes
# four text rows below it (two more credit rows, a blank row, the prompt);
# without the prompt the lowest grey would be two rows below.
shown=""
for t in 23 24 25; do
  if python3 - end-$t.png <<'PY'; then shown=$t; fi
import subprocess, sys
raw = subprocess.run(["convert", sys.argv[1], "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
w = 1280
blue = [i // 3 // w for i in range(0, len(raw), 3) if raw[i:i + 3] == bytes((85, 85, 255))]
grey = [i // 3 // w for i in range(0, len(raw), 3) if raw[i:i + 3] == bytes((170, 170, 170))]
if len(blue) < 100 or not grey:
    print(sys.argv[1], "shows no credits"); sys.exit(1)
rows = (max(grey) - max(blue)) / (720 / 25)  # a 960x720 picture: rows of 28.8
print(sys.argv[1], "lowest grey", round(rows, 1), "text rows below the lowest blue")
sys.exit(0 if rows > 3.2 else 1)
PY
done
[ -n "$shown" ] || { echo "end screen: no screenshot shows the credits with the prompt below"; exit 1; }
echo "window: after Esc the credits and the prompt stood until a key ($took s)"

for how in key close; do
  status="$(cat status-end-$how.txt)"
  took="$(cat took-end-$how.txt)"
  [ -f standing-end-$how.txt ] || { echo "end, $how: the end screen did not stand"; cat errors-end-$how.txt; exit 1; }
  [ "$status" = 255 ] ||
    { echo "end, $how: exit status $status, expected the program's 255"; cat errors-end-$how.txt; exit 1; }
  python3 -c "import sys; sys.exit(0 if $took < 10 else 1)" ||
    { echo "end, $how: the end screen took $took s to end"; exit 1; }
  grep -qx "Numeric co-processor required" console-end-$how.txt ||
    { echo "end, $how: the console is not the program's"; cat console-end-$how.txt; exit 1; }
done
echo "window: after an error code the end screen stood until a key or the close button (status 255)"
status="$(cat status-none.txt)"
took="$(cat took-none.txt)"
[ "$status" = 255 ] || { echo "--no-end-screen: exit status $status"; cat errors-none.txt; exit 1; }
python3 -c "import sys; sys.exit(0 if $took < 10 else 1)" ||
  { echo "--no-end-screen: the run took $took s"; exit 1; }
echo "window: with --no-end-screen the run ended with the program ($took s)"
