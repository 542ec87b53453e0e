#!/usr/bin/env bash
# Keys pressed on the window system reach the program through the window
# (no key script): under a virtual X display, in real time, Space in the
# line loop ends the show and opens the viewer, Page Down scrolls it and Esc
# closes it. The run must end by itself with status 0 and the credits on the
# console, well before its time limit. The moments count from the window's
# appearance; the window paces virtual time to the wall clock, so Space at
# 7 s falls in the line loop (from about 5 s), and the viewer is open (about
# 7 s after the key) before Page Down at 17 s and Esc at 19 s.
#
#   tests/host/window_keys_test.sh VELLUMAR_BINARY
set -euo pipefail
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
top="$(cd "$(dirname "$0")/../.." && pwd)"
cp "$top/assets/vellumar.nfo" "$work/"
cd "$work"

cat > inner.sh <<INNER
#!/usr/bin/env bash
set -u
SDL_AUDIODRIVER=dummy "$bin" --time-limit 60 > console.txt 2> errors.txt &
pid=\$!
window=\$(xdotool search --sync --name '^vellumar\$' | head -n 1)
start=\$(date +%s.%N)
at() { sleep "\$(python3 -c "import time; print(max(0, \$start + \$1 - time.time()))")"; }
at 7
xdotool windowfocus --sync "\$window" key space
at 17
xdotool key Next
at 19
xdotool key Escape
wait \$pid
echo \$? > status.txt
python3 -c "import time; print(round(time.time() - \$start, 1))" > took.txt
INNER
chmod +x inner.sh
xvfb-run -a -s "-screen 0 1280x960x24" ./inner.sh
status="$(cat status.txt)"
took="$(cat took.txt)"
if [ "$status" != 0 ]; then
  echo "exit status $status after $took s, expected 0 (the keys did not reach the program?)"
  cat errors.txt
  exit 1
fi
grep -q "Piece of shit code" console.txt || { echo "no credits on the console"; cat console.txt; exit 1; }
python3 -c "import sys; sys.exit(0 if $took < 40 else 1)" ||
  { echo "the run took $took s: Esc did not end it"; exit 1; }
echo "window: Space, Page Down and Esc from the window system reached the program ($took s)"
